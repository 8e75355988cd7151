#!/usr/bin/env bash
# --window through the build functions of an install: vellumtide_add_release(... WINDOW) and the
# make function's WINDOW argument release the application window of a PIC18 file with
# configuration words at 0x300000, the same files and lines as vellumtide-release --window run
# by hand, and show the line of what was left out in the build's output; a WINDOW that names no
# window stops the configure; without WINDOW the file fails the build with the line that names
# --window. The man page's samples of these lines are what the program prints for this file.
# usage: window_project.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/project"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cd "$work"

project=$work/project
# The application: data through 0xCF with a zero reserved field, a release the bootloader takes.
app_record=':D0000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262'\
'728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D4E4F5051525'\
'35455565758595A5B5C5D5E5F606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7'\
'F808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9FA0A1A2A3A4A5A6A7A8A9AAA'\
'BACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBFC0C1C2C3C4C5C6C700000000CCCDCECF3E'
printf '%s\r\n' ':020000040000FA' "$app_record" \
  ':020000040030CA' ':08000000E0E1E2E3E4E5E6E7DC' ':06000800E8E9EAEBECED73' ':00000001FF' \
  >"$project/pic18.hex"
left_out='left out       :  0x00300000..0x0030000D  (14 bytes, window 0x0030, input lines 4..5)'
advice='vellumtide-release: the input holds data in window 0x0000 (0x00000000..0x000000CF, 208 bytes) and window 0x0030 (0x00300000..0x0030000D, 14 bytes); to release one window, name it with --window'
# A CMake build is told the function's keyword.
cmake_advice='vellumtide-release: the input holds data in window 0x0000 (0x00000000..0x000000CF, 208 bytes) and window 0x0030 (0x00300000..0x0030000D, 14 bytes); to release one window, name it with WINDOW (WINDOW 0x0000 keeps the most data'

# By hand, for the files and lines to compare with.
"$prefix/bin/vellumtide-release" --output-directory by-hand --window 0x0000 \
  "$project/pic18.hex" 0 cbad app >by-hand.log || fail "by hand: $(cat by-hand.log)"
grep -qxF "$left_out" by-hand.log || fail "by hand, no line of what was left out: $(cat by-hand.log)"
"$prefix/bin/vellumtide-release" --output-directory refused "$project/pic18.hex" 0 bd app \
  >refused-out.log 2>refused.log || true
# The advice is a diagnostic: on standard error, the tool's refusal on standard output.
grep -qF "$advice" refused.log || fail "no advice after the refusal: $(cat refused.log)"
grep -qF "ERROR:  input file $project/pic18.hex line 4: data in a second 64 KiB window" \
  refused-out.log || fail "the tool's refusal is not on standard output: $(cat refused-out.log)"
# The page's lines, with groff's escaped hyphens read as hyphens.
sed 's/\\-/-/g' "$source/docs/vellumtide-release.1" >page.txt
for line in "$left_out" "$(tail -n 1 refused.log)"; do
  grep -qxF "$line" page.txt || fail "vellumtide-release.1 does not show the line: $line"
done

# The same folder as by hand, file for file.
same_release() {
  [ "$(ls "$1")" = "$(ls by-hand)" ] || fail "$1 holds $(ls "$1"), not $(ls by-hand)"
  for file in by-hand/*; do
    cmp "$file" "$1/${file#by-hand/}" || fail "$1/${file#by-hand/} is not the release by hand"
  done
}

cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(window_release NONE)
find_package(Vellumtide 1.8 CONFIG REQUIRED)
add_custom_target(firmware ALL)
if(WINDOW_CASE STREQUAL "none")
  vellumtide_add_release(firmware HEX pic18.hex TYPES cbad NAME app OUTPUT_DIRECTORY out)
else()
  vellumtide_add_release(firmware HEX pic18.hex TYPES cbad NAME app OUTPUT_DIRECTORY out
                         WINDOW ${WINDOW_CASE})
endif()
CMAKE
cmake -S "$project" -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" -DWINDOW_CASE=0x0000 \
  >cmake.log 2>&1 || fail "configure: $(cat cmake.log)"
cmake --build cmake-build >cmake-build.log 2>&1 || fail "build: $(cat cmake-build.log)"
grep -qxF "$left_out" cmake-build.log || fail "the build does not show what was left out: $(cat cmake-build.log)"
same_release cmake-build/out
# A window without 0x, as the program takes it.
cmake -S "$project" -B cmake-bare -DCMAKE_PREFIX_PATH="$prefix" -DWINDOW_CASE=0000 \
  >cmake-bare.log 2>&1 || fail "configure WINDOW 0000: $(cat cmake-bare.log)"
cmake --build cmake-bare >cmake-bare-build.log 2>&1 || fail "WINDOW 0000: $(cat cmake-bare-build.log)"
same_release cmake-bare/out

for bad in 0x00300000 10000; do
  if cmake -S "$project" -B "cmake-bad-$bad" -DCMAKE_PREFIX_PATH="$prefix" -DWINDOW_CASE=$bad \
      >"cmake-bad-$bad.log" 2>&1; then
    fail "WINDOW $bad did not stop the configure"
  fi
  grep -qF "WINDOW takes a window as a type-04 record names it" "cmake-bad-$bad.log" ||
    fail "WINDOW $bad: $(cat "cmake-bad-$bad.log")"
done
cmake -S "$project" -B cmake-none -DCMAKE_PREFIX_PATH="$prefix" -DWINDOW_CASE=none \
  >cmake-none.log 2>&1 || fail "configure without WINDOW: $(cat cmake-none.log)"
if cmake --build cmake-none >cmake-none-build.log 2>&1; then
  fail "a file of two windows released without WINDOW"
fi
grep -qF "$cmake_advice" cmake-none-build.log || fail "without WINDOW: $(cat cmake-none-build.log)"
[ ! -e cmake-none/out ] || fail "the refused release made its folder"

# The make function: WINDOW is its seventh argument.
sed 's/^> /\t/' >"$project/Makefile" <<MAKE
include $prefix/share/vellumtide/vellumtide.mk

all: release/release.txt

release/release.txt: pic18.hex
> \$(call vellumtide_release,pic18.hex,0,cbad,app,release,,0x0000)

refused/release.txt: pic18.hex
> \$(call vellumtide_release,pic18.hex,0,cbad,app,refused)
MAKE
make -C "$project" >make.log 2>&1 || fail "make: $(cat make.log)"
grep -qxF "$left_out" make.log || fail "make does not show what was left out: $(cat make.log)"
same_release "$project/release"
if make -C "$project" refused/release.txt >make-refused.log 2>&1; then
  fail "make released a file of two windows without WINDOW"
fi
grep -qF "$advice" make-refused.log || fail "make without WINDOW: $(cat make-refused.log)"
echo ok
