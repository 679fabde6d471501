# ARM64 and WebAssembly: the shared library cross-compiled for ARM64 Linux
# (build/aarch64/libregfit.so) and the WebAssembly module
# (build/wasm/regfit.wasm), each replaying the golden vectors recorded by
# the native build (build/linux/golden), every result word equal:
#   - aarch64: under qemu-aarch64 (user mode), with the comparison with the
#              scalar reference model,
#   - wasm:    in Node, through the JavaScript module js/regfit.mjs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages g++-aarch64-linux-gnu qemu-user-static \
  googletest clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 nodejs

t0=$SECONDS
step() { echo "-- $1 ($((SECONDS - t0)) s)"; }

step "golden vectors (linux preset)"
cmake --preset linux >/dev/null
cmake --build --preset linux --target regfit_make_vectors
ctest --preset linux -R '^golden_vectors$'

for preset in aarch64 wasm; do
  step "$preset"
  cmake --workflow --preset "$preset"
done
step "done"
