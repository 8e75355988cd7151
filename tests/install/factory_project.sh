#!/usr/bin/env bash
# The factory file through an install: vellumtide-release --factory by hand, vellumtide_add_release
# (FACTORY, FACTORY_BIN, FILL) and the make function (BOOT.hex and FILL, its eighth and ninth
# arguments) make the same folder of a PIC18-shaped input, the application at 0 and its
# configuration words at 0x300000 released with --window 0x0000; the factory file's bytes and
# start address are Python intelhex's merge of the bootloader, the release and those words, and
# its binary is intelhex's of the same with the gaps filled. A bootloader inside the release
# fails the build and the recipe, leaving the folder as it was; a changed bootloader releases
# again.
# usage: factory_project.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/project"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cd "$work"
project=$work/project

# The application (0x000..0x2FF, a zero reserved field), its configuration words at 0x300000;
# the bootloader at 0x7C00 with one configuration word of the same value and a start record.
/usr/bin/python3 - "$project" <<'PY'
import sys
from intelhex import IntelHex
project = sys.argv[1]
app = IntelHex()
for address in range(0x300):
    app[address] = (address * 3 + 1) & 0xFF
for address in range(0xC8, 0xCC):
    app[address] = 0
for offset, value in enumerate([0x00, 0x1E, 0x0E, 0x88, 0x81, 0x00, 0x0F, 0xC0]):
    app[0x300000 + offset] = value
app.write_hex_file(f"{project}/pic18.hex")
boot = IntelHex()
for address in range(0x7C00, 0x8000):
    boot[address] = (address * 7) & 0xFF
boot[0x300003] = 0x88
boot.start_addr = {"EIP": 0x7C01}
boot.write_hex_file(f"{project}/boot.hex")
inside = IntelHex()
inside[0x2FF] = 0x55
inside.write_hex_file(f"{project}/inside.hex")
PY

release() { "$prefix/bin/vellumtide-release" "$@"; }
release --output-directory by-hand --window 0x0000 --factory "$project/boot.hex" --factory-bin \
  --fill 0x00 "$project/pic18.hex" 1 bd app >by-hand.log || fail "by hand: $(cat by-hand.log)"
grep -qF "factory part   :  0x00007C00..0x00007FFF  (1,024 bytes, bootloader $project/boot.hex" \
  by-hand.log || fail "no line of the bootloader part: $(cat by-hand.log)"
grep -qF "start record   :  type 05 (0x00007C01) from $project/boot.hex" by-hand.log ||
  fail "no start record line: $(cat by-hand.log)"
grep -q "^factory check  :  by-hand/app_.*\.factory\.hex read back: ok (application at 0x00000000, 1,024 bytes" \
  by-hand.log || fail "no read-back verdict: $(cat by-hand.log)"
mapfile -t listed <by-hand/release.txt
[ "${#listed[@]}" -eq 4 ] && [[ ${listed[2]} == *.factory.hex ]] && [[ ${listed[3]} == *.factory.bin ]] ||
  fail "release.txt lists ${listed[*]}"
"$prefix/bin/vellumtide-check" by-hand/release.txt >check.log || fail "check: $(cat check.log)"

# The independent merge: intelhex, which refuses any overlap here but the configuration word
# both files set to the same value.
/usr/bin/python3 - by-hand "${listed[0]}" "${listed[2]}" "${listed[3]}" "$project" <<'PY'
import sys
from intelhex import IntelHex
folder, expansion, factory, factory_bin, project = sys.argv[1:]
boot = IntelHex(f"{project}/boot.hex")
released = IntelHex(f"{folder}/{expansion}")
words = IntelHex(f"{project}/pic18.hex")[0x300000:0x300008]
merged = IntelHex()
merged.merge(boot, overlap="error")
merged.merge(released, overlap="error")
merged.merge(words, overlap="replace")
merged.start_addr = boot.start_addr
made = IntelHex(f"{folder}/{factory}")
if made.todict() != merged.todict():
    sys.exit("the factory file is not intelhex's merge of the bootloader, the release and the words")
if made.start_addr != {"EIP": 0x7C01}:
    sys.exit(f"the factory file's start address is {made.start_addr}")
merged.padding = 0x00
if open(f"{folder}/{factory_bin}", "rb").read() != merged.tobinstr():
    sys.exit("the factory binary is not intelhex's binary of the merge, gaps filled with 0x00")
text = open(f"{folder}/{factory}", "rb").read()
if text.count(b"\r\n") != text.count(b"\n") or not text.endswith(b":00000001FF\r\n"):
    sys.exit("the factory file's lines do not end in CR LF")
