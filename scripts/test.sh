#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test, in three builds
# with warnings as errors, each with one of the two compilers:
#
#   build/test-release  g++, optimised: every test; the benchmarks are built
#                       here (and only here) but not run
#   build/test-asan     clang, AddressSanitizer and UndefinedBehaviorSanitizer:
#                       every test, and the libFuzzer programs, built in the
#                       same tree, each replaying its seeds and fuzzing for a
#                       fixed number of inputs from a fixed seed
#   build/test-tsan     g++, ThreadSanitizer: the tests of the library and the
#                       core
#
# Open-ended fuzzing: ./scripts/fuzz.sh SECONDS.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What each step took, for the summary at the end.
steps=()
SECONDS=0
step_began=0
step_done() {
  local took=$((SECONDS - step_began))
  steps+=("$(printf '%-15s %3d min %2d s' "$1" $((took / 60)) $((took % 60)))")
  step_began=$SECONDS
}

"$here/scripts/setup-deps.sh"
"$here/scripts/check-format.sh"
step_done "setup, format"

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
  local name=${dir##*/test-}
  cmake -S "$here" -B "$dir" -G Ninja -DTAVIMO_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  step_done "$name build"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
  step_done "$name tests"
}

echo "== optimised build, g++ (with the benchmarks) =="
run_suite "$here/build/test-release" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DTAVIMO_BUILD_BENCHMARKS=ON

# -O1 and no NDEBUG: the assertions stay in, and the sanitizers and the
# fuzz programs run at a useful speed.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, clang (with the fuzz programs) =="
run_suite "$here/build/test-asan" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DTAVIMO_SANITIZE=ON -DTAVIMO_FUZZ=ON -DTAVIMO_BUILD_BENCHMARKS=OFF

# Debian's Qt is not built for ThreadSanitizer, so the window's tests would
# only report Qt's own unseen synchronisation; the library and the core, where
# the jobs, the watch and the speech clients share state, are all here.
echo "== ThreadSanitizer build, g++ (library and core) =="
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp
run_suite "$here/build/test-tsan" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
  -DTAVIMO_THREAD_SANITIZE=ON -DTAVIMO_BUILD_GUI=OFF -DTAVIMO_BUILD_BENCHMARKS=OFF

echo "== every test passed =="
printf '%s\n' "${steps[@]}"
printf '%-15s %3d min %2d s\n' total $((SECONDS / 60)) $((SECONDS % 60))
