#!/bin/sh
# Seeds of the geometry_bank fuzz target: the scene data and a few banks of
# other shapes, written by jxscene, each behind its control byte (0 native,
# 2 byte-swapped).
# Usage: make_geometry_corpus.sh path/to/jxscene
set -e
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/geometry_bank_corpus"
data="$here/../../../data/scenes"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
seed() { # name control xml-file
    "$tool" "$3" -o "$work/$1.geo"
    printf "\\$(printf '%03o' "$2")" > "$out/$1.bin"
    cat "$work/$1.geo" >> "$out/$1.bin"
}
for f in "$data"/*.xml; do
    seed "$(basename "$f" .xml)" 0 "$f"
done
cat > "$work/mixed.xml" <<'XML'
<scene>
  <mesh name="skin" format="0x1817"><quad size="1 1"/><secondary/><facetree pad="1 2 3"/></mesh>
  <mesh name="packed" format="0x10035" share="0"><grid cells="3 2" size="4 2"/></mesh>
  <mesh name="half" format="0x80801" vertexsource="skin" facesource="skin"><quad size="1 1"/>
    <sequence first="0" count="1" stripfirst="0" stripcount="1"/></mesh>
</scene>
XML
seed mixed 0 "$work/mixed.xml"
# Vertices of a format without elements (counted, no bytes), next to a
# mesh that loads: the bank must refuse the first.
cat > "$work/formatless.xml" <<'XML'
<scene byteorder="big">
  <mesh name="skin" format="0x1817"><quad size="1 1"/><secondary/></mesh>
  <mesh name="packed" format="0" share="0"><grid cells="3 2" size="4 2"/></mesh>
</scene>
XML
seed formatless 2 "$work/formatless.xml"
sed 's/<scene>/<scene byteorder="big">/' "$work/mixed.xml" > "$work/mixed_big.xml"
seed mixed_big 2 "$work/mixed_big.xml"
sed 's/<scene>/<scene byteorder="big">/' "$data/boxes.xml" > "$work/boxes_big.xml"
seed boxes_big 2 "$work/boxes_big.xml"
