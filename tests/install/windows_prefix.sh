#!/usr/bin/env bash
# Makes the fresh Wine prefix that every Windows test of the run shares, and sees vellumtide.exe
# start in it: without arguments it looks for ".hex", finds none, and ends with -1 (255).
# usage: windows_prefix.sh PREFIX EMULATOR VELLUMTIDE_EXE
set -euo pipefail
prefix=$1 emulator=$2 exe=$3
rm -rf "$prefix" "$prefix.lock" "$prefix.run"
mkdir -p "$prefix.run"
status=0
(cd "$prefix.run" && VELLUMTIDE_WINEPREFIX=$prefix "$emulator" "$exe" >console.txt 2>stderr.txt) ||
  status=$?
if [ "$status" -ne 255 ] || [ -s "$prefix.run/stderr.txt" ]; then
  echo "FAIL: vellumtide.exe under Wine ended with $status" >&2
  cat "$prefix.run/stderr.txt" >&2
  exit 1
fi
grep -q "^open file: .hex  fail!" "$prefix.run/console.txt" || {
  echo "FAIL: unexpected console: $(cat "$prefix.run/console.txt")" >&2
  exit 1
}
echo "ok: Wine prefix $prefix"
