#!/usr/bin/env bash
# The GNU make function of an installed Vellumtide, in a small Makefile project: a release is a
# target that make builds, a stale release is replaced, and a refused input fails the make run
# with the tool's reason.
# usage: make_project.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/project"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in share/vellumtide/vellumtide.mk bin/vellumtide-release share/doc/vellumtide/LICENSE; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done

project=$work/project
cp "$source/examples/app.hex" "$project/app.hex"
printf ':020000040000FA\r\n:0400C8000100000033\r\n:00000001FF\r\n' >"$project/reserved.hex"
# The recipe lines start with a tab.
sed 's/^> /\t/' >"$project/Makefile" <<EOF
include $prefix/share/vellumtide/vellumtide.mk

all: release/release.txt

release/release.txt: app.hex
> \$(call vellumtide_release,app.hex,32,cbad,app,release)
> @echo "released: \$\$(tr '\n' ' ' <\$@)"

rejected/release.txt: reserved.hex
> \$(call vellumtide_release,reserved.hex,0,bd,,rejected)
> @echo "after the rejected release"

mistyped/release.txt:
> \$(call vellumtide_release,ap.hex,0,bd,app,.)

here/release.txt: app.hex
> \$(call vellumtide_release,app.hex,0,bd,app,.)

define line_break


endef
blanks:
> \$(call vellumtide_release,app.hex,0,bd,fw  v2 ,rel  x )
line-break:
> \$(call vellumtide_release,app.hex,0,bd,a\$(line_break)b,broken)
tab:
> \$(call vellumtide_release,app.hex,0,bd,a	b,tabbed)
quotes:
> \$(call vellumtide_release,app.hex,0,bd,Bob's app,Bob's release)

over/release.txt: app.hex
> \$(call vellumtide_release,app.hex,0,bd,app,over,1027)

exact/release.txt: app.hex
> \$(call vellumtide_release,app.hex,0,bd,app,exact,0x404)

nameless/release.txt: .hex
> \$(call vellumtide_release,.hex,0,c,,nameless)

guard-v35:
> \$(call vellumtide_release,v35.hex,0,bd,app,guard,,,,,3.5,yes)
guard-wrong:
> \$(call vellumtide_release,app.hex,0,bd,app,guard,,,,,3.5,)
guard-older:
> \$(call vellumtide_release,app.hex,0,bd,app,guard,,,,,3.4,yes)
guard-allowed:
> \$(call vellumtide_release,app.hex,0,bd,app,guard,,,,,3.4,)
hyphen/release.txt: app.hex
> \$(call vellumtide_release,app.hex,0,cb,my-app,hyphen)
EOF

# The release folder is the project's own: its Makefile, sources and notes stay, and so do the
# files of the earlier release when the input is mistyped.
listing() { /usr/bin/python3 "$here/folder_listing.py" "$@"; }
mkdir -p "$project/release" "$project/src"
echo "int main;" >"$project/src/main.c"
echo "notes" >"$project/release/notes.md"
# An earlier release of app (212 bytes at actual size, a release the bootloader takes, its CRC in
# its name), and in the project's folder a file of the user's under a release name of app, which
# is no release and stays.
for folder in "$project/release" "$project"; do
  {
    printf '\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017'
    head -c 176 /dev/zero
    printf '\300\301\000\000\000\000\306\307\324\000\000\000\314\315\316\317\046\337\000\000'
  } >"$folder/app_00_00_V0.0_CRC11F9.bin"
done
touch "$project/app_01_02_V3.4_CRC1234.bin"
listing list "$project" >"$work/before.txt"
if make -C "$project" mistyped/release.txt >"$work/make-0.log" 2>&1; then
  fail "a mistyped input did not fail make"
fi
listing list "$project" | cmp -s - "$work/before.txt" || fail "a mistyped input changed the project"
make -C "$project" here/release.txt >"$work/make-here.log" 2>&1 ||
  fail "a release into the project's folder: $(cat "$work/make-here.log")"
listing list "$project" >"$work/after.txt"
listing compare "$work/before.txt" "$work/after.txt" app >"$work/changes.txt" ||
  fail "the release into the project's folder: $(cat "$work/changes.txt")"
