# Windows builds: the 32-bit stdcall DLL (build/win32/regfit.dll) and the
# 64-bit DLL (build/win64/regfit.dll), cross-compiled with mingw-w64, and the
# proofs that run their own bytes:
#   - golden vectors recorded by the native build (build/linux/golden),
#   - win32: PE loader + checked stdcall thunk, natively and under qemu-i386,
#     and no x87 instruction in the DLL,
#   - Windows test hosts under Wine: 64-bit Wine for the 64-bit DLL, 32-bit
#     Wine for the 32-bit one where the kernel runs 32-bit x86 programs
#     (skipped elsewhere): golden vectors, the C host example, typical_call.c
#     through libregfit.dll.a, and an MSVC-ABI host (clang, lld-link) through
#     regfit.lib,
#   - the C host example against the .so; the other host languages run in
#     the hosts stage.
# Any mismatch fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  binutils-mingw-w64-x86-64 gcc-12-multilib qemu-user-static wine64 python3 \
  llvm-14  # llvm-dlltool writes regfit.lib, the import library for the Microsoft linker
need_packages clang-14 lld-14  # the MSVC-ABI host: clang --target=*-windows-msvc, lld-link

# 32-bit Wine is a 32-bit x86 Linux program: installed only where the kernel
# runs one (a tiny static program tells); elsewhere its tests are skipped.
probe="$(mktemp -d)"
printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
if gcc -m32 -static "$probe/probe.c" -o "$probe/probe" 2>/dev/null && "$probe/probe"; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo dpkg --add-architecture i386
    unset REGFIT_APT_UPDATED  # the package lists must now include i386
  fi
  need_packages wine32:i386 ||
    echo "wine32:i386 could not be installed: the 32-bit Wine tests will be skipped"
else
  echo "this kernel runs no 32-bit x86 program: the 32-bit Wine tests will be skipped"
fi
rm -rf "$probe"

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
