#!/bin/sh
# Seeds of the material_bank and anim_bank fuzz targets, written by
# jxscene: the material section of a "geo" bank (materials of every
# parameter type), and ".ani" files (animation data with the four channel
# kinds, key buffers of the seven kinds, a key time near 2^32, a buffer
# without keys), each behind its control byte (0 native, 2 byte-swapped).
# Usage: make_animation_corpus.sh path/to/jxscene
set -e
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/material_bank_corpus" "$here/anim_bank_corpus"
control() { printf "\\$(printf '%03o' "$1")"; }
big() { sed 's/<scene>/<scene byteorder="big">/' "$1" > "$2"; }
# A bank without meshes: its first and last eight bytes are the two empty
# sections around the material section.
materials() { # name control xml-file
    "$tool" "$3" -o "$work/$1.geo"
    { control "$2"; tail -c +9 "$work/$1.geo" | head -c -8; } > "$here/material_bank_corpus/$1.bin"
}
animations() { # name control xml-file
    "$tool" "$3" -o "$work/$1.geo" --ani "$work/$1.ani"
    { control "$2"; cat "$work/$1.ani"; } > "$here/anim_bank_corpus/$1.bin"
}
cat > "$work/materials.xml" <<'XML'
<scene>
  <material name="props/wall.mat" effect="standard.fx">
    <param name="DiffuseColor" type="float4" value="1 0.5 0.25 1"/>
    <param name="Transparency" value="0.2"/>
    <param name="UseAlpha" type="bool" value="1"/>
    <param name="Layers" type="int" count="2" value="3"/>
    <param name="DiffuseTexture" type="texture" value="brick.dds"/>
  </material>
  <material name="wall_clone3" effect="diffuse.fx">
    <param name="Opacity" value="0.99999"/>
    <param name="World" type="matrix4" value="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"/>
    <param name="Offset" type="float2" value="0.5 0.5"/>
    <param name="Normal" type="float3" value="0 1 0"/>
    <param name="Frame" type="matrix43"/>
  </material>
  <material name="empty" effect=""/>
</scene>
XML
materials materials_little 0 "$work/materials.xml"
big "$work/materials.xml" "$work/materials_big.xml"
materials materials_big 2 "$work/materials_big.xml"
cat > "$work/walk.xml" <<'XML'
<scene>
  <keys name="arm" kind="KTCT">
    <key t="0" p="0 0 0"/><key t="33" p="1 0.5 0.25" r="0 0.6 0 0.8"/><key t="66" p="2 1 0.5"/>
    <key t="100" p="3 1.5 0.75"/><key t="500" p="4 2 1"/><key t="1000" p="5 2.5 1.25" r="0 1 0 0"/>
  </keys>
  <keys name="leg" kind="KFTR">
    <key t="0" s="1 1 1"/><key t="250" p="1 0 0" r="0 0 0.6 0.8" s="2 2 2"/><key t="250" p="2 0 0"/><key t="1000"/>
  </keys>
  <keys name="colour" kind="KFL4"><key t="0" v="1 0 0 1"/><key t="1000" v="0 0 1 1"/></keys>
  <keys name="glow" kind="KFL1"><key t="0" v="0"/><key t="400" v="1"/><key t="800" v="0.5"/></keys>
  <keys name="step" kind="KFL1">
    <key t="0" v="0"/><key t="99" v="1"/><key t="100" v="0"/><key t="199" v="1"/><key t="200" v="0"/><key t="1000" v="0"/>
  </keys>
  <keys name="root" kind="KTIN"><key t="0"/><key t="1000" p="0 0 2"/></keys>
  <keys name="spare_ktco" kind="KTCO"><key t="0" p="1 2 3"/><key t="10"/><key t="20" r="1 0 0 0"/></keys>
  <keys name="spare_ktcn" kind="KTCN"><key t="5" p="1 1 1" r="0 0.48828 0 0.872"/></keys>
  <keys name="empty" kind="KFTR"/>
  <animation name="walk" framerate="30" root="root">
    <node target="arm" keys="arm" id="1"/>
    <node target="leg" keys="leg" additive="1" id="2"/>
    <material material="wall" param="DiffuseColor" keys="colour"/>
    <param target="lamp" param="Glow" keys="glow"/>
    <event name="Step" keys="step" step="1"/>
  </animation>
</scene>
XML
animations walk_little 0 "$work/walk.xml"
big "$work/walk.xml" "$work/walk_big.xml"
animations walk_big 2 "$work/walk_big.xml"
cat > "$work/far.xml" <<'XML'
<scene>
  <keys name="step" kind="KFL1"><key t="0" v="0"/><key t="0xFFFFFF00" v="1"/></keys>
  <animation name="far" framerate="30">
    <event name="Step" keys="step"/>
    <node target="arm" keys="arm"/>
  </animation>
</scene>
XML
animations far_key 0 "$work/far.xml"
