#!/usr/bin/env bash
# Speed of regfit against GSL, Eigen and OpenBLAS users on this machine, with
# the flop bound: builds the bench preset (build/bench) and prints a table of
# median times and ratios.  Fails only when a peer disagrees with regfit.
#
#   tools/bench.sh                 all sizes, the whole grid 5 times (rounds)
#   tools/bench.sh --cpu 3 ...     pinned to CPU 3 (taskset); further
#                                  arguments go to the benchmark, e.g.
#                                  --rounds=9 or --benchmark_filter=/20/
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_base_packages
need_packages libbenchmark-dev libgsl-dev libeigen3-dev libopenblas-dev liblapacke-dev

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

pin=()
if [ "${1:-}" = "--cpu" ]; then
  pin=(taskset -c "$2")
  shift 2
fi
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "date: $(date -u +%Y-%m-%d)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
exec "${pin[@]}" build/bench/bench/regfit_bench --rounds=5 --benchmark_min_time=0.2 "$@"
