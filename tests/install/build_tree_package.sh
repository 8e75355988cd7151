#!/usr/bin/env bash
# Vellumtide's build tree as a CMake package: vellumtide_add_release with every option and with
# none, on a ready-made HEX file, and the calls it must refuse at configure time.
# usage: build_tree_package.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
here=$(dirname "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }
python3=$(command -v python3 || echo /usr/bin/python3)
rm -rf "$work"
mkdir -p "$work"

configure() {
  cmake -S "$here/hex_project" -B "$1" -DVellumtide_DIR="$build" \
    -DAPP_HEX="$source/examples/app.hex" "${@:2}"
}
configure "$work/build" >"$work/configure.log" 2>&1 || fail "configure: $(cat "$work/configure.log")"
cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "build: $(cat "$work/build.log")"

"$python3" "$here/check_release.py" "$work/build/out/typical" \
  app_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin >/dev/null
# Each letter of TYPES alone releases its one file.
letter_a=app_AP_01_02_V3.4_CRC96EE.hex letter_b=app_01_02_V3.4_CRC96EE.hex
letter_c=app_01_02_V3.4_CRC96EE.h letter_d=app_01_02_V3.4_CRC96EE.bin
for letter in a b c d; do
  expected=letter_$letter
  "$python3" "$here/check_release.py" "$work/build/out/letter-$letter" "${!expected}" >/dev/null
done
# Out of the HEX file's name the tool makes none of its own: the base name is the target's.
# out_size 0 releases data, CRC and two bytes: 0x404 bytes.
"$python3" "$here/check_release.py" "$work/build/plain-release" >"$work/plain.txt"
names=$(tr '\n' ' ' <"$work/plain.txt")
[[ "$names" =~ ^plain_01_02_V3\.4_CRC[0-9A-F]{4}\.hex\ plain_01_02_V3\.4_CRC[0-9A-F]{4}\.bin\ $ ]] ||
  fail "the defaults released $names"
size=$(stat -c %s "$work/build/plain-release/$(sed -n 2p "$work/plain.txt")")
[ "$size" -eq 1028 ] || fail "SIZE 0 released $size bytes"

# The typical release is the one the tool makes when run by hand.
mkdir -p "$work/by-hand"
cp "$source/examples/app.hex" "$work/by-hand/"
status=0
(cd "$work/by-hand" && "$build/vellumtide" app 32 bd >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "vellumtide app 32 bd ended with $status"
for file in app_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin; do
  cmp "$work/by-hand/$file" "$work/build/out/typical/$file" || fail "$file differs"
done

# A changed HEX file releases again: here one whose reserved field is not zero, so the build fails.
printf ':020000040000FA\r\n:0400C8000100000033\r\n:00000001FF\r\n' >"$work/build/app.ihex"
if cmake --build "$work/build" >"$work/rebuild.log" 2>&1; then
  fail "a changed HEX file did not release again: $(cat "$work/rebuild.log")"
fi
grep -q "must be 0 at 0xC8~0xCB" "$work/rebuild.log" || fail "the rebuild: $(cat "$work/rebuild.log")"

declare -A reasons=(
  [types]="selects no release file"
  [size]="SIZE must be a decimal number"
  [name]="NAME '../app' holds a folder separator"
  [control]="NAME holds the control character 0x0A at position 4"
  [argument]="unknown arguments: SIZES"
  [empty_name]="NAME is empty"
  [slot_size]="SLOT_SIZE must be a size in bytes (32768, 0x8000 or 32K), not '32KiB'"
  [array_space]="NAME 'my app' gives the C header the array name 'my app', which holds ' ' at position 3: a C identifier holds only letters, digits and _; give a NAME that is a C identifier, or leave c out of TYPES"
  [array_hyphen]="NAME 'my-app' gives the C header the array name 'my-app', which holds '-' at position 3: a C identifier holds only letters, digits and _"
  [array_digit]="array name '9lives', which holds '9' at position 1: a C identifier cannot start with a digit"
  [array_keyword]="array name 'int', which is the C keyword int"
)
for misuse in "${!reasons[@]}"; do
  if configure "$work/misuse-$misuse" -DMISUSE="$misuse" >"$work/misuse-$misuse.log" 2>&1; then
    fail "vellumtide_add_release took the misuse '$misuse'"
  fi
  # CMake reflows the message over several lines.
  tr -s ' \n' ' ' <"$work/misuse-$misuse.log" | grep -q "${reasons[$misuse]}" ||
    fail "misuse '$misuse' did not say '${reasons[$misuse]}': $(cat "$work/misuse-$misuse.log")"
done
# SLOT_SIZE: the release at its actual size is 1,028 bytes. One byte over the slot fails the
# build and changes nothing in the folder; exactly the slot releases.
listing() { "$python3" "$here/folder_listing.py" "$@"; }
for slot in 1027 0x404 1K; do
  configure "$work/slot-$slot" -DSLOT="$slot" >"$work/slot-$slot.log" 2>&1 ||
    fail "configure with SLOT_SIZE $slot: $(cat "$work/slot-$slot.log")"
  mkdir -p "$work/slot-$slot/out/slot"
  echo "mine" >"$work/slot-$slot/out/slot/notes.md"
  listing list "$work/slot-$slot/out/slot" >"$work/slot-before.txt"
  if cmake --build "$work/slot-$slot" >"$work/slot-$slot-build.log" 2>&1; then
    [ "$slot" = 0x404 ] || fail "SLOT_SIZE $slot took a release of 1,028 bytes"
    "$python3" "$here/check_release.py" "$work/slot-$slot/out/slot" \
      app_01_02_V3.4_CRC11A6.hex app_01_02_V3.4_CRC11A6.bin >/dev/null
    grep -qF "slot usage     :  [####################] 100.0 %  (1,028 of 1,028 bytes; 0 left)" \
      "$work/slot-$slot-build.log" || fail "no usage line: $(cat "$work/slot-$slot-build.log")"
  else
    [ "$slot" != 0x404 ] || fail "SLOT_SIZE 0x404: $(cat "$work/slot-$slot-build.log")"
    grep -qF "more than the slot's $( [ "$slot" = 1K ] && echo 1,024 || echo 1,027) bytes" \
      "$work/slot-$slot-build.log" || fail "SLOT_SIZE $slot: $(cat "$work/slot-$slot-build.log")"
    listing list "$work/slot-$slot/out/slot" | cmp -s - "$work/slot-before.txt" ||
      fail "the release refused by SLOT_SIZE $slot changed its folder"
  fi
done
echo ok
