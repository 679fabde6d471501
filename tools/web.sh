#!/usr/bin/env bash
# Serves the page (build/web/site) on http://127.0.0.1:PORT/ (default 8000),
# after installing and building whatever is missing.  Open that address in a
# browser; the page works offline and sends the data nowhere.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/lib.sh"
port="${1:-8000}"
need_base_packages
need_packages emscripten nlohmann-json3-dev libboost-math-dev libfmt-dev libeigen3-dev python3
command -v npm >/dev/null || need_packages nodejs npm
(
  cd "$root"
  [ -f build/web/CMakeCache.txt ] || cmake --preset web >/dev/null
  cmake --build --preset web --target regfit_site >/dev/null
)
echo "regfit page: http://127.0.0.1:${port}/  (Ctrl-C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build/web/site"
