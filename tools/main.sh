#!/usr/bin/env bash
# The main job: builds what is missing and runs the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_base_packages
if [ ! -f build/linux/CMakeCache.txt ]; then
  cmake --preset linux >/dev/null
fi
cmake --build --preset linux --target regfit_example >/dev/null
exec build/linux/regfit_example "$@"
