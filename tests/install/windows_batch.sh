#!/usr/bin/env bash
# The README's Windows batch recipes, run by Wine's cmd: status 1 taken for success lets a good
# release go on and stops the script at a refused input; vellumtide-release.exe works with the
# classic "if errorlevel 1"; and that classic test, used on vellumtide.exe itself, gets both
# cases the wrong way round (the failure status -1 is below 1).
# usage: windows_batch.sh EMULATOR VELLUMTIDE_EXE VELLUMTIDE_RELEASE_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
emulator=$1 tool=$2 wrapper=$3 source=$4 work=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$tool" "$wrapper" .
cp "$source/examples/app.hex" app.hex
printf ':020000040000FA\r\n:0400C8000100000033\r\n:00000001FF\r\n' >reserved.hex

# Batch files with the CR LF line ends of cmd. They end with "exit /b 0": a script that runs off
# its end returns the last ERRORLEVEL, which after vellumtide.exe is still 1.
batch() { sed 's/$/\r/' >"$1"; }
batch tool.bat <<'BAT'
@echo off
vellumtide.exe %1 32 bd
if not "%ERRORLEVEL%"=="1" exit /b 1
echo next step after %1
exit /b 0
BAT
batch wrapper.bat <<'BAT'
@echo off
vellumtide-release.exe --output-directory release-%1 %1.hex 32 bd
if errorlevel 1 exit /b 1
echo next step after %1
exit /b 0
BAT
batch classic.bat <<'BAT'
@echo off
vellumtide.exe %1 32 bd
if errorlevel 1 exit /b 1
echo next step after %1
exit /b 0
BAT

# Runs batch file $1 with argument $2; expects exit status $3, and the step after the release
# to have run (yes) or not (no).
expect() {
  local status=0
  "$emulator" cmd /c "$1" "$2" >"$1.$2.log" 2>&1 || status=$?
  [ "$status" -eq "$3" ] || fail "$1 $2 ended with $status, not $3: $(cat "$1.$2.log")"
  if grep -q "next step after $2" "$1.$2.log"; then ran=yes; else ran=no; fi
  [ "$ran" = "$4" ] || fail "$1 $2: the step after the release ran: $ran, expected $4"
}
expect tool.bat app 0 yes
[ -f app_01_02_V3.4_CRC96EE.hex ] && [ -f app_01_02_V3.4_CRC96EE.bin ] || fail "tool.bat wrote $(ls)"
expect tool.bat reserved 1 no
expect wrapper.bat app 0 yes
[ "$(tr -d '\r' <release-app/release.txt)" = "app_01_02_V3.4_CRC96EE.hex
app_01_02_V3.4_CRC96EE.bin" ] || fail "wrapper.bat: release.txt $(cat release-app/release.txt)"
expect wrapper.bat reserved 1 no
# The trap the README warns of.
expect classic.bat app 1 no
expect classic.bat reserved 0 yes
echo ok
