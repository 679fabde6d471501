# Release packages (tools/release.sh into build/release/dist) and their
# checks: versions read back, a second build elsewhere gives the same bytes,
# the .deb installs, links and is removed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages libcli11-dev nlohmann-json3-dev dpkg-dev \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  llvm-14
cmake --workflow --preset release
