#!/bin/sh
# Seeds of the scene_file fuzz target: the actor and bank of every scene of
# data/scenes (those within the target's 64 KB), written by jxscene, and big-endian copies of two of them:
# control byte (0 native, 2 byte-swapped), u32 length of the ".kwo" part
# (little-endian), the ".kwo", the "geo".
# Usage: make_scene_corpus.sh path/to/jxscene
set -e
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/scene_file_corpus"
data="$here/../../../data/scenes"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
seed() { # name control xml-file
    "$tool" "$3" -o "$work/$1.geo" --kwo "$work/$1.kwo"
    size=$(wc -c < "$work/$1.kwo")
    printf "\\$(printf '%03o' "$2")" > "$out/$1.bin"
    for shift in 0 8 16 24; do
        printf "\\$(printf '%03o' $(( (size >> shift) & 255 )))" >> "$out/$1.bin"
    done
    cat "$work/$1.kwo" "$work/$1.geo" >> "$out/$1.bin"
    # The target reads inputs of up to 64 KB.
    if [ "$(wc -c < "$out/$1.bin")" -gt 65536 ]; then rm "$out/$1.bin"; fi
}
for f in "$data"/*.xml; do
    seed "$(basename "$f" .xml)" 0 "$f"
done
for n in skinned_strip boxes; do
    sed 's/<scene>/<scene byteorder="big">/' "$data/$n.xml" > "$work/${n}_big.xml"
    seed "${n}_big" 2 "$work/${n}_big.xml"
done
