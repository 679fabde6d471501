#!/usr/bin/env bash
# Reads the version back from every place a release states it, from the
# packaged files themselves, and fails on any that differs from the project
# version:
#   header macros (compiled), .so file name and soname, pkg-config, CMake
#   package version file, `regfit --version`, the .debs' control fields and
#   both DLLs' version resources (FILEVERSION, PRODUCTVERSION and strings),
#   the wheel's metadata, module and library, and the npm package.json.
# Usage: check_versions.sh DIST_DIR VERSION WORK_DIR
set -euo pipefail
dist=$1 version=$2 work=$3
IFS=. read -r major minor patch <<<"$version"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

failures=0
# check WHAT FOUND EXPECTED
check() {
  if [ "$2" == "$3" ]; then
    printf 'ok        %-40s %s\n' "$1" "$2"
  else
    printf 'MISMATCH  %-40s %s (expected %s)\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# ---- Linux archive
tar xzf "$dist/regfit-$version-linux-x86_64.tar.gz"
root=$work/regfit-$version-linux-x86_64
lib=$root/lib

cat >header_version.c <<'C'
#include <stdio.h>
#include <regfit.h>
int main(void) {
  printf("%d.%d.%d %s\n", REGFIT_VERSION_MAJOR, REGFIT_VERSION_MINOR, REGFIT_VERSION_PATCH,
         REGFIT_VERSION_STRING);
  return 0;
}
C
cc -I"$root/include" header_version.c -o header_version
check "regfit.h numbers and string" "$(./header_version)" "$version $version"

check "shared library file" "$(cd "$lib" && ls libregfit.so.*.*.*)" "libregfit.so.$version"
check "soname" "$(objdump -p "$lib/libregfit.so.$version" | awk '$1 == "SONAME" {print $2}')" \
  "libregfit.so.$major"

check "libregfit.so.$major link" "$(readlink "$lib/libregfit.so.$major")" "libregfit.so.$version"
check "libregfit.so link" "$(readlink "$lib/libregfit.so")" "libregfit.so.$major"

check "pkg-config --modversion" \
  "$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --modversion regfit)" "$version"

cat >config_version.cmake <<'CM'
set(PACKAGE_FIND_VERSION ${WANT})
string(REPLACE "." ";" parts ${WANT})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
set(PACKAGE_FIND_VERSION_COUNT 3)
include(${FILE})
message("${PACKAGE_VERSION} exact=${PACKAGE_VERSION_EXACT}")
CM
check "CMake regfitConfigVersion.cmake" \
  "$(cmake -DWANT="$version" -DFILE="$lib/cmake/regfit/regfitConfigVersion.cmake" \
       -P config_version.cmake 2>&1)" "$version exact=TRUE"

check "regfit --version" "$("$root/bin/regfit" --version)" "regfit $version"

# ---- Debian packages: each one's Version field, the library's soname
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for p in libregfit$major libregfit-dev regfit; do
  deb=$dist/${p}_$version-1_amd64.deb
  check "$p .deb Version field" "$(dpkg-deb -f "$deb" Version)" "$version-1"
done
dpkg-deb -x "$dist/libregfit${major}_$version-1_amd64.deb" deb
check ".deb soname" \
  "$(objdump -p "deb/usr/lib/$multiarch/libregfit.so.$version" | awk '$1 == "SONAME" {print $2}')" \
  "libregfit.so.$major"

# ---- Windows DLLs: the version resource, decompiled from the DLL itself
for target in win32 win64; do
  mkdir "$target"
  (cd "$target" && cmake -E tar xf "$dist/regfit-$version-$target.zip")
  rc=$(x86_64-w64-mingw32-windres -i "$target/regfit-$version-$target/regfit.dll" -J coff -O rc)
  field() { sed -n "s/^ *$1 *//p" <<<"$rc" | tr -d ' '; }
  value() { sed -n "s/^ *VALUE \"$1\", \"\\(.*\\)\"/\\1/p" <<<"$rc"; }
  check "$target regfit.dll FILEVERSION" "$(field FILEVERSION)" "$major,$minor,$patch,0"
  check "$target regfit.dll PRODUCTVERSION" "$(field PRODUCTVERSION)" "$major,$minor,$patch,0"
  check "$target regfit.dll FileVersion string" "$(value FileVersion)" "$version"
  check "$target regfit.dll ProductVersion string" "$(value ProductVersion)" "$version"
  check "$target regfit.h string" \
    "$(sed -n 's/^#define REGFIT_VERSION_STRING "\(.*\)"/\1/p' "$target/regfit-$version-$target/regfit.h")" \
    "$version"
done

# ---- Python wheel and npm package
wheel=$(cd "$dist" && ls "regfit-$version"-py3-none-*.whl)
check "wheel METADATA Version" "$(python3 - "$dist/$wheel" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    meta = next(n for n in z.namelist() if n.endswith(".dist-info/METADATA"))
    print(next(l[9:] for l in z.read(meta).decode().splitlines() if l.startswith("Version: ")))
PY
)" "$version"
check "wheel regfit.__version__" \
  "$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("regfit/_version.py").decode())' \
       "$dist/$wheel" | sed -n 's/^__version__ = "\(.*\)"/\1/p')" "$version"
check "wheel libregfit.so.$major soname" "$(python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
       "$dist/$wheel" "regfit/libregfit.so.$major" >wheel-lib.so &&
     objdump -p wheel-lib.so | awk '$1 == "SONAME" {print $2}')" "libregfit.so.$major"
check "npm package.json version" \
  "$(tar xzOf "$dist/regfit-$version.tgz" package/package.json |
     python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])')" "$version"

if [ "$failures" -ne 0 ]; then
  echo "$failures version(s) disagree with the project version $version" >&2
  exit 1
fi
