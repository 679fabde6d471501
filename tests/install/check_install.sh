#!/usr/bin/env bash
# Installs the build tree into a private prefix, then builds and runs a
# consumer through find_package(regfit) and through pkg-config.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/regfit.h"

cmake -S "$src/tests/install/consumer" -B "$work/cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer_cmake"

libdir=$(dirname "$(find "$prefix" -name regfit.pc)")
export PKG_CONFIG_PATH=$libdir
cc "$src/tests/install/consumer/consumer.c" -o "$work/consumer_pc" \
  $(pkg-config --cflags --libs regfit) -Wl,-rpath,"$(pkg-config --variable=libdir regfit)"
"$work/consumer_pc"
