#!/usr/bin/env bash
# The end-to-end tests against vellumtide.exe and vellumtide-check.exe: they are POSIX programs,
# so they are built by a native configure of the same sources, with the tool commands pointed at
# the emulator and the .exe files, and run with ctest there. The Wine prefix comes from
# VELLUMTIDE_WINEPREFIX.
# usage: windows_end_to_end.sh SOURCE_DIR NATIVE_BUILD_DIR "EMULATOR VELLUMTIDE_EXE"
#                              "EMULATOR VELLUMTIDE_CHECK_EXE"
set -euo pipefail
source=$1 native=$2 tool=$3 check_tool=$4
jobs=$(nproc)

# What cannot hold there:
# - a backslash in the base name is a folder separator on Windows (EndToEnd.BaseNameForms,
#   CheckEndToEnd.ReleaseOfTheExampleAndADamagedCopy) and
#   a folder cannot be opened as a file at all (the malformed input "a folder named app.hex");
#   vellumtide_windows_tests checks what Windows does;
# - a symbolic link to /dev/full is a Unix device, which Wine does not replace as a file
#   (EndToEnd.LinkAtTheReleaseNameIsReplacedNotWrittenThrough);
# - the checker's peak memory under Wine is Wine's (CheckEndToEnd.FileOverTheCapIsRefusedFromItsSize).
excluded='EndToEnd\.BaseNameForms|a_folder_named_app_hex'
excluded+='|EndToEnd\.LinkAtTheReleaseNameIsReplacedNotWrittenThrough'
excluded+='|CheckEndToEnd\.ReleaseOfTheExampleAndADamagedCopy'
excluded+='|CheckEndToEnd\.FileOverTheCapIsRefusedFromItsSize'

# The cross build's environment must not leak into the native one.
unset CMAKE_TOOLCHAIN_FILE CXX CC
cmake -S "$source" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELLUMTIDE_TOOL_UNDER_TEST="$tool" \
  -DVELLUMTIDE_CHECK_TOOL_UNDER_TEST="$check_tool" -DVELLUMTIDE_TEST_WINDOWS_TOOL=ON \
  >"$native.configure.log" 2>&1 || {
  cat "$native.configure.log"
  exit 1
}
cmake --build "$native" -j "$jobs" >"$native.build.log" 2>&1 || {
  tail -50 "$native.build.log"
  exit 1
}
cd "$native"
ctest -L 'end_to_end|malformed|check' -E "$excluded" -j "$jobs" --output-on-failure --timeout 300
