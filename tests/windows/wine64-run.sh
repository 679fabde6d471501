#!/bin/sh
# Runs a Windows x64 program under Wine, in the prefix named by WINEPREFIX
# (the tests keep it in the build tree).  With --init only, creates the
# prefix if it is missing: this takes a while once, without prompts or a
# display (no Mono or Gecko installers).
#   WINEPREFIX=DIR wine64-run.sh PROGRAM.exe ARGS...
#   WINEPREFIX=DIR wine64-run.sh --init
set -eu
: "${WINEPREFIX:?set WINEPREFIX}"
# Debian's wine64 package installs the loader outside PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
server=$(command -v wineserver || true)
[ -n "$server" ] || server="$(dirname "$wine")/wineserver"

. "$(dirname "$0")/wine-prefix.sh"
