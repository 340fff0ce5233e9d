#!/bin/sh
# Seeds of the light_records fuzz target: ".kwo" actors with lights and
# ambient boxes written by jxscene (the lit room of data/scenes and a few
# of every kind), each behind its control byte (0 native, 2 byte-swapped).
# Usage: make_light_corpus.sh path/to/jxscene
set -e
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/light_records_corpus"
data="$here/../../../data/scenes"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
seed() { # name control xml-file
    "$tool" "$3" -o "$work/$1.geo" --kwo "$work/$1.kwo"
    printf "\\$(printf '%03o' "$2")" > "$out/$1.bin"
    cat "$work/$1.kwo" >> "$out/$1.bin"
}
big() { # xml-file out-file
    sed 's/<scene>/<scene byteorder="big">/' "$1" > "$2"
}
seed lit_room 0 "$data/lit_room.xml"
big "$data/lit_room.xml" "$work/lit_room_big.xml"
seed lit_room_big 2 "$work/lit_room_big.xml"
cat > "$work/kinds.xml" <<'XML'
<scene>
  <actor name="kinds">
    <node name="group">
      <node class="KLIG" name="point" kind="point" range="4" colour="1 0 0 1" visible="1" lightbox="box"/>
      <node class="KLIG" name="norange" kind="point" visible="1"/>
      <node class="KLIT" name="spotDominant" kind="spot" range="10" inner="0.2" outer="0.9" projector="cookie"
            castshadows="1" shadowmap="256" shadownear="0.5" lightchannels="0x6"/>
      <node class="KLIG" name="sun" kind="directional" rotation="0.7071068 0 0 0.7071068" visible="1"/>
      <node class="KLIG" name="none" kind="4"/>
      <node class="KLBO" name="box" box="0 0 0 3 3 3"/>
    </node>
    <node class="CABO" name="gradient" box="0 0 0 1 2 3" grid="2 3 4" ambientscale="2">
      <probes axis="z" from="1 0 0" to="0 0 1"/>
    </node>
    <node class="CABO" name="flat" box="0 0 0 1 1 1" grid="1 1 1"><probes colour="0.5 0.5 0.5"/></node>
    <node class="CABO" name="empty" box="0 0 0 1 1 1" grid="0 0 0"/>
  </actor>
</scene>
XML
seed kinds 0 "$work/kinds.xml"
big "$work/kinds.xml" "$work/kinds_big.xml"
seed kinds_big 2 "$work/kinds_big.xml"
