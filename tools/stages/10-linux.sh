# Native Linux build (build/linux) and its test suite.
set -euo pipefail
source tools/lib.sh
need_base_packages
cmake --workflow --preset linux