PY

same_release() {
  [ "$(ls "$1")" = "$(ls by-hand)" ] || fail "$1 holds $(ls "$1"), not $(ls by-hand)"
  for file in by-hand/*; do
    cmp "$file" "$1/${file#by-hand/}" || fail "$1/${file#by-hand/} is not the release by hand"
  done
}
listing() { /usr/bin/python3 "$here/folder_listing.py" "$@"; }

cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(factory_release NONE)
find_package(Vellumtide 1.8 CONFIG REQUIRED)
add_custom_target(firmware ALL)
vellumtide_add_release(firmware HEX pic18.hex SIZE 1 TYPES bd NAME app OUTPUT_DIRECTORY out
                       WINDOW 0x0000 FACTORY ${BOOT} FACTORY_BIN FILL 0x00)
CMAKE
cmake -S "$project" -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" -DBOOT=boot.hex \
  >cmake.log 2>&1 || fail "configure: $(cat cmake.log)"
cmake --build cmake-build >cmake-build.log 2>&1 || fail "build: $(cat cmake-build.log)"
same_release cmake-build/out
# A changed bootloader releases again.
cp "$project/boot.hex" boot.saved
/usr/bin/python3 -c "
from intelhex import IntelHex
boot = IntelHex('$project/boot.hex')
boot[0x7BFF] = 0x42
boot.write_hex_file('$project/boot.hex')"
cmake --build cmake-build >cmake-rebuild.log 2>&1 || fail "rebuild: $(cat cmake-rebuild.log)"
grep -qF "factory part   :  0x00007BFF..0x00007FFF  (1,025 bytes" cmake-rebuild.log ||
  fail "a changed bootloader did not release again: $(cat cmake-rebuild.log)"
# A bootloader byte inside the release fails the build, before the folder changes.
cmake -S "$project" -B cmake-build -DBOOT=inside.hex >cmake-inside.log 2>&1 ||
  fail "configure: $(cat cmake-inside.log)"
listing list cmake-build/out >inside-before.txt
if cmake --build cmake-build >cmake-inside-build.log 2>&1; then
  fail "a bootloader inside the release did not fail the build"
fi
grep -qF "puts 1 byte inside the release 0x00000000..0x000003FF, the first at 0x000002FF" \
  cmake-inside-build.log || fail "the build does not say why: $(cat cmake-inside-build.log)"
listing list cmake-build/out | cmp -s - inside-before.txt || fail "the refused release changed out/"
for bad in "FACTORY_BIN" "FACTORY boot.hex FACTORY_BIN FILL 0x100"; do
  sed "s/WINDOW 0x0000 .*/WINDOW 0x0000 $bad)/" "$project/CMakeLists.txt" >"$work/bad.txt"
  mkdir -p "bad-project"
  cp "$work/bad.txt" bad-project/CMakeLists.txt
  cp "$project/pic18.hex" "$project/boot.hex" bad-project/
  if cmake -S bad-project -B "cmake-bad" -DCMAKE_PREFIX_PATH="$prefix" >cmake-bad.log 2>&1; then
    fail "$bad did not stop the configure"
  fi
  grep -qE "FACTORY_BIN needs FACTORY|FILL takes a byte" cmake-bad.log || fail "$bad: $(cat cmake-bad.log)"
  rm -rf cmake-bad
done

# The make function: BOOT.hex the eighth argument, FILL the ninth.
sed 's/^> /\t/' >"$project/Makefile" <<MAKE
include $prefix/share/vellumtide/vellumtide.mk

all: release/release.txt

release/release.txt: pic18.hex boot.hex
> \$(call vellumtide_release,pic18.hex,1,bd,app,release,,0x0000,boot.hex,0x00)

inside/release.txt: pic18.hex inside.hex
> \$(call vellumtide_release,pic18.hex,1,bd,app,inside,,0x0000,inside.hex)
MAKE
cp boot.saved "$project/boot.hex"
make -C "$project" >make.log 2>&1 || fail "make: $(cat make.log)"
same_release "$project/release"
mkdir -p "$project/inside"
echo mine >"$project/inside/notes.md"
if make -C "$project" inside/release.txt >make-inside.log 2>&1; then
  fail "make released with a bootloader inside the release"
fi
grep -qF "puts 1 byte inside the release" make-inside.log || fail "make: $(cat make-inside.log)"
[ "$(ls "$project/inside")" = "notes.md" ] || fail "the refused release changed inside/"
echo ok
