#!/usr/bin/env bash
# fuzz.sh [seconds] [target...]: fuzzes the targets of tests/fuzz for as long
# as asked (default 600 seconds each; every target when none is named).
#
# The targets are built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan (PROGNOVIK_FUZZ_BUILD names another
# folder) and run PROGNOVIK_FUZZ_JOBS at a time (default: half the cores).
# Each keeps fuzzing past a finding. New inputs go to
# <build>/fuzz/<target>/corpus, findings (crash-*, leak-*, timeout-*, oom-*)
# and the log to <build>/fuzz/<target>/; the last lines give each target's
# executions and findings. Worth keeping: copy an input into
# tests/fuzz/corpus/<target>, where the test command runs it every time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
build=${PROGNOVIK_FUZZ_BUILD:-$root/build-asan}
jobs=${PROGNOVIK_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -lt 1 ] && jobs=1

bash "$root/scripts/deps.sh"
# A build folder configured before with another compiler starts afresh:
# CMake would drop the options given along with the new compiler.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPROGNOVIK_SANITIZE=ON -DPROGNOVIK_BENCH=OFF >/dev/null
cmake --build "$build" -j "${PROGNOVIK_JOBS:-$(nproc)}" --target "${targets[@]}"

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run() {
  local t=$1 work=$build/fuzz/$1
  mkdir -p "$work/corpus"
  touch "$work/.started"
  : >"$work/log"
  # The fuzzer stops at a finding; it starts again, on the grown corpus, until
  # the time is up.
  local deadline=$((SECONDS + seconds)) left
  while left=$((deadline - SECONDS)); [ "$left" -gt 0 ]; do
    "$build/bin/$t" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" "$root/tests/fuzz/corpus/$t" >>"$work/log" 2>&1 || true
  done
  local runs findings
  runs=$(grep -aoE 'stat::number_of_executed_units: [0-9]+' "$work/log" | awk '{n += $2} END {print n + 0}')
  findings=$(find "$work" -maxdepth 1 -newer "$work/.started" \
               \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "$t: $runs executions in $seconds s, $findings findings (log: $work/log)"
}

pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run "$t" &
  pids+=($!)
done
wait "${pids[@]}"
