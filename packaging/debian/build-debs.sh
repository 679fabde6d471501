#!/usr/bin/env bash
# Builds the Debian packages from a release build configured for /usr (the
# release-deb workflow preset), split as Debian splits a library:
#   libregfit1     the shared library in /usr/lib/<multiarch>/, ldconfig trigger
#   libregfit-dev  header, .so link, CMake and pkg-config files, host docs
#   regfit         the command-line host and its man page (help2man)
# Each holds a DEP-5 copyright file made from LICENSE, changelog.Debian.gz
# and the upstream changelog.  Stripped binaries, modes set here (not by the
# umask), owners root, every time stamp SOURCE_DATE_EPOCH: the same sources
# give the same bytes.
# Usage: build-debs.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd) out=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
epoch=${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH (tools/release.sh does)}
umask 022

version=$(sed -n 's/^project(regfit VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
soversion=${version%%.*}
revision=1                       # the Debian revision of this upstream version
debversion=$version-$revision
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
maintainer=$(sed -n 's/^ *set(CPACK_PACKAGE_CONTACT "\(.*\)")/\1/p' "$src/cmake/RegfitPackage.cmake")
libdir=usr/lib/$multiarch
lib=libregfit$soversion

work=$build/debian
rm -rf "$work"
mkdir -p "$work" "$out"
inst=$work/install
DESTDIR=$inst cmake --install "$build" >/dev/null
[ -f "$inst/$libdir/libregfit.so.$version" ] ||
  { echo "$build does not install into /$libdir: configure it with the release-deb preset" >&2; exit 1; }

# ---- what every package's /usr/share/doc/<package>/ holds
date=$(LC_ALL=C date -u -R -d "@$epoch")
year=$(date -u -d "@$epoch" +%Y)
{
  echo "regfit ($debversion) unstable; urgency=medium"
  echo
  echo "  * Upstream release $version: the library, its development files and"
  echo "    the command-line host, each in a package of its own."
  echo
  echo " -- $maintainer  $date"
} >"$work/changelog.Debian"
# DEP-5, with the licence text of LICENSE (the MIT licence, "Expat" to Debian).
holder=$(sed -n 's/^Copyright (c) [0-9-]* //p' "$src/LICENSE")
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: regfit"
  echo "Upstream-Contact: $maintainer"
  echo
  echo "Files: *"
  echo "Copyright: $year $holder"
  echo "License: Expat"
  sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$work/copyright"

# ---- the man page, from the host's own --help and --version
LD_LIBRARY_PATH=$inst/$libdir help2man --no-info --no-discard-stderr \
  --name="multiple linear regression of the columns of a CSV file" \
  --output="$work/regfit.1" "$inst/usr/bin/regfit"

# shlibdeps PACKAGE FILE...: the Depends of these binaries, found by
# dpkg-shlibdeps (libregfit1 itself through a local shlibs entry).
shlibdeps() {
  local fake=$work/shlibdeps
  mkdir -p "$fake/debian"
  printf 'Source: regfit\n\nPackage: %s\nArchitecture: any\n' "$1" >"$fake/debian/control"
  echo "libregfit $soversion $lib (>= $version)" >"$fake/debian/shlibs.local"
  shift
  local found
  found=$(cd "$fake" && dpkg-shlibdeps -O -l"$work/$lib/$libdir" "$@" 2>"$fake/log") ||
    { cat "$fake/log" >&2; return 1; }
  sed -n 's/^shlibs:Depends=//p' <<<"$found"
}

# stage PACKAGE PATH...: moves the installed PATHs into the package's tree.
stage() {
  local pkg=$1 p
  shift
  for p in "$@"; do
    mkdir -p "$work/$pkg/$(dirname "$p")"
    mv "$inst/$p" "$work/$pkg/$p"
  done
}

stage "$lib" "$libdir/libregfit.so.$version" "$libdir/libregfit.so.$soversion"
stage libregfit-dev usr/include "$libdir/libregfit.so" "$libdir/cmake" "$libdir/pkgconfig"
stage regfit usr/bin/regfit
# The notes on calling the library, and the examples they name, go with the
# development files.
mkdir -p "$work/libregfit-dev/usr/share/doc/libregfit-dev" "$work/regfit/usr/share/man/man1"
for f in hosts.md reference.md examples; do
  mv "$inst/usr/share/doc/regfit/$f" "$work/libregfit-dev/usr/share/doc/libregfit-dev/"
done
gzip -9n <"$work/regfit.1" >"$work/regfit/usr/share/man/man1/regfit.1.gz"

# Stripped as dh_strip strips: debugging symbols and the compiler's notes.
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  "$work/$lib/$libdir/libregfit.so.$version"
strip --remove-section=.comment --remove-section=.note "$work/regfit/usr/bin/regfit"

# build PACKAGE SECTION DEPENDS SUMMARY DESCRIPTION [MULTI-ARCH]: control
# files, modes, times, then dpkg-deb.
build() {
  local pkg=$1 section=$2 depends=$3 summary=$4 description=$5 multi=${6:-}
  local tree=$work/$pkg doc=$work/$pkg/usr/share/doc/$pkg
  mkdir -p "$doc" "$tree/DEBIAN"
  cp "$work/copyright" "$doc/copyright"
  gzip -9n <"$work/changelog.Debian" >"$doc/changelog.Debian.gz"
  gzip -9n <"$src/CHANGELOG.md" >"$doc/changelog.gz"
  mkdir -p "$tree/usr/share/lintian/overrides"
  cp "$src/packaging/debian/lintian-overrides" "$tree/usr/share/lintian/overrides/$pkg"

  # Modes from the kind of file alone: whatever the umask was.
  find "$tree" -type d -exec chmod 0755 {} +
  find "$tree" -type f -exec chmod 0644 {} +
  [ -d "$tree/usr/bin" ] && chmod 0755 "$tree"/usr/bin/*

  (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
  local size
  size=$(cd "$tree" && find . -path ./DEBIAN -prune -o \( -type f -o -type l \) -printf '%s\n' |
    awk '{ kb += int(($1 + 1023) / 1024) } END { print kb + 0 }')
  {
    echo "Package: $pkg"
    echo "Source: regfit"
    echo "Version: $debversion"
    echo "Architecture: $arch"
    [ -n "$multi" ] && echo "Multi-Arch: $multi"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    [ -n "$depends" ] && echo "Depends: $depends"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    fold -s -w 72 <<<"$description" | sed 's/ *$//; s/^/ /'
  } >"$tree/DEBIAN/control"
  chmod 0644 "$tree"/DEBIAN/*
  find "$tree" -exec touch -h -d "@$epoch" {} +
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/${pkg}_${debversion}_$arch.deb" >/dev/null
}

about="regfit runs one multiple linear regression per call: coefficients, \
standardized coefficients, multiple R and partial correlations, with the same \
result bits on every build and platform."

# The shared library: its shlibs and symbols files, and the trigger that runs
# ldconfig once dpkg has unpacked it.
echo "libregfit $soversion $lib (>= $version)" >"$work/shlibs"
mkdir -p "$work/$lib/DEBIAN"
cp "$work/shlibs" "$work/$lib/DEBIAN/shlibs"
printf 'libregfit.so.%s %s #MINVER#\n* Build-Depends-Package: libregfit-dev\n regfit@Base 1.0.0\n' \
  "$soversion" "$lib" \
  >"$work/$lib/DEBIAN/symbols"
echo "activate-noawait ldconfig" >"$work/$lib/DEBIAN/triggers"
depends=$(shlibdeps "$lib" "$work/$lib/$libdir/libregfit.so.$version")
build "$lib" libs "$depends" \
  "exact multiple linear regression library" \
  "$about This package holds the shared library." same

build libregfit-dev libdevel "$lib (= $debversion)" \
  "exact multiple linear regression library (development files)" \
  "$about This package holds the header, the CMake package (find_package(regfit)) \
and the pkg-config file (regfit), the notes on calling the library from \
C, C#, Python and Free Pascal, with example programs." same

depends=$(shlibdeps regfit "$work/regfit/usr/bin/regfit")
build regfit math "$depends" \
  "multiple linear regression of the columns of a CSV file" \
  "$about This package holds the command-line host: it reads a CSV file and \
prints the fit with standard errors, t and p-values, confidence intervals, \
VIFs, the F test and an analysis of variance, or the same as JSON, and can \
write the residuals and diagnostic plots."
rm -rf "$inst"
