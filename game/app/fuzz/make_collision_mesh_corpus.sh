#!/usr/bin/env bash
# Writes the seeds of the collision-mesh fuzz target with jxxmlc: the demo
# floor of the game data and meshes with the cases the reader refuses
# (clockwise, degenerate, tiny and badly indexed triangles, odd separators).
#   bash game/app/fuzz/make_collision_mesh_corpus.sh [path/to/jxxmlc]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
XMLC="${1:-$ROOT/build/tools/jxxmlc}"
OUT="$ROOT/game/app/fuzz/game_collision_mesh_corpus"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
mkdir -p "$OUT"
mesh() { # name positions indices...
  local name="$1" positions="$2"; shift 2
  {
    printf '<COLLADA><library_geometries><geometry><mesh><source><float_array>%s</float_array></source>' "$positions"
    for p in "$@"; do printf '<triangles><input semantic="VERTEX"/><p>%s</p></triangles>' "$p"; done
    printf '</mesh></geometry></library_geometries></COLLADA>\n'
  } > "$T/$name.xml"
  "$XMLC" compile "$T/$name.xml" "$OUT/$name.xmc" >/dev/null
}
"$XMLC" compile "$ROOT/data/packages/data/common/physics/demo_floor.xml" "$OUT/demo_floor.xmc" >/dev/null
square="0 7 0 100 7 0 100 7 100 0 7 100"
mesh kept_and_refused "$square" "0 1 2 0 2 1 0 1 1 0 2 3"
mesh bad_indices "$square" "0 1 4 -1 1 2 0 2 99999999999 0 2"
mesh tiny "0 0 0 0.05 0 0 0 0 0.05 0 0 0 100 0 0 50 0 0.000002" "0 1 2 3 4 5"
mesh separators "0 0 0 100 0 0  0 100 nan 1e39 -inf 3" "0 1 2" "1 2 3"
mesh no_triangles "$square"
