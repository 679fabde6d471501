# The benchmark against GSL, Eigen and OpenBLAS (bench preset, build/bench):
# built so that it keeps compiling, and its peers checked against regfit;
# nothing is timed here.  tools/bench.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages libbenchmark-dev libgsl-dev libeigen3-dev libopenblas-dev liblapacke-dev
cmake --workflow --preset bench
