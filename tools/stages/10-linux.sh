# Native Linux build (build/linux) and its test suite.
set -euo pipefail
source tools/lib.sh
need_base_packages
need_packages libgsl-dev  # the accuracy tests compare with GSL
need_packages libcli11-dev nlohmann-json3-dev  # the command-line host (cli/)
cmake --workflow --preset linux
