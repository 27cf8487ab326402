#!/usr/bin/env bash
# bench.sh [build-dir] [program [filter]]: the benchmarks measured for a
# report: each three times (more with PROGNOVIK_BENCH_REPS), the median,
# mean and spread of wall and CPU time printed, after the machine's load
# (figures taken on a loaded machine are not comparable). Without a program,
# every bench_* program of the build runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
reps=${PROGNOVIK_BENCH_REPS:-3}
echo "load: $(uptime)  cores: $(nproc)"
if [ $# -ge 2 ]; then
  programs=("$dir/bin/$2")
else
  programs=("$dir"/bin/bench_*)
fi
filter=${3:-.}
export QT_QPA_PLATFORM=offscreen
for p in "${programs[@]}"; do
  echo "== $(basename "$p")"
  "$p" --benchmark_filter="$filter" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
done
echo "load: $(uptime)"