[ ! -e "$project/app_00_00_V0.0_CRC11F9.bin" ] || fail "the earlier release in the project stayed"
[ -e "$project/app_01_02_V3.4_CRC1234.bin" ] || fail "an empty file under a release name went"
make -C "$project" >"$work/make-1.log" 2>"$work/make-1.err" ||
  fail "make: $(cat "$work/make-1.log" "$work/make-1.err")"
# The make run's output shows what OUT_SIZE asked for and ends the release with the line naming
# it; a complete release says nothing on the error stream.
grep -qxF "OUT_SIZE 32: at least 32 KiB; above 100 it is a block size, OUT_SIZE - 100 KiB" \
  "$work/make-1.log" || fail "make does not say what OUT_SIZE 32 asks for: $(cat "$work/make-1.log")"
grep -qxF "released app_01_02_V3.4_CRC96EE: app CRC 9EC2 (in the image), release CRC 96EE (in the names), 32,768 bytes, in release/" \
  "$work/make-1.log" || fail "make does not end the release with its line: $(cat "$work/make-1.log")"
[ ! -s "$work/make-1.err" ] || fail "a complete release wrote to the error stream: $(cat "$work/make-1.err")"
[ -f "$project/release/notes.md" ] || fail "the release removed a user's file"
[ ! -e "$project/release/app_00_00_V0.0_CRC11F9.bin" ] || fail "the earlier release stayed"
/usr/bin/python3 "$here/check_release.py" "$project/release" app_01_02_V3.4_CRC96EE.h \
  app_01_02_V3.4_CRC96EE.hex app_AP_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin >/dev/null
grep -q "^released: app_01_02_V3.4_CRC96EE.h " "$work/make-1.log" ||
  fail "the recipe after the release did not run: $(cat "$work/make-1.log")"
# The release is the target: up to date until its input changes.
make -C "$project" -q || fail "make -q: the release is out of date after it was made"

status=0
make -C "$project" rejected/release.txt >"$work/make-2.log" 2>"$work/make-2.err" || status=$?
[ "$status" -ne 0 ] || fail "a refused input did not fail make: $(cat "$work/make-2.log")"
# The tool's line in make's output, the reason and the advice on its error stream.
grep -q "must be 0 at 0xC8~0xCB" "$work/make-2.log" ||
  fail "make does not show the tool's reason: $(cat "$work/make-2.log")"
grep -qxF "vellumtide-release: the release of reserved.hex failed" "$work/make-2.err" ||
  fail "make's error stream does not say why: $(cat "$work/make-2.err")"
! grep -q "^vellumtide-release:" "$work/make-2.log" ||
  fail "a diagnostic in make's output: $(cat "$work/make-2.log")"
! grep -q "after the rejected release" "$work/make-2.log" ||
  fail "the recipe went on after the refused release"
