#!/usr/bin/env bash
# The main job: analyse the bundled Longley data set with the command-line
# host, build/main/regfit (main preset: no tests), after installing and
# building whatever is missing.  Arguments go to the host, so FILE.csv
# [--y NAME] [--x ...] [--json] work as in the README; relative file names
# are taken from the directory the script was started in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/lib.sh"
need_base_packages
(
  cd "$root"
  if [ ! -f build/main/CMakeCache.txt ]; then
    cmake --preset main >/dev/null
  fi
  cmake --build --preset main --target regfit_cli >/dev/null
)
exec "$root/build/main/regfit" "$@"
