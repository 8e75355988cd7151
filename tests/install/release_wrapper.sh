#!/usr/bin/env bash
# vellumtide-release end to end: a complete release is status 0 with the files and release.txt,
# byte for byte what vellumtide itself writes; every failure is status 1 with the tool's lines;
# arguments reach the tool word for word; a folder that holds the caller or the input is never
# emptied. The commands may be an emulator and a .exe.
# usage: release_wrapper.sh "VELLUMTIDE_RELEASE" "VELLUMTIDE" SOURCE_DIR WORK_DIR
set -euo pipefail
wrapper=$1 tool=$2 source=$3 work=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/in dir"
cd "$work"
cp "$source/examples/app.hex" "in dir/app.hex"
# A reserved field at 0xC8 that is not zero: the tool refuses it.
printf ':020000040000FA\r\n:0400C8000100000033\r\n:00000001FF\r\n' >"in dir/reserved.hex"

# Runs the wrapper with "$@"; its console goes to console.txt, its status to $status.
release() {
  status=0
  # shellcheck disable=SC2086
  $wrapper "$@" >console.txt 2>errors.txt || status=$?
  [ ! -s errors.txt ] || fail "standard error of $*: $(cat errors.txt)"
}
expect_failure() {
  local reason=$1
  shift
  release "$@"
  [ "$status" -eq 1 ] || fail "$* ended with $status, not 1: $(cat console.txt)"
  grep -qF -- "$reason" console.txt || fail "$* did not say '$reason': $(cat console.txt)"
}
# The release in folder $1 holds exactly the files named in $2 (one name a line) and release.txt.
expect_release() {
  local folder=$1 names=$2
  [ "$(cat "$folder/release.txt")" = "$names" ] ||
    fail "$folder/release.txt: $(cat "$folder/release.txt"), expected $names"
  [ "$(ls -A "$folder" | sort)" = "$(printf '%s\nrelease.txt\n' "$names" | sort)" ] ||
    fail "$folder holds $(ls -A "$folder")"
}

# The tool itself, by hand, for the bytes to compare with.
mkdir by-hand
cp "in dir/app.hex" by-hand/
tool_status=0
(cd by-hand && $tool app 32 cbad 'fw v2 & $(x) %PATH%;y' >/dev/null) || tool_status=$?
[ "$tool_status" -eq 1 ] || fail "vellumtide by hand ended with $tool_status"

# A complete release, into a folder that held an older release; names a shell would split or
# expand reach the tool as they are.
mkdir -p "out dir/old"
touch "out dir/app_01_02_V3.4_CRC1234.bin" "out dir/old/stale.h"
name='fw v2 & $(x) %PATH%;y'
release --output-directory "out dir" "in dir/app.hex" 32 cbad "$name"
[ "$status" -eq 0 ] || fail "the release ended with $status: $(cat console.txt)"
tag=_01_02_V3.4_CRC96EE
files="$name$tag.h
$name$tag.hex
${name}_AP$tag.hex
$name$tag.bin"
expect_release "out dir" "$files"
while IFS= read -r file; do
  cmp "out dir/$file" "by-hand/$file" || fail "$file differs from the tool's own"
  grep -qxF "out dir/$file" console.txt || fail "the console does not name out dir/$file"
done <<<"$files"

# The defaults: NAME is the input's name, DIR is NAME-release in the current folder.
release "in dir/app.hex" 0 bd
[ "$status" -eq 0 ] || fail "the release with defaults ended with $status: $(cat console.txt)"
expect_release app-release "app_01_02_V3.4_CRC11A6.hex
app_01_02_V3.4_CRC11A6.bin"

# Quotes, spaces and backslashes in one argument (which Windows has to quote and escape for
# the child's C runtime): TYPES reaches the tool whole and selects b and d; NAME stays NAME.
release --output-directory quoted "in dir/app.hex" 0 'b" x\" d\\' q
[ "$status" -eq 0 ] || fail "the release with quotes in TYPES ended with $status: $(cat console.txt)"
expect_release quoted "q_01_02_V3.4_CRC11A6.hex
q_01_02_V3.4_CRC11A6.bin"

# Refused input: status 1, the tool's line and status, no release.txt, nothing of the last
# release left.
expect_failure "must be 0 at 0xC8~0xCB" --output-directory "out dir" "in dir/reserved.hex" 0 bd
grep -qE "failed \(exit status (255|-1), a complete release ends with 1\)" console.txt ||
  fail "the failure does not give the tool's status: $(cat console.txt)"
grep -q "^-----" console.txt && fail "the failure repeats the tool's banner: $(cat console.txt)"
[ -d "out dir" ] && [ -z "$(ls -A "out dir")" ] || fail "out dir after a refusal: $(ls -A "out dir")"

expect_failure "open file: " "in dir/missing.hex" 0 bd
expect_failure "out_size 65 asks for 66560 bytes" "in dir/app.hex" 65 bd

# Usage errors, before anything is emptied or run.
expect_failure "INPUT.hex, OUT_SIZE and TYPES are needed" "in dir/app.hex" 0
expect_failure "usage: vellumtide-release" "in dir/app.hex"
expect_failure "TYPES 'x' selects no release file" "in dir/app.hex" 0 x
expect_failure "OUT_SIZE must be a decimal number" "in dir/app.hex" 3k bd
expect_failure "must be a file whose name ends in .hex" "in dir/app" 0 bd
expect_failure "unknown option --output" --output "out dir" "in dir/app.hex" 0 bd
expect_failure "cannot be or hold the current folder" --output-directory . "in dir/app.hex" 0 bd
expect_failure "cannot be or hold the current folder" --output-directory .. "in dir/app.hex" 0 bd
expect_failure "cannot hold the input" --output-directory "in dir" "in dir/app.hex" 0 bd
[ -f "in dir/app.hex" ] && [ -f by-hand/app.hex ] || fail "a refused output directory was emptied"

release --help
[ "$status" -eq 0 ] && grep -q "^usage: vellumtide-release" console.txt ||
  fail "--help ended with $status: $(cat console.txt)"
echo ok
