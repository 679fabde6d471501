#!/usr/bin/env bash
# The main job: analyse the bundled Longley data set with the command-line
# host, build/linux/regfit, after installing and building whatever is
# missing.  Arguments go to the host, so FILE.csv [--y NAME] [--x ...]
# [--json] work as in the README; relative file names are taken from the
# directory the script was started in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/lib.sh"
need_base_packages
# The host's libraries, and what configuring the linux preset asks for.
need_packages libcli11-dev nlohmann-json3-dev libgsl-dev
(
  cd "$root"
  if [ ! -f build/linux/CMakeCache.txt ]; then
    cmake --preset linux >/dev/null
  fi
  cmake --build --preset linux --target regfit_cli >/dev/null
)
exec "$root/build/linux/regfit" "$@"
