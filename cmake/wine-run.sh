#!/bin/sh
# Runs a Windows program under Wine, quietly, as CMAKE_CROSSCOMPILING_EMULATOR of the Windows build
# and as the tool command of the end-to-end tests: wine-run.sh PROGRAM.exe ARGS...
# The Wine prefix is VELLUMTIDE_WINEPREFIX, or one per user in the temporary folder. A missing
# prefix is made first, once, under a lock, so that parallel runs neither race to create it nor
# see Wine's messages about creating it on their standard error.
prefix=${VELLUMTIDE_WINEPREFIX:-${TMPDIR:-/tmp}/vellumtide-wine-$(id -u)}
# wine64 from PATH where the system puts it there; Debian keeps it in /usr/lib/wine.
wine=${VELLUMTIDE_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX=$prefix
WINEDEBUG=-all
# Wine turns the command line and file names between the Unix side's bytes and the program's
# UTF-16 through the locale's character set: a UTF-8 one, whatever the caller's, so that names
# beyond ASCII reach the program and the disk unchanged (in the C locale they do not).
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL
if [ ! -f "$prefix/.vellumtide-ready" ]; then
  mkdir -p "$prefix" || exit 125
  (
    flock 9
    if [ ! -f "$prefix/.vellumtide-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 && "$server" -w &&
        touch "$prefix/.vellumtide-ready"
    fi
  ) 9>"$prefix.lock" || exit 125
fi
exec "$wine" "$@"
