#!/usr/bin/env bash
# Regenerates docs/accuracy.md: regfit against NIST StRD certified values
# and against GSL.  Builds the report tool in build/linux (the linux preset)
# unless REGFIT_BUILD_DIR names another configured build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_base_packages
need_packages libgtest-dev libgsl-dev
build="${REGFIT_BUILD_DIR:-build/linux}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build/linux ]; then
    cmake --preset linux >/dev/null
  else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
cmake --build "$build" --target accuracy_report >/dev/null
"$build/tests/accuracy/accuracy_report" --strd tests/data/strd --output docs/accuracy.md
echo "wrote docs/accuracy.md"
