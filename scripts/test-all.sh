#!/usr/bin/env bash
# The whole test run: installs the Debian packages, then configures, builds and
# runs every test in three builds, each in its own folder so repeated runs are
# incremental:
#   build/       normal build (tests, fuzz-corpus replays, benchmarks built)
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   build-tsan/  ThreadSanitizer, the tests whose file name ends in _tsan
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh

JOBS="$(nproc)"
export SDL_VIDEODRIVER=offscreen
export SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

echo "== normal build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
(cd build && ctest -j "$JOBS" --output-on-failure --timeout 600)

echo "== address + undefined-behaviour sanitizer build"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DJX_SANITIZE=ON -DJX_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
(cd build-asan && ctest -j "$JOBS" --output-on-failure --timeout 900)

echo "== thread sanitizer build"
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DJX_TSAN=ON -DJX_BUILD_BENCH=OFF
cmake --build build-tsan -j "$JOBS" --target tsan_tests
(cd build-tsan && ctest -j "$JOBS" --output-on-failure --timeout 900 -L tsan)

echo "== all test runs passed"
