#!/usr/bin/env bash
# Open-ended fuzzing, for people; the tests only run each program for a
# fixed number of inputs. Builds the libFuzzer programs as the tests'
# build/test-asan does (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), without the tests, in build/fuzz, and runs each
# for SECONDS (default 60), one after another. What a run finds new goes to
# build/fuzz/corpus/<program>; fuzz/seeds is only read. Fails when any program
# finds a crash, a leak or a hang (its input is kept under
# build/fuzz/artifacts/), and prints each program's executions per second and
# coverage.
#
#   ./scripts/fuzz.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
"$here/scripts/setup-deps.sh"

build=$here/build/fuzz
# -O1 and no NDEBUG: the assertions stay in.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DTAVIMO_SANITIZE=ON -DTAVIMO_FUZZ=ON -DTAVIMO_WERROR=ON -DTAVIMO_BUILD_GUI=OFF \
  -DTAVIMO_BUILD_BENCHMARKS=OFF -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp

# Each program and its seed folder, one a line, as fuzz/CMakeLists.txt lists them.
failed=()
summary=()
while IFS=$'\t' read -r program seeds; do
  corpus=$build/corpus/$program
  artifacts=$build/artifacts/$program
  log=$build/logs/$program.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "== fuzz_$program, $seconds s =="
  status=0
  "$build/fuzz/fuzz_$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  # The last status line carries the coverage: "#N DONE cov: C ft: F corp: ...".
  last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  execs=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  line=$(printf '%-18s %8s exec/s %10s runs  cov: %-6s ft: %-6s' "fuzz_$program" "${execs:-?}" "${runs:-?}" \
    "${cov:-?}" "${ft:-?}")
  if [ "$status" -ne 0 ]; then
    line+="  FAILED (see $log)"
    failed+=("$program")
    tail -n 40 "$log"
  fi
  echo "$line"
  summary+=("$line")
done <"$build/fuzz/programs.tsv"

echo "== fuzzing summary, $seconds s per program =="
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Found faults in: ${failed[*]}; the inputs are under $build/artifacts/" >&2
  exit 1
fi
