# The benchmark against GSL and Eigen (bench preset, build/bench): built so
# that it keeps compiling, never run here.  tools/bench.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages libbenchmark-dev libgsl-dev libeigen3-dev
cmake --preset bench
cmake --build --preset bench
