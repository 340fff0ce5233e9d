#!/bin/sh
# Writes the seeds of the texture fuzz targets with the texture writers.
# Usage: make_texture_corpus.sh <build dir>   (jxjxt and jxdds built there)
set -e
here=$(cd "$(dirname "$0")" && pwd)
tools="$1/tools"
jxt="$here/texture_jxt_corpus"
dds="$here/texture_dds_corpus"
mkdir -p "$jxt" "$dds"
seed() { # control byte, name, writer arguments
    control=$1; name=$2; shift 2
    "$tools/jxjxt" "$jxt/tmp" "$@"
    { printf "\\$(printf %03o "$control")"; cat "$jxt/tmp"; } > "$jxt/$name"
    rm -f "$jxt/tmp"
}
seed 7 argb_levels.jxt ARGB 8 8 4 0x08
seed 0 dxt1_drop.jxt DXT1 32 32 6 0x0C
seed 1 dxt5_alpha.jxt DXT5 16 16 5 0x28
seed 7 xrgb_cube.jxt XRGB 4 4 3 0x08 cube
seed 15 reload_cube.jxt ARGB 16 16 5 0x08 cube
for k in DXT1 DXT3 DXT5 ARGB32 XRGB32 RGB24 L8; do
    "$tools/jxdds" "$dds/$k.dds" $k 8 8
    "$tools/jxdds" "$dds/${k}_mips.dds" $k 8 4 mips
done
