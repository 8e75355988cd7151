#!/usr/bin/env bash
# An application linked at 0x10000 with the cross compiler, released by vellumtide_add_release
# from the HEX file GNU objcopy makes of it: objcopy writes type-02 segment records for it, and
# the release's Intel HEX expansion must load at 0x10000 in objcopy, SRecord and Python's
# intelhex, with the bytes of the raw binary.
# usage: objcopy_segment_application.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
slot=0x10000

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cmake -S "$here/segment_project" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$source/examples/device/arm-none-eabi.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  fail "configure: $(cat "$work/configure.log")"
cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "build: $(cat "$work/build.log")"
# Where the release step is a target of its own, it is built too.
if cmake --build "$work/build" --target help 2>/dev/null | grep -q 'application-release'; then
  cmake --build "$work/build" --target application-release >>"$work/build.log" 2>&1 ||
    fail "release: $(cat "$work/build.log")"
fi

# The shape under test: objcopy places the application with a segment record, no type-04 line.
arm-none-eabi-objcopy -O ihex "$work/build/application.elf" "$work/objcopy.hex"
head -n 1 "$work/objcopy.hex" | tr -d '\r' | grep -qx ':020000021000EC' ||
  fail "objcopy's HEX file does not start with the segment record: $(head -n 2 "$work/objcopy.hex")"
! grep -q '^:......04' "$work/objcopy.hex" || fail "objcopy's HEX file has a type-04 record"

release=$work/build/release
/usr/bin/python3 "$here/check_release.py" "$release" >"$work/released.txt" ||
  fail "check_release.py: $(cat "$work/released.txt")"
hex=$(grep '\.hex$' "$work/released.txt") || fail "no expansion released: $(cat "$work/released.txt")"
bin=$(grep '\.bin$' "$work/released.txt") || fail "no binary released: $(cat "$work/released.txt")"
(cd "$release" && "$prefix/bin/vellumtide-check" "$hex" "$bin") >"$work/check.log" ||
  fail "vellumtide-check: $(cat "$work/check.log")"
head -c 17 "$release/$hex" | cmp -s - <(printf ':020000040001F9\r\n') ||
  fail "the expansion does not start with the type-04 record of 0x10000: $(head -n 1 "$release/$hex")"

# objcopy: the bytes of the binary, in one section at the slot.
objcopy -I ihex -O binary "$release/$hex" "$work/objcopy.bin"
cmp -s "$work/objcopy.bin" "$release/$bin" || fail "objcopy reads other bytes than the binary's"
objdump -h -b ihex "$release/$hex" >"$work/objdump.txt"
sections=$(grep -cE '^ +[0-9]+ ' "$work/objdump.txt")
[ "$sections" -eq 1 ] || fail "objdump sees $sections sections: $(cat "$work/objdump.txt")"
lma=$(awk '$1 ~ /^[0-9]+$/ { print $5 }' "$work/objdump.txt")
[ $((16#$lma)) -eq $((slot)) ] || fail "objcopy loads the expansion at 0x$lma"

# SRecord: the same bytes at the slot, in one range.
srec_cmp "$release/$hex" -Intel "$release/$bin" -Binary -offset $slot ||
  fail "srec_cmp: the expansion does not hold the binary at $slot"
srec_info "$release/$hex" -Intel >"$work/srec_info.txt"
size=$(stat -c %s "$release/$bin")
read -r first last < <(sed -n 's/^Data: *\([0-9A-F]*\) - \([0-9A-F]*\)$/\1 \2/p' "$work/srec_info.txt")
[ "$(grep -c '^Data:\| - ' "$work/srec_info.txt")" -eq 1 ] && [ $((16#$first)) -eq $((slot)) ] &&
  [ $((16#$last)) -eq $((slot + size - 1)) ] ||
  fail "srec_info: $(cat "$work/srec_info.txt"); one range from $slot for $size bytes expected"

# Python's intelhex, Debian's.
/usr/bin/python3 - "$release/$hex" "$release/$bin" $slot <<'PY' || fail "intelhex"
import sys
from intelhex import IntelHex
expansion, binary, slot = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
image = IntelHex(expansion)
raw = open(binary, "rb").read()
if image.minaddr() != slot or image.maxaddr() != slot + len(raw) - 1:
    sys.exit("intelhex range 0x%X..0x%X" % (image.minaddr(), image.maxaddr()))
if image.tobinstr() != raw:
    sys.exit("intelhex reads other bytes than the binary's")
PY
echo "ok: $hex $bin at $slot"
