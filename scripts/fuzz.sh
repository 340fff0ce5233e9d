#!/usr/bin/env bash
# Runs one libFuzzer target for a while, starting from its seeds:
#   scripts/fuzz.sh <name> [seconds] [libFuzzer options...]
# Builds the fuzz targets with clang in build-fuzz/ first. The seeds come
# from the folder the target was declared with (committed seeds, or seeds
# the build makes, such as the SWF test movies); the run works on a copy in
# build-fuzz/corpus_<name>/, which keeps what the fuzzer adds; crashes and
# slow inputs go to build-fuzz/artifacts_<name>/.
#
# A feature counts as abundant once 4 inputs have reached it (libFuzzer's
# default is 255): the entropic schedule still favours inputs with rare
# features, but its per-input bookkeeping, which otherwise takes most of the
# time of targets that reach many features per input, stays small. Options
# given after the seconds come after it and win.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if [ $# -lt 1 ] || [ "$1" = "--help" ] || [ "$1" = "-h" ]; then
  echo "usage: scripts/fuzz.sh <name> [seconds] [libFuzzer options...]   (names: build-fuzz/fuzz_targets/*.txt)"
  [ $# -ge 1 ] && exit 0 || exit 2
fi
name="$1"; secs="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))
if ! [[ "$secs" =~ ^[0-9]+$ ]]; then
  echo "fuzz.sh: bad argument '$secs': a number of seconds" >&2
  exit 2
fi
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJX_FUZZ=ON -DJX_BUILD_TESTS=OFF -DJX_BUILD_BENCH=OFF >/dev/null
fi
manifest="build-fuzz/fuzz_targets/$name.txt"
# A build folder configured before the manifests existed gets them now.
[ -f "$manifest" ] || cmake build-fuzz >/dev/null
if [ ! -f "$manifest" ]; then
  echo "fuzz.sh: no fuzz target '$name'; there are:" $(ls build-fuzz/fuzz_targets | sed 's/\.txt$//') >&2
  exit 2
fi
cmake --build build-fuzz -j "$(nproc)" --target "fuzz_$name"
program="$(sed -n 1p "$manifest")"
seeds="$(sed -n 2p "$manifest")"
if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
  echo "fuzz.sh: $name has no seeds in $seeds" >&2
  exit 1
fi
work="build-fuzz/corpus_$name"
artifacts="build-fuzz/artifacts_$name/"
mkdir -p "$work" "$artifacts"
cp -n "$seeds"/* "$work"/
echo "fuzz.sh: $name from $(ls -A "$seeds" | wc -l) seeds in $seeds"
"$program" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$artifacts" \
  -entropic_feature_frequency_threshold=4 "$@" "$work"
