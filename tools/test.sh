#!/usr/bin/env bash
# Every test: installs what a fresh Debian machine lacks, then runs one CMake
# workflow (configure, build, test) per preset.  Works from any directory.
# linux comes first: its golden_vectors test writes the vectors that the
# Windows, ARM64 and WebAssembly builds replay, and the web page compares
# with its command-line host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/lib.sh"

# What each workflow needs beyond the base packages.
need_base_packages
need_packages libgtest-dev libgsl-dev python3 librsvg2-bin     # linux
need_packages valgrind                                          # valgrind
need_packages mono-mcs mono-runtime fp-compiler fp-units-rtl    # hosts
need_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  binutils-mingw-w64-x86-64 gcc-12-multilib qemu-user-static wine64 \
  llvm-14 clang-14 lld-14                                       # win32, win64
need_wine32                                                     # win32 under Wine
need_packages g++-aarch64-linux-gnu qemu-user-static googletest \
  clang-14 lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 nodejs  # aarch64, wasm
need_packages libclang-rt-14-dev                                # asan-clang, fuzz
need_packages libbenchmark-dev libeigen3-dev libopenblas-dev \
  liblapacke-dev                                                # bench (peers checked, not timed)
need_packages emscripten chromium libboost-math-dev             # web
command -v npm >/dev/null || need_packages npm
need_packages dpkg-dev                                          # release

workflows=(main linux valgrind hosts win32 win64 aarch64 wasm
           asan-gcc asan-clang fuzz bench web release)

export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cd "$root"
t0=$SECONDS
for preset in "${workflows[@]}"; do
  echo "== workflow $preset ($((SECONDS - t0)) s)"
  cmake --workflow --preset "$preset"
done
echo "== all workflows passed ($((SECONDS - t0)) s)"
