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
if [ "$action" = remove ]; then
  if [ -d "$prefix" ]; then
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null || true
  fi
  rm -rf "$prefix" "$prefix.lock"
  exit 0
fi

emulator=$3 exe=$4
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
echo "ok: Wine prefix $prefix"
