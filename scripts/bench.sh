#!/usr/bin/env bash
# bench.sh [build-dir] [program [filter]]: the benchmarks measured for a
# report. Each benchmark runs three times (PROGNOVIK_BENCH_REPS for more),
# pinned to one core (PROGNOVIK_BENCH_CPU, the last core by default; "-"
# for none), and each of our benchmarks that has a peer runs in a process of
# its own with that peer (scripts/bench_pairs.py says which are pairs).
# Printed: the machine's load before and after (figures taken on a loaded
# machine are not comparable), the median, mean and spread of wall and CPU
# time of every benchmark, and every pair as peer time / our time of the
# medians, wall and CPU (above 1.00 ours is faster). Without a program,
# every bench_* program of the build runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
reps=${PROGNOVIK_BENCH_REPS:-3}
cpu=${PROGNOVIK_BENCH_CPU:-$(($(nproc) - 1))}
if [ "$cpu" != "-" ] && ! command -v taskset >/dev/null; then
  echo "taskset is missing: the benchmarks run unpinned"
  cpu=-
fi
echo "load: $(uptime)  cores: $(nproc)  pinned to: ${cpu/#-/no core}  repetitions: $reps"
if [ $# -ge 2 ]; then
  programs=("$dir/bin/$2")
else
  programs=("$dir"/bin/bench_*)
fi
filter=${3:-.}
export QT_QPA_PLATFORM=offscreen
for p in "${programs[@]}"; do
  echo "== $(basename "$p")"
  python3 "$root/scripts/bench_pairs.py" "$p" "$filter" "$reps" "$cpu"
done
echo "load: $(uptime)"
