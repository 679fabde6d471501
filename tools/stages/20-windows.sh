# Windows builds: the 32-bit stdcall DLL (build/win32/regfit.dll) and the
# 64-bit DLL (build/win64/regfit.dll), cross-compiled with mingw-w64, and the
# proofs that run their own bytes:
#   - golden vectors recorded by the native build (build/linux/golden),
#   - win32: PE loader + checked stdcall thunk, natively and under qemu-i386,
#   - win64: a Windows test host under Wine (prefix build/win64/wineprefix),
#   - the C host example against both DLLs, the Python one against the .so.
# Any mismatch fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  binutils-mingw-w64-x86-64 gcc-multilib qemu-user-static wine64 python3 \
  llvm-14  # llvm-dlltool writes regfit.lib, the import library for the Microsoft linker

t0=$SECONDS
step() { echo "-- $1 ($((SECONDS - t0)) s)"; }

# The native build records the vectors; configure again so that it finds
# python3 for the ctypes example if an earlier configure ran without it.
step "golden vectors and host examples (linux preset)"
cmake --preset linux >/dev/null
cmake --build --preset linux --target regfit regfit_make_vectors regfit_host
ctest --preset linux -R '^(golden_vectors|example_host_c|example_host_python)$'

for preset in win32 win64; do
  step "$preset"
  cmake --workflow --preset "$preset"
done

step "import tables"
for dll in build/win32/regfit.dll build/win64/regfit.dll; do
  echo "$dll: $(x86_64-w64-mingw32-objdump -p "$dll" | grep -c 'DLL Name') imported DLLs"
done
step "done"
