#!/bin/sh
# Runs a 32-bit Windows program under 32-bit Wine, in the prefix named by
# WINEPREFIX (a 32-bit prefix in the build tree).  With --init only, creates
# the prefix if it is missing (once, without prompts or a display).
#   WINEPREFIX=DIR REGFIT_I386_PROBE=PROG wine32-run.sh PROGRAM.exe ARGS...
#   WINEPREFIX=DIR REGFIT_I386_PROBE=PROG wine32-run.sh --init
# 32-bit Wine is itself a 32-bit x86 Linux program: it runs only where the
# kernel runs such programs (REGFIT_I386_PROBE, a static one that exits 0,
# tells) and where Debian's wine32:i386 is installed.  Elsewhere it exits
# 77, the tests' skip code, saying why.
set -eu
: "${WINEPREFIX:?set WINEPREFIX}"
: "${REGFIT_I386_PROBE:?set REGFIT_I386_PROBE}"
export WINEARCH=win32

skip() {
  echo "skipped: $*"
  exit 77
}
"$REGFIT_I386_PROBE" >/dev/null 2>&1 ||
  skip "this kernel runs no 32-bit x86 program, so no 32-bit Wine" \
       "(the PE32 loader tests, under qemu-i386, still run)"
# Debian's wine32 installs its loader outside PATH.
wine=/usr/lib/wine/wine
[ -x "$wine" ] || wine=$(command -v wine || true)
[ -n "$wine" ] && [ -x "$wine" ] ||
  skip "32-bit Wine is not installed (dpkg --add-architecture i386; apt-get install wine32:i386)"
server="$(dirname "$wine")/wineserver"
[ -x "$server" ] || server=wineserver

. "$(dirname "$0")/wine-prefix.sh"
