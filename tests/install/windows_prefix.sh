#!/usr/bin/env bash
# The fresh Wine prefix that every Windows test of a run shares.
#   windows_prefix.sh make PREFIX EMULATOR VELLUMTIDE_EXE
#     makes it, and sees vellumtide.exe start in it: without arguments the tool looks for
#     ".hex", finds none, and ends with -1 (255), saying nothing on standard error;
#   windows_prefix.sh remove PREFIX
#     stops its Wine server and removes it (several hundred MB).
set -euo pipefail
action=$1 prefix=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$prefix.run"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The persistent server of a prefix, stopped before the prefix goes: a run cut short leaves it
# running, and Wine finds a prefix's server by the folder's device and inode numbers, which a new
# folder in the same place may well get again.
stop_server() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null || true
  fi
}
if [ "$action" = remove ]; then
  stop_server
  rm -rf "$prefix" "$prefix.lock"
  exit 0
fi

emulator=$3 exe=$4
stop_server
rm -rf "$prefix" "$prefix.lock"
mkdir -p "$prefix.run"
status=0
(cd "$prefix.run" && VELLUMTIDE_WINEPREFIX=$prefix "$emulator" "$exe" >console.txt 2>stderr.txt) ||
  status=$?
[ "$status" -eq 255 ] || fail "vellumtide.exe under Wine ended with $status: $(cat "$prefix.run/stderr.txt")"
[ ! -s "$prefix.run/stderr.txt" ] || fail "standard error: $(cat "$prefix.run/stderr.txt")"
grep -q "^open file: .hex  fail!" "$prefix.run/console.txt" ||
  fail "unexpected console: $(cat "$prefix.run/console.txt")"
rm -rf "$prefix.run"
# One Wine server for the whole run, kept until the removal stops it: Debian's starts with -p0
# and leaves as its last program ends, and the next test's program, caught connecting while it
# leaves, fails with "wine client error: ... Connection reset by peer". The server of the check
# above is waited for first. The server and the Wine services it keeps running (started here by
# one program of nothing) must hold none of any test's output open, or ctest would wait for them.
WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null || true
WINEPREFIX=$prefix WINEDEBUG=-all "$wineserver" -p </dev/null >/dev/null 2>&1 ||
  fail "cannot start a persistent Wine server"
(cd "$prefix" && VELLUMTIDE_WINEPREFIX=$prefix "$emulator" cmd /c exit 0 </dev/null >/dev/null 2>&1) ||
  fail "cannot start the Wine services"
echo "ok: Wine prefix $prefix"
