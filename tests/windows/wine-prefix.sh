# Sourced by wine32-run.sh and wine64-run.sh once they have found their
# loader ($wine) and wineserver ($server): quiet Wine without prompts or a
# display (no Mono or Gecko installers), then either create the prefix named
# by WINEPREFIX if it is missing (--init: this takes a while, once) or run
# the program.
export WINEPREFIX
export WINEDEBUG=-all
# Wine reads Unix file names and arguments in the locale's character set:
# UTF-8, so that non-ASCII names reach the program as they are.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ "${1:-}" = "--init" ]; then
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    "$wine" wineboot --init
    "$server" -w
  fi
  exit 0
fi
exec "$wine" "$@"
