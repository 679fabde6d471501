#!/usr/bin/env bash
# Builds the release packages from this source tree into build/release/dist:
#   regfit-<v>-linux-x86_64.tar.gz, regfit-<v>-win32.zip, regfit-<v>-win64.zip,
#   libregfit1_<v>-1_amd64.deb, libregfit-dev_<v>-1_amd64.deb,
#   regfit_<v>-1_amd64.deb, the Python wheel regfit-<v>-py3-none-<platform>.whl,
#   the npm package regfit-<v>.tgz and SHA256SUMS.
# The archives come from cpack workflow presets (cmake/presets/release.json),
# the .deb packages from the release-deb build split by
# packaging/debian/build-debs.sh, the wheel and the npm package from
# release-packages (cmake/presets/packages.json); the same sources give the
# same bytes under any umask (docs/release.md).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_base_packages
need_packages libcli11-dev nlohmann-json3-dev dpkg-dev help2man zip \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  llvm-14
need_packages python3-build python3-setuptools python3-wheel python3-numpy \
  emscripten nodejs clang-14 lld-14 wasi-libc libc++-14-dev-wasm32   # wheel, npm package
command -v npm >/dev/null || need_packages npm

# The time stamp every packaged file carries: the last commit's, unless the
# caller fixes it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

dist=build/release/dist
rm -rf "$dist"
mkdir -p "$dist"
for target in linux deb win32 win64 packages; do
  echo "== release-$target"
  rm -rf "build/release/$target"   # a clean build, as from a fresh checkout
  cmake --workflow --preset "release-$target" >/dev/null
  if [ "$target" = deb ]; then
    packaging/debian/build-debs.sh build/release/deb "$dist"
  else
    find "build/release/$target/packages" -maxdepth 1 -type f \
      \( -name '*.zip' -o -name '*.tar.gz' -o -name '*.whl' -o -name '*.tgz' \) \
      -exec cp -p {} "$dist"/ \;
  fi
done
version=$(sed -n 's/^project(regfit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packages=("regfit-$version-linux-x86_64.tar.gz" "regfit-$version-win32.zip"
          "regfit-$version-win64.zip" "regfit-$version.tgz"
          "$(cd "$dist" && ls "regfit-$version"-py3-none-*.whl)")
for p in libregfit1 libregfit-dev regfit; do packages+=("${p}_$version-1_amd64.deb"); done
for f in "${packages[@]}"; do
  [ -f "$dist/$f" ] || { echo "missing package: $f" >&2; exit 1; }
done
(cd "$dist" && sha256sum "${packages[@]}" >SHA256SUMS)
echo "== packages in $dist"
cat "$dist/SHA256SUMS"
