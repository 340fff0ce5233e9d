#!/usr/bin/env bash
# Writes the seed movies of the video clip fuzz target with jxogvgen:
#   bash engine/host/video/fuzz/make_fuzz_corpus.sh [path/to/jxogvgen]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)"
GEN="${1:-$ROOT/build/tools/jxogvgen}"
OUT="$ROOT/engine/host/video/fuzz/video_clip_corpus"
mkdir -p "$OUT"
"$GEN" "$OUT/tiny420.ogv" --size 16x16 --frames 3 --keyint 2 --block 1 --quality 10
"$GEN" "$OUT/odd444.ogv" --size 23x17 --frames 4 --keyint 3 --block 1 --format 444 --quality 10
"$GEN" "$OUT/mono422.ogv" --size 16x16 --frames 3 --block 1 --format 422 --audio mono --rate 44100 --quality 10
"$GEN" "$OUT/stereo.ogv" --size 16x16 --frames 6 --fps 12 --block 1 --audio stereo --rate 48000 --quality 10
# The same movie cut inside its data.
head -c $(( $(stat -c %s "$OUT/tiny420.ogv") - 40 )) "$OUT/tiny420.ogv" > "$OUT/tiny420_cut.ogv"