[ ! -e "$project/rejected/release.txt" ] || fail "the refused release has a release.txt"
# DIR and NAME reach the release exactly as given, blanks and all; NAME is not the input's name.
make -C "$project" blanks >"$work/make-3.log" 2>&1 || fail "blanks: $(cat "$work/make-3.log")"
[ "$(cat "$project/rel  x /release.txt")" = "fw  v2 _01_02_V3.4_CRC11A6.hex
fw  v2 _01_02_V3.4_CRC11A6.bin" ] || fail "DIR or NAME changed on the way: $(ls "$project")"
[ ! -e "$project/rel x" ] && [ ! -e "$project/rel  x" ] || fail "blanks in DIR were collapsed"
# A quote in DIR or NAME is one of their characters, not the shell's.
make -C "$project" quotes >"$work/make-quotes.log" 2>&1 || fail "quotes: $(cat "$work/make-quotes.log")"
[ "$(cat "$project/Bob's release/release.txt")" = "Bob's app_01_02_V3.4_CRC11A6.hex
Bob's app_01_02_V3.4_CRC11A6.bin" ] || fail "a quote in DIR or NAME: $(ls "$project")"
# A line break cannot be passed on unchanged: make stops with the reason; a tab reaches the
# program, which refuses it.
for target_and_reason in "line-break|vellumtide_release: NAME holds a line break, which no command line can pass on unchanged" \
    "tab|vellumtide-release: NAME holds the control character 0x09 at position 2"; do
  target=${target_and_reason%%|*} reason=${target_and_reason#*|}
  status=0
  make -C "$project" "$target" >"$work/make-4.log" 2>&1 || status=$?
  [ "$status" -ne 0 ] && grep -qF "$reason" "$work/make-4.log" ||
    fail "make $target: $status: $(cat "$work/make-4.log")"
done
[ ! -e "$project/broken" ] && [ ! -e "$project/tabbed" ] || fail "a refused NAME made its folder"

# The slot, the sixth argument: app.hex at its actual size is 1,028 bytes. One byte over fails
# the recipe and changes nothing in the folder; exactly the slot releases.
mkdir -p "$project/over"
echo "mine" >"$project/over/notes.md"
listing list "$project/over" >"$work/over-before.txt"
if make -C "$project" over/release.txt >"$work/make-over.log" 2>&1; then
  fail "a release one byte over its slot did not fail make"
fi
grep -qF "out code size 1,028 bytes is more than the slot's 1,027 bytes" "$work/make-over.log" ||
  fail "make does not show the slot's refusal: $(cat "$work/make-over.log")"
listing list "$project/over" | cmp -s - "$work/over-before.txt" || fail "the refused release changed over/"
make -C "$project" exact/release.txt >"$work/make-exact.log" 2>&1 ||
  fail "a release of exactly its slot: $(cat "$work/make-exact.log")"
[ "$(cat "$project/exact/release.txt")" = "app_01_02_V3.4_CRC11A6.hex
app_01_02_V3.4_CRC11A6.bin" ] || fail "exact/release.txt: $(cat "$project/exact/release.txt")"

# An input named .hex leaves no NAME: refused, nothing made.
cp "$project/app.hex" "$project/.hex"
if make -C "$project" nameless/release.txt >"$work/make-nameless.log" 2>&1; then
  fail "an empty NAME did not fail make"
fi
grep -qF "NAME is empty" "$work/make-nameless.log" || fail "make-nameless: $(cat "$work/make-nameless.log")"
[ ! -e "$project/nameless" ] || fail "the nameless release made its folder"
# The version guard, the eighth and ninth arguments: v35.hex is app.hex with the version 3.5.
sed 's/^:1000C000CBF001020304A9CE0000000087ACD1F6FA/:1000C000CBF001020305A9CE0000000087ACD1F6F9/' \
  "$project/app.hex" >"$project/v35.hex"
cmp -s "$project/app.hex" "$project/v35.hex" && fail "v35.hex is app.hex"
make -C "$project" guard-v35 >"$work/make-guard.log" 2>&1 || fail "guard-v35: $(cat "$work/make-guard.log")"
listing list "$project/guard" >"$work/guard-before.txt"
for refused in "guard-wrong|vellumtide-release: the tag says V3.4 (0xC4 holds 3, 0xC5 holds 4), not the expected V3.5; nothing was changed" \
    "guard-older|vellumtide-release: replaces V3.5 with the older V3.4, which --require-newer refuses; nothing was changed"; do
  target=${refused%%|*} reason=${refused#*|}
  if make -C "$project" "$target" >"$work/make-guard.log" 2>&1; then
    fail "make $target did not fail"
  fi
  grep -qF "$reason" "$work/make-guard.log" || fail "make $target: $(cat "$work/make-guard.log")"
  listing list "$project/guard" | cmp -s - "$work/guard-before.txt" || fail "make $target changed guard/"
done
make -C "$project" guard-allowed >"$work/make-guard.log" 2>&1 || fail "guard-allowed: $(cat "$work/make-guard.log")"
grep -qF "vellumtide-release: replaces V3.5 with the older V3.4" "$work/make-guard.log" ||
  fail "guard-allowed said nothing: $(cat "$work/make-guard.log")"
# With a C header, a NAME that is no C identifier: refused, naming the character, nothing made.
if make -C "$project" hyphen/release.txt >"$work/make-hyphen.log" 2>"$work/make-hyphen.err"; then
  fail "a NAME that is no C identifier did not fail make"
fi
grep -qF "vellumtide-release: NAME 'my-app' gives the C header the array name 'my-app', which holds '-' at position 3: a C identifier holds only letters, digits and _; give a NAME that is a C identifier, or leave c out of TYPES" \
  "$work/make-hyphen.err" || fail "make-hyphen: $(cat "$work/make-hyphen.log" "$work/make-hyphen.err")"
[ ! -e "$project/hyphen" ] || fail "the refused release made its folder"
echo ok
