# The page (web/): the library and the command-line host's analysis built
# with emscripten (build/web), then tested in headless Chromium against the
# native host (build/linux/regfit, built by the workflow's first test when
# missing).  The screenshot: build/web/report.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages libgsl-dev libcli11-dev nlohmann-json3-dev  # the native host, as the linux stage
need_packages emscripten chromium libboost-math-dev
command -v npm >/dev/null || need_packages nodejs npm
cmake --workflow --preset web
