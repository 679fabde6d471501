#!/usr/bin/env bash
# Every test: installs what a fresh Debian machine lacks, then runs one CMake
# workflow (configure, build, test) per preset.  Works from any directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/lib.sh"

# What each workflow needs beyond the base packages.
need_base_packages
need_packages libgtest-dev libgsl-dev python3 librsvg2-bin     # linux
need_packages r-base-core r-cran-data.table python3-pandas python3-statsmodels  # linux (e2e.agreement)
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
need_packages python3-build python3-setuptools python3-wheel python3-venv \
  python3-pytest python3-numpy python3-pandas \
  python3-statsmodels emscripten nodejs chromium               # packages
need_packages dpkg-dev lintian help2man man-db zip              # release

# Two lanes side by side.  The first runs linux before the builds that use
# it: its golden_vectors test writes the vectors that the Windows, ARM64 and
# WebAssembly builds replay, and the page compares with its command-line
# host; the packages carry the wasm and web builds' modules.  The second
# holds the builds that depend on nothing else.  Each lane's output goes to
# build/test-<lane>.log; a failing lane's end is shown.
native=(main linux valgrind hosts win32 win64 aarch64 wasm web packages release)
independent=(asan-gcc asan-clang fuzz bench)

export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cd "$root"
mkdir -p build
t0=$SECONDS

# lane NAME PRESET...: the workflows one after another.
lane() {
  local name=$1 preset
  shift
  for preset in "$@"; do
    echo "== workflow $preset ($((SECONDS - t0)) s)" | tee -a "build/test-$name.log"
    cmake --workflow --preset "$preset" >>"build/test-$name.log" 2>&1 || {
      echo "== workflow $preset FAILED, see build/test-$name.log"
      return 1
    }
  done
}

rm -f build/test-native.log build/test-independent.log
lane native "${native[@]}" &
native_pid=$!
lane independent "${independent[@]}" &
independent_pid=$!
failed=()
wait "$native_pid" || failed+=(native)
wait "$independent_pid" || failed+=(independent)
for name in "${failed[@]}"; do
  echo "== end of build/test-$name.log:"
  tail -n 150 "build/test-$name.log"
done
[ ${#failed[@]} -eq 0 ] || exit 1
echo "== all workflows passed ($((SECONDS - t0)) s)"
