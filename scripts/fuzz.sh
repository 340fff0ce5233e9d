#!/usr/bin/env bash
# Runs one libFuzzer target for a while: scripts/fuzz.sh <name> [seconds].
# Builds the fuzz targets with clang in build-fuzz/ first.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
name="$1"; secs="${2:-60}"
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJX_FUZZ=ON -DJX_BUILD_TESTS=OFF -DJX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-fuzz -j "$(nproc)" --target "fuzz_$name"
# Seeds come from the source tree, or from the normal build where a tool makes them.
corpus_src="$( (find engine tools build -type d -name "${name}_corpus" 2>/dev/null || true) | head -1)"
work="build-fuzz/corpus_$name"
mkdir -p "$work"
[ -n "$corpus_src" ] && cp -n "$corpus_src"/* "$work"/ 2>/dev/null || true
"build-fuzz/$(find build-fuzz -name "fuzz_$name" -type f -printf '%P\n' | head -1)" \
  -max_total_time="$secs" -print_final_stats=1 "$work"
