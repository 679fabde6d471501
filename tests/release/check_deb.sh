#!/usr/bin/env bash
# Installs the .deb with apt-get as a user would, builds a consumer against
# the installed package through pkg-config and through find_package, runs
# both and the installed command-line host, then removes the package.
# Usage: check_deb.sh DEB SOURCE_DIR WORK_DIR
set -euo pipefail
deb=$1 src=$2 work=$3

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "SKIP: installing a package needs root or password-less sudo"
    exit 77
  fi
  sudo="sudo -n"
fi
if dpkg-query -W -f='${Status}' regfit 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: a regfit package is installed already; this test would replace and remove it"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cp "$deb" "$work/"
remove() { $sudo apt-get -o DPkg::Lock::Timeout=900 remove -y -qq regfit >/dev/null || true; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
  --no-install-recommends "$work/${deb##*/}" >/dev/null

# pkg-config finds it on the default search path, the loader without help.
cc "$src/tests/install/consumer/consumer.c" -o "$work/consumer_pc" $(pkg-config --cflags --libs regfit)
"$work/consumer_pc"

# find_package finds it under the default prefixes.
cmake -S "$src/tests/install/consumer" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer_cmake"

regfit --version
regfit | grep -E "Multiple R +0\.997736931"

trap - EXIT
remove
if [ -e /usr/include/regfit.h ] || ldconfig -p | grep -q libregfit; then
  echo "the package left files behind after removal" >&2
  exit 1
fi
echo "installed, consumed through pkg-config and find_package, removed"
