#!/usr/bin/env bash
# The Debian packages as a distribution and a user take them:
#   1. lintian (-I -E --pedantic) on each: any error or warning fails (the
#      packages' overrides carry their reasons);
#   2. apt-get installs the three; a consumer builds through pkg-config (the
#      native and the cross-build wrapper) and through find_package, and
#      runs; `regfit` runs; `man regfit` shows the page;
#   3. apt-get purge removes them: no package left in any state, no file.
# Needs root (or password-less sudo) and dpkg; skipped otherwise.
# Usage: check_deb.sh DIST_DIR VERSION SOURCE_DIR WORK_DIR
set -euo pipefail
dist=$1 version=$2 src=$3 work=$4
packages=(libregfit1 libregfit-dev regfit)

command -v dpkg >/dev/null && command -v apt-get >/dev/null ||
  { echo "SKIP: no dpkg and apt-get here"; exit 77; }
for tool in lintian man; do
  command -v $tool >/dev/null ||
    { echo "SKIP: $tool is not installed (tools/test.sh installs it)"; exit 77; }
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "SKIP: installing a package needs root or password-less sudo"
    exit 77
  fi
  sudo="sudo -n"
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed"; then
    echo "SKIP: package $p is on this machine already; this test would replace and purge it"
    exit 77
  fi
done

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
debs=()
for p in "${packages[@]}"; do debs+=("$dist/${p}_$version-1_$arch.deb"); done
rm -rf "$work"
mkdir -p "$work"

# ---- 1. lintian
lintian -I -E --pedantic "${debs[@]}" 2>/dev/null | tee "$work/lintian.txt"
if grep -E '^[EW]: ' "$work/lintian.txt" >/dev/null; then
  echo "lintian reports errors or warnings (above)" >&2
  exit 1
fi

# ---- 2. install and use
cp "${debs[@]}" "$work/"
apt() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 -y -qq "$@"; }
purge() { apt purge "${packages[@]}" >/dev/null || true; }
trap purge EXIT
apt install --no-install-recommends "${debs[@]/#$dist/$work}" >/dev/null

# Through pkg-config on the default search path, and through the wrapper a
# cross build calls (<triplet>-pkg-config searches the multiarch folder only);
# the loader finds the library without help.
cc "$src/tests/install/consumer/consumer.c" -o "$work/consumer_pc" $(pkg-config --cflags --libs regfit)
"$work/consumer_pc"
cross=$(command -v "$multiarch-pkg-config" || true)
if [ -n "$cross" ]; then
  [ "$("$cross" --libs regfit)" = "$(pkg-config --libs regfit)" ] ||
    { echo "$multiarch-pkg-config does not find regfit" >&2; exit 1; }
  [ "$(PKG_CONFIG_SYSROOT_DIR=/sysroot "$cross" --variable=libdir regfit)" = \
    "/sysroot/usr/lib/$multiarch" ] ||
    { echo "regfit.pc does not take a cross build's sysroot" >&2; exit 1; }
else
  echo "note: no $multiarch-pkg-config here; the cross-build wrapper is not tried"
fi

# find_package under the default prefixes.
cmake -S "$src/tests/install/consumer" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer_cmake"

[ "$(regfit --version)" = "regfit $version" ] || { echo "regfit --version: $(regfit --version)" >&2; exit 1; }
regfit | grep -E "Multiple R \(lib\.\) +0\.997736931"
# The page, where dpkg installs manual pages (a minimal image may exclude
# them through dpkg's path-exclude).
if [ -e /usr/share/man/man1/regfit.1.gz ]; then
  # Into a file first: a head that stops reading would end tee early.
  MANPAGER=cat MANWIDTH=80 man regfit 2>"$work/man.err" >"$work/man.txt"
  head -n 12 "$work/man.txt"
  grep -q -- "--residuals" "$work/man.txt" || { echo "man regfit lacks the options" >&2; exit 1; }
else
  echo "note: dpkg excluded /usr/share/man here (path-exclude); man regfit not tried"
fi

# ---- 3. purge: nothing left
trap - EXIT
apt purge "${packages[@]}" >/dev/null
left=0
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  if [ -n "$status" ] && [ "${status:0:2}" != "un" ]; then
    echo "package $p is left in state '$status'" >&2
    left=1
  fi
done
for f in /usr/include/regfit.h /usr/bin/regfit /usr/share/man/man1/regfit.1.gz \
         /usr/lib/"$multiarch"/libregfit.so* /usr/lib/"$multiarch"/cmake/regfit \
         /usr/lib/"$multiarch"/pkgconfig/regfit.pc /usr/share/doc/{libregfit1,libregfit-dev,regfit} \
         /usr/share/lintian/overrides/{libregfit1,libregfit-dev,regfit}; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    echo "left behind after purge: $f" >&2
    left=1
  fi
done
if ldconfig -p | grep -q libregfit; then
  echo "the loader's cache still names libregfit after purge" >&2
  left=1
fi
[ "$left" -eq 0 ] || exit 1
echo "lintian clean; installed, consumed through pkg-config and find_package; purged"
