#!/usr/bin/env bash
# The whole test run: installs the Debian packages, then configures, builds and
# runs every test in three builds, each in its own folder so repeated runs are
# incremental:
#   build/       normal build: libraries, programs, tools, benchmarks and the
#                tests; every test program, fuzz-corpus replay and house check
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: the test
#                programs and replays with what they need, all run
#   build-tsan/  ThreadSanitizer: the programs of the *_tsan.cpp files
# Each library links one test program (one more for its ThreadSanitizer
# files); each room of its tests is one CTest entry, a process of that program
# running the room's cases. One program replays every fuzz corpus, one CTest
# entry per target. The end of the log gives the time of each phase per build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

PHASES=()
phase_start=0
phase_name=""
# begin <build> <phase> ... end: one line of the closing table.
begin() {
  phase_name="$(printf '%-6s %-10s' "$1" "$2")"
  phase_start=$(date +%s.%N)
}
elapsed() { echo "$(date +%s.%N) - $phase_start" | bc; }
end() {
  PHASES+=("$(printf '%s %8.1f s' "$phase_name" "$(elapsed)")")
  phase_name=""
}
report() {
  echo "== time per phase"
  local p
  for p in "${PHASES[@]}"; do echo "   $p"; done
  if [ -n "$phase_name" ]; then printf '   %s %8.1f s (failed)\n' "$phase_name" "$(elapsed)"; fi
}
trap report EXIT

begin all install
bash scripts/install-deps.sh
end

JOBS="$(nproc)"
export SDL_VIDEODRIVER=offscreen
export SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
# The sanitizer's watch on __tls_get_addr guesses each dynamic TLS block's
# bounds from the 16 bytes before it when the block starts 16 bytes into a
# page: with this C library those bytes are the allocator's chunk header, so
# the leak check's stop-the-world then scans a made-up range and its tracer
# dies on signal 11 ("Tracer caught signal 11"), now and then, after a
# program's tests have all passed. The GL driver's threads make such blocks.
# Without the watch nothing goes unscanned: the blocks are heap chunks that
# the thread's own TLS area reaches through its vector of TLS blocks.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# The GL driver's shader cache lives in the tree, not in the user's home, so
# every fresh clone starts from none (the three builds share it).
export MESA_SHADER_CACHE_DIR="$ROOT/build/mesa_shader_cache"
# The software GL driver starts a rasterising thread per processor it sees,
# not per processor the run may use: on two cores its six threads fought over
# them (one game start under AddressSanitizer: 115 s, with two threads 90 s).
export LP_NUM_THREADS="${LP_NUM_THREADS:-$JOBS}"

# Options of all three builds. The sources of each room of a library compile
# as one unit. Test code carries no debug information; in the normal build it
# is not optimised either (the code under test is). The normal build carries
# none at all, the sanitizer builds the line tables (-g1: their reports name
# functions, files and lines).
COMMON=(-DJX_TEST_DEBUG_INFO=OFF -DJX_UNITY=ON)
# Warnings as errors in all three builds, once the option exists in the tree.
if grep -rqs "JX_WERROR" CMakeLists.txt cmake/; then
  COMMON+=(-DJX_WERROR=ON)
fi

configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "${COMMON[@]}" "$@" >/dev/null
  fi
}

# run_tests <dir> <ctest options...>
run_tests() {
  local dir="$1"; shift
  (cd "$dir" && ctest -j "$JOBS" --output-on-failure --timeout 1200 --no-tests=error "$@")
}

echo "== normal build"
begin normal configure; configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_TEST_OPTIMIZE=-O0 -DJX_DEBUG_INFO=0; end
begin normal build; cmake --build build -j "$JOBS"; end
begin normal test; run_tests build; end

echo "== address + undefined-behaviour sanitizer build"
# The sanitizer builds make their data with the normal build's tools: an
# instrumented tool takes several times as long for the same file. They take
# its renderings of the music too, which are the same.
TOOLS=(-DJX_DATA_TOOLS_DIR="$ROOT/build/tools" -DJX_DATA_MUSIC_DIR="$ROOT/build/data/packages/music")
begin asan configure; configure build-asan -DCMAKE_BUILD_TYPE=Debug -DJX_SANITIZE=ON -DJX_BUILD_BENCH=OFF -DJX_DEBUG_INFO=1 "${TOOLS[@]}"; end
begin asan build; cmake --build build-asan -j "$JOBS" --target tests; end
begin asan test; run_tests build-asan; end

echo "== thread sanitizer build"
begin tsan configure; configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DJX_TSAN=ON -DJX_BUILD_BENCH=OFF -DJX_DEBUG_INFO=1 "${TOOLS[@]}"; end
begin tsan build; cmake --build build-tsan -j "$JOBS" --target tsan_tests; end
begin tsan test; run_tests build-tsan -L tsan; end

echo "== all test runs passed"
