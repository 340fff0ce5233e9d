#!/usr/bin/env bash
# Writes the seeds of the physics-shapes fuzz target with jxxmlc: component
# elements with every shape type, modes of both attached kinds, a mesh with
# refused triangles, resources without files and values the builders refuse.
#   bash game/assets/fuzz/make_physics_shapes_corpus.sh [path/to/jxxmlc]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
XMLC="${1:-$ROOT/build/tools/jxxmlc}"
OUT="$ROOT/game/assets/fuzz/physics_shapes_corpus"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
mkdir -p "$OUT"
seed() { # name xml
  printf '%s\n' "$2" > "$T/$1.xml"
  "$XMLC" compile "$T/$1.xml" "$OUT/$1.xmc" >/dev/null
}
seed every_type '<component group="Player"><mode name="walk">
<shape name="p" type="player" size_x="0.5" size_z="1" offset_3D_x="0.2"/>
<shape name="b" type="box" size_x="2" size_y="3" size_z="1" offset_3D_x="1" offset_3D_y="2" offset_3D_z="0.5"/>
<shape name="c" type="capsule" radius="0.5" height="3"/><shape name="h" type="hexagon" radius="2"/>
<shape name="s" type="sphere" radius="0.75" is_static="true"/><shape name="r" type="prism" radius="1" height="3"/>
<shape name="e" type="edge"><vertex x="3" y="1"/><vertex x="1" y="2"/></shape>
<shape name="m" type="box" group="Particles"><material restitution="0.2" static_friction="0.9"/></shape>
</mode></component>'
seed modes '<component mode="fly"><mode name="walk" master="body"><shape name="body" type="sphere" controller="true"/></mode>
<mode name="fly" attached_mode="master_physic"><shape name="wing" type="box" use_gravity="false" no_rotation="true"/></mode>
<mode name="puppet" attached_mode="master_3d"><shape name="arm" type="capsule" node_name="arm_node"/>
<mesh2D group="Default"><shape name="inner" type="sphere"/></mesh2D></mode></component>'
seed mesh '<component><mode name="walk"><shape name="floor" type="mesh">
<point index="0" x="0" z="0"/><point index="1" x="1" z="0"/><point index="2" x="0" z="1"/><point index="7" x="5" z="5"/>
<triangle index0="0" index1="1" index2="2"/><triangle index0="0" index1="2" index2="1"/>
<triangle index0="0" index1="1" index2="9"/><triangle index0="-3" index1="1" index2="2"/></shape></mode></component>'
seed refused '<component enabled="false"><mode name="walk">
<shape type="capsule"/><shape type="box" size_x="-1" size_z="0.0001"/><shape type="sphere" radius="-2"/>
<shape type="edge"><vertex x="1"/></shape><shape type="player" size_x="1e30" size_z="nan"/>
<shape type="hexagon" radius="0.0001"/><shape type="box" density="-5" friction="-1"/><shape type="cone"/>
<resource name="res" filename="no/such/file.xmc"/></mode></component>'
seed empty '<component/>'
