#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test: an optimised
# build with warnings as errors, a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the library and the core under
# ThreadSanitizer, and a short run of every fuzz program.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup-deps.sh"
"$here/scripts/check-format.sh"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp
# The system's zone, named once. With TZ unset glibc sets its zone up afresh on
# every mktime (libzip calls it for each package it opens): it frees and copies
# the zone's name under a lock of its own that ThreadSanitizer cannot see, so
# two jobs opening documents at once read as a race inside libc.
export TZ=${TZ:-:/etc/localtime}
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja -DTAVIMO_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== optimised build =="
run_suite "$here/build/test-release" -DCMAKE_BUILD_TYPE=Release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
run_suite "$here/build/test-asan" -DCMAKE_BUILD_TYPE=Debug -DTAVIMO_SANITIZE=ON

# Debian's Qt is not built for ThreadSanitizer, so the window's tests would
# only report Qt's own unseen synchronisation; the library and the core, where
# the jobs, the watch and the speech clients share state, are all here.
echo "== ThreadSanitizer build (library and core) =="
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp
run_suite "$here/build/test-tsan" -DCMAKE_BUILD_TYPE=Debug -DTAVIMO_THREAD_SANITIZE=ON \
  -DTAVIMO_BUILD_GUI=OFF -DTAVIMO_BUILD_BENCHMARKS=OFF

# Enough to exercise every fuzz program and its seeds on each run; longer
# runs: ./scripts/fuzz.sh SECONDS.
echo "== fuzzing, 10 s per program =="
"$here/scripts/fuzz.sh" 10
