#!/usr/bin/env bash
# vellumtide-release end to end, in folders as users hand them over: a complete release is
# status 0 with the files and release.txt, byte for byte what vellumtide itself writes; of what
# the folder held, only earlier release files of the same NAME (by name and content) and
# release.txt may go, and each file kept under such a name is said; a missing or refused input,
# an input the release would replace, and a dry run change nothing; every failure is status 1
# with the tool's lines; arguments reach the release word for word. The commands may be an
# emulator and a .exe; under Wine (PLATFORM windows) the folders and names are non-ASCII too, and
# the Unix links planted under stale names, which Wine opens as their targets, are kept as links
# all the same.
# usage: folder_release.sh "VELLUMTIDE_RELEASE" "VELLUMTIDE" SOURCE_DIR WORK_DIR PLATFORM "CHECK"
set -euo pipefail
release_program=$1 tool=$2 source=$3 work=$4 platform=$5 checker=$6
here=$(cd "$(dirname "$0")" && pwd)
listing() { /usr/bin/python3 "$here/folder_listing.py" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# What an earlier run cut short may have left immutable.
[ ! -d "$work" ] || chattr -R -i "$work" >/dev/null 2>&1 || true
rm -rf "$work"
mkdir -p "$work/in dir"
cd "$work"
cp "$source/examples/app.hex" "in dir/app.hex"
# A reserved field at 0xC8 that is not zero: the tool refuses it.
printf ':020000040000FA\r\n:0400C8000100000033\r\n:00000001FF\r\n' >"in dir/reserved.hex"

# Runs vellumtide-release with "$@"; its console (standard output) goes to console.txt, its
# diagnostics (standard error) to errors.txt, its status to $status. A complete release says
# nothing on standard error; a failure says why there, and only there.
release() {
  status=0
  # shellcheck disable=SC2086
  $release_program "$@" >console.txt 2>errors.txt || status=$?
  if [ "$status" -eq 0 ]; then
    [ ! -s errors.txt ] || fail "standard error of $*: $(cat errors.txt)"
  else
    [ -s errors.txt ] || fail "$* failed with nothing on standard error: $(cat console.txt)"
    ! grep -q '^vellumtide-release: ' console.txt ||
      fail "a diagnostic of $* on standard output: $(cat console.txt)"
  fi
}
# The reason is the tool's line (standard output) or the wrapper's diagnostic (standard error).
expect_failure() {
  local reason=$1
  shift
  release "$@"
  [ "$status" -eq 1 ] || fail "$* ended with $status, not 1: $(cat console.txt errors.txt)"
  grep -qF -- "$reason" console.txt errors.txt ||
    fail "$* did not say '$reason': $(cat console.txt errors.txt)"
}
# The release in folder $1 is named in its release.txt as $2 (one name a line).
expect_manifest() {
  [ "$(cat "$1/release.txt")" = "$2" ] || fail "$1/release.txt: $(cat "$1/release.txt"), expected $2"
}

# A folder as a user hands it over: a repository, notes, subfolders, another product's release,
# a backup of an earlier release file, an Intel HEX expansion of a product named NAME_AP, files
# of the user's under release names of NAME, and an earlier release of NAME (made by the tool
# from another input) with its release.txt. Also a link to a folder elsewhere and links under
# release names of NAME, pointing at a file elsewhere.
user_folder() {
  local folder=$1 name=$2
  mkdir -p "$folder/.git/objects/ab" "$folder/sub/deeper" "$work/elsewhere"
  echo "[core]" >"$folder/.git/config"
  echo "blob" >"$folder/.git/objects/ab/cdef"
  echo "notes" >"$folder/notes.md"
  echo "deep" >"$folder/sub/deeper/$name""_01_02_V3.4_CRC1234.bin"
  echo "other" >"$folder/other_01_02_V3.4_CRC1234.bin"
  echo "backup" >"$folder/$name""_01_02_V3.4_CRC1234.bin.bak"
  printf '\r\n:00000001FF\r\n' >"$folder/$name""_AP_01_02_V3.4_CRC5555.hex"
  mkdir -p "$folder/$name""_01_02_V3.4_CRC7777.hex"
  mkfifo "$folder/$name""_01_02_V3.4_CRC4444.bin"
  echo "old binary" >"$folder/$name""_01_02_V3.4_CRC1234.bin"
  printf '00\r\n' >"$folder/$name""_AP_01_02_V3.4_CRC1234.hex"
  earlier_release "$name"
  cp "$work/earlier-$name/$name$earlier_tag.bin" "$work/earlier-$name/${name}_AP$earlier_tag.hex" \
    "$folder/"
  # What a killed run of this and of an earlier version leaves.
  echo "partial" >"$folder/.$name~Ab3xYz09.tmp"
  echo "partial" >"$folder/.$name""_01_02_V3.4_CRC1234.bin.tmp-4711"
  echo "$name""_01_02_V3.4_CRC1234.bin" >"$folder/release.txt"
  echo "keep" >"$work/elsewhere/file.txt"
  ln -sfn "$work/elsewhere" "$folder/link-to-elsewhere"
  ln -sfn "$work/elsewhere/file.txt" "$folder/$name""_01_02_V3.4_CRC9999.h"
}
# The earlier release of NAME $1, made by the tool from another input (data through 0xCF with a
# zero reserved field: a release the bootloader takes), in $work/earlier-NAME.
earlier_tag=_00_00_V0.0_CRC11F9
earlier_release() {
  [ -d "$work/earlier-$1" ] && return
  mkdir -p "$work/earlier-$1"
  printf '%s\r\n' ':020000040000FA' ':10000000000102030405060708090A0B0C0D0E0F78' \
    ':1000C000C0C100000000C6C700000000CCCDCECFEC' ':00000001FF' >"$work/earlier-$1/e.hex"
  local made=0
  (cd "$work/earlier-$1" && $tool e 0 cbad "$1" >/dev/null) || made=$?
  [ "$made" -eq 1 ] || fail "the earlier release of $1 ended with $made"
}
# What stands in the folder, and elsewhere, before a run.
snapshot() { listing list "$1" >"$work/before.txt"; listing list "$work/elsewhere" >"$work/elsewhere.txt"; }
# After a run: nothing but release files of NAME $2 and release.txt changed in folder $1, and
# nothing elsewhere.
expect_only_releases_changed() {
  listing list "$1" >"$work/after.txt"
  listing compare "$work/before.txt" "$work/after.txt" "$2" >"$work/changes.txt" ||
    fail "$1 after the release of $2: $(cat "$work/changes.txt")"
  listing list "$work/elsewhere" | cmp -s - "$work/elsewhere.txt" || fail "a file elsewhere changed"
}
expect_unchanged() {
  listing list "$1" | cmp -s - "$work/before.txt" || fail "$1 changed: $(listing list "$1")"
}

if [ "$platform" = windows ]; then
  out='Jürgen/固件 out' name='固件 app'
else
  out='out dir' name='fw v2 & $(x) %PATH%;y'
fi
tag=_01_02_V3.4_CRC96EE
# No C header of this NAME: its array name would be no C identifier, which vellumtide-release
# refuses with TYPES c (the header is released under NAMEs that are one, below and in the
# end-to-end tests).
types=bad
files="$name$tag.hex
${name}_AP$tag.hex
$name$tag.bin"

# The tool itself, by hand, for the bytes to compare with.
mkdir by-hand
cp "in dir/app.hex" by-hand/
tool_status=0
(cd by-hand && $tool app 32 $types "$name" >/dev/null) || tool_status=$?
[ "$tool_status" -eq 1 ] || fail "vellumtide by hand ended with $tool_status"

# A complete release into a user's folder; names a shell would split or expand reach the
# release as they are.
user_folder "$out" "$name"
snapshot "$out"
release --output-directory "$out" "in dir/app.hex" 32 $types "$name"
[ "$status" -eq 0 ] || fail "the release ended with $status: $(cat console.txt)"
expect_manifest "$out" "$files"
expect_only_releases_changed "$out" "$name"
while IFS= read -r file; do
  cmp "$out/$file" "by-hand/$file" || fail "$file differs from the tool's own"
  grep -qxF "$out/$file" console.txt || fail "the console does not name $out/$file"
  grep -qxF "create file: $out/$file  success!"$'\r' console.txt ||
    fail "the console does not report $out/$file as the tool does: $(cat console.txt)"
done <<<"$files"
# vellumtide-check takes the release by the same names.
mapfile -t released <"$out/release.txt"
checked=0
(cd "$out" && $checker "${released[@]}" >"$work/check.txt" 2>&1) || checked=$?
[ "$checked" -eq 0 ] && [ "$(grep -c ': ok (' "$work/check.txt")" -eq 3 ] ||
  fail "vellumtide-check on the release in $out: $(cat "$work/check.txt")"
for stale in "$name$earlier_tag.bin" "${name}_AP$earlier_tag.hex" \
    ".$name~Ab3xYz09.tmp" ".$name""_01_02_V3.4_CRC1234.bin.tmp-4711"; do
  [ ! -e "$out/$stale" ] || fail "the earlier file $stale is still there"
  grep -qxF "remove file: $out/$stale  success!"$'\r' console.txt ||
    fail "the removal of $stale is not on the console: $(cat console.txt)"
done
# What stays under release names of NAME is said, with the reason; a Unix link is a link, under
# Wine too (where the program opens its target, whose path is not the link's).
link_reason="a symbolic link, not a regular file"
for kept_and_reason in "$name""_01_02_V3.4_CRC1234.bin|not a release file of $name: " \
    "${name}_AP_01_02_V3.4_CRC1234.hex|not a release file of $name: " \
    "${name}_AP_01_02_V3.4_CRC5555.hex|not a release file of $name: an Intel HEX expansion of the base name ${name}_AP" \
    "$name""_01_02_V3.4_CRC7777.hex|a folder, not a regular file" \
    "$name""_01_02_V3.4_CRC4444.bin|not a regular file" \
    "$name""_01_02_V3.4_CRC9999.h|$link_reason"; do
  kept=${kept_and_reason%%|*} reason=${kept_and_reason#*|}
  grep -qF "keep file: $out/$kept  ($reason" console.txt ||
    fail "keeping $kept is not on the console as '$reason': $(cat console.txt)"
done
[ "$(cat "$work/elsewhere/file.txt")" = keep ] || fail "the target of a link under a stale name changed"
# vellumtide-check calls the FIFO BAD at once, and the folder too.
checked=0
(cd "$out" && $checker "$name""_01_02_V3.4_CRC4444.bin" "$name""_01_02_V3.4_CRC7777.hex" >"$work/check.txt" 2>&1) ||
  checked=$?
[ "$checked" -eq 1 ] && [ "$(cat "$work/check.txt")" = "$name""_01_02_V3.4_CRC4444.bin: BAD: not a regular file
$name""_01_02_V3.4_CRC7777.hex: BAD: not a regular file" ] ||
  fail "vellumtide-check on a FIFO and a folder: $checked: $(cat "$work/check.txt")"

# The same release again changes nothing at all.
snapshot "$out"
release --output-directory "$out" "in dir/app.hex" 32 $types "$name"
[ "$status" -eq 0 ] || fail "the release again ended with $status: $(cat console.txt)"
listing list "$out" | cmp -s - "$work/before.txt" || fail "the same release again changed $out"

# A missing or refused input, a size that does not fit: nothing in the folder changes, the
# earlier release.txt included, and no folder is made.
for input_and_reason in "in dir/missing.hex|open file: " "in dir/reserved.hex|must be 0 at 0xC8~0xCB"; do
  input=${input_and_reason%%|*} reason=${input_and_reason#*|}
  snapshot "$out"
  expect_failure "$reason" --output-directory "$out" "$input" 0 bd "$name"
  grep -qF "vellumtide-release: the release of $input failed" errors.txt ||
    fail "the failure of $input is not said: $(cat errors.txt)"
  grep -q "^-----" console.txt && fail "the failure repeats the tool's banner: $(cat console.txt)"
  expect_unchanged "$out"
  expect_failure "$reason" --output-directory "new folder/deeper" "$input" 0 bd
  [ ! -e "new folder" ] || fail "a failed release made its folder"
done
snapshot "$out"
expect_failure "out_size 65 asks for 66,560 bytes" --output-directory "$out" "in dir/app.hex" 65 bd "$name"
expect_unchanged "$out"

# The defaults: NAME is the input's name, DIR is NAME-release in the current folder, made anew.
release "in dir/app.hex" 0 bd
[ "$status" -eq 0 ] || fail "the release with defaults ended with $status: $(cat console.txt)"
expect_manifest app-release "app_01_02_V3.4_CRC11A6.hex
app_01_02_V3.4_CRC11A6.bin"

# A folder that does not exist yet is made with its parents.
release --output-directory "made/on the/way" "in dir/app.hex" 0 d app
[ "$status" -eq 0 ] && [ -f "made/on the/way/app_01_02_V3.4_CRC11A6.bin" ] ||
  fail "a missing folder: $status: $(cat console.txt)"

# The current folder, and the folder of the programs themselves.
mkdir -p here && cp "in dir/app.hex" here/
user_folder here app
snapshot here
(cd here && status=0 && $release_program --output-directory . app.hex 0 bd >../console.txt 2>&1) ||
  fail "a release into the current folder: $(cat console.txt)"
expect_only_releases_changed here app
expect_manifest here "app_01_02_V3.4_CRC11A6.hex
app_01_02_V3.4_CRC11A6.bin"
mkdir programs
for program in $release_program $tool; do
  [ -f "$program" ] && cp "$program" programs/
done
own_release_program=${release_program/$(dirname "${release_program##* }")/$work/programs}
snapshot programs
status=0
$own_release_program --output-directory programs "in dir/app.hex" 0 bd app >console.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a release into the programs' folder: $(cat console.txt)"
expect_only_releases_changed programs app

# Quotes, spaces and backslashes in one argument: TYPES selects b and d; NAME stays NAME.
release --output-directory quoted "in dir/app.hex" 0 'b" x\" d\\' q
[ "$status" -eq 0 ] || fail "the release with quotes in TYPES ended with $status: $(cat console.txt)"
expect_manifest quoted "q_01_02_V3.4_CRC11A6.hex
q_01_02_V3.4_CRC11A6.bin"

# A plain file where the folder should be is refused and stays as it is.
echo "a file" >plain-file
expect_failure "exists and is not a folder" --output-directory plain-file "in dir/app.hex" 0 bd
[ "$(cat plain-file)" = "a file" ] || fail "the plain file given as the folder changed"

# NAME is a file name: with a folder in it, the release could land outside DIR.
expect_failure "holds a folder separator" --output-directory "$out" "in dir/app.hex" 0 bd ../x
[ ! -e x_01_02_V3.4_CRC11A6.bin ] || fail "a NAME with ../ wrote outside the folder"

if [ "$platform" = native ]; then
  # A link to a folder is that folder; the link stays a link.
  mkdir -p linked-target
  ln -s linked-target linked
  release --output-directory linked/ "in dir/app.hex" 0 d app
  [ "$status" -eq 0 ] && [ -L linked ] && [ -f linked-target/app_01_02_V3.4_CRC11A6.bin ] ||
    fail "a link to a folder: $status: $(cat console.txt)"

  # A folder others can write to, with links planted at the names a release writes and at the
  # temporary names earlier versions used: nothing outside changes, and every release name ends
  # up a regular file of the tool's.
  mkdir -p shared && chmod 1777 shared
  echo "secret" >"$work/elsewhere/victim"
  # A link as release.txt is no list the step wrote: the run is refused and nothing changes.
  ln -s "$work/elsewhere/victim" shared/release.txt
  snapshot shared
  expect_failure "shared/release.txt is not a list of release files (a symbolic link, not a regular file), so it is kept and no release is made" \
    --output-directory shared "in dir/app.hex" 0 bd app
  expect_unchanged shared
  rm shared/release.txt
  for file in app_01_02_V3.4_CRC11A6.hex app_01_02_V3.4_CRC11A6.bin; do
    ln -s "$work/elsewhere/victim" "shared/$file"
    for pid in $(seq $(($$ - 5)) $(($$ + 200))); do
      ln -s "$work/elsewhere/victim" "shared/.$file.tmp-$pid"
    done
  done
  ln -s "$work/elsewhere/victim" "shared/.app~AAAAAAAA.tmp"
  snapshot shared
  release --output-directory shared "in dir/app.hex" 0 bd app
  [ "$status" -eq 0 ] || fail "the release into the shared folder: $(cat console.txt)"
  [ "$(cat "$work/elsewhere/victim")" = secret ] || fail "a planted link was written through"
  for file in app_01_02_V3.4_CRC11A6.hex app_01_02_V3.4_CRC11A6.bin release.txt; do
    [ -f "shared/$file" ] && [ ! -L "shared/$file" ] || fail "shared/$file is not the tool's file"
  done
  # The old temporary names are links, and are kept. The console lists the first names in
  # order and counts the rest, so which of them it shows depends on the process numbers.
  grep -qE "^keep file: shared/\.app_01_02_V3\.4_CRC11A6\.(bin|hex)\.tmp-[0-9]+  \(a symbolic link, not a regular file\)" console.txt ||
    fail "a link under an old temporary name is not said to be kept: $(cat console.txt)"
  for file in app_01_02_V3.4_CRC11A6.hex app_01_02_V3.4_CRC11A6.bin; do
    for pid in $(seq $(($$ - 5)) $(($$ + 200))); do
      [ "$(readlink "shared/.$file.tmp-$pid")" = "$work/elsewhere/victim" ] ||
        fail "the link shared/.$file.tmp-$pid did not stay"
    done
  done
  cmp shared/app_01_02_V3.4_CRC11A6.bin app-release/app_01_02_V3.4_CRC11A6.bin ||
    fail "the release in the shared folder differs"
fi

if [ "$platform" = native ]; then
  # Run from a folder that is gone: a failure like any other, no abort.
  mkdir gone
  status=0
  (cd gone && rmdir ../gone && $release_program --output-directory out app.hex 0 bd >../console.txt 2>&1) ||
    status=$?
  [ "$status" -eq 1 ] || fail "a run from a removed folder ended with $status: $(cat console.txt)"
fi

# An input the release would replace or remove, as release.txt or under a stale release name
# of NAME: refused before anything changes.
mkdir -p guarded
earlier_release app
cp "$work/earlier-app/app$earlier_tag.bin" guarded/
cp "in dir/app.hex" guarded/release.txt
cp "in dir/app.hex" "guarded/app_01_02_V3.4_CRC1234.hex"
for input in release.txt app_01_02_V3.4_CRC1234.hex; do
  snapshot guarded
  expect_failure "the input guarded/$input is guarded/$input, which this release would replace or remove; nothing was changed" \
    --output-directory guarded "guarded/$input" 0 bd app
  expect_unchanged guarded
done

# A dry run says what the run would write, keep and remove, ends as the run would, and changes
# nothing; the real run then does just that.
rm guarded/release.txt
snapshot guarded
release --dry-run --output-directory guarded "in dir/app.hex" 0 bd app
[ "$status" -eq 0 ] || fail "the dry run ended with $status: $(cat console.txt)"
expect_unchanged guarded
grep -E '^would (create|remove|keep) file: ' console.txt | sed 's/^would //' >dry.txt
release --output-directory guarded "in dir/app.hex" 0 bd app
[ "$status" -eq 0 ] || fail "the run after the dry run ended with $status: $(cat console.txt)"
grep -E '^(create|remove|keep) file: ' console.txt | sed 's/  success!\r$/\r/' >real.txt
echo "create file: guarded/release.json"$'\r' >>real.txt
echo "create file: guarded/release.txt"$'\r' >>real.txt
grep -v '^$' dry.txt | cmp -s - real.txt || fail "the dry run said $(cat dry.txt), the run did $(cat real.txt)"

grep -qF "keep file: guarded/app_01_02_V3.4_CRC1234.hex  (not a release file of app: " real.txt ||
  fail "the copy of the input under a release name is not kept: $(cat real.txt)"

# A release.txt that is a link to a user's notes: natively a link, under Wine a plain file that
# holds notes; either way no list of release files, so the run is refused and the notes stay.
mkdir -p linked-list
echo "my notes" >"$work/elsewhere/notes.txt"
ln -s "$work/elsewhere/notes.txt" linked-list/release.txt
snapshot linked-list
expect_failure "linked-list/release.txt is not a list of release files (" \
  --output-directory=linked-list "in dir/app.hex" 0 bd app
expect_unchanged linked-list
[ "$(cat "$work/elsewhere/notes.txt")" = "my notes" ] || fail "the notes behind release.txt changed"
# --output-directory=DIR is DIR, as one argument.
rm linked-list/release.txt
release --output-directory=linked-list "in dir/app.hex" 0 bd app
[ "$status" -eq 0 ] && expect_manifest linked-list "app_01_02_V3.4_CRC11A6.hex
app_01_02_V3.4_CRC11A6.bin" || fail "--output-directory=DIR: $status: $(cat console.txt)"

# A stale release file that cannot be removed is a failure line and status 1: natively an
# immutable file (where the file system has the flag), under Wine a read-only one.
mkdir -p stuck
cp "$work/earlier-app/app$earlier_tag.bin" stuck/
stuck_file=stuck/app$earlier_tag.bin
if [ "$platform" = windows ]; then chmod 444 "$stuck_file"; stuck=yes
else
  # An immutable file would fail every later run of this test in the build tree: it is cleared
  # however the script ends.
  trap 'chattr -i "$work/$stuck_file" 2>/dev/null || true' EXIT
  if chattr +i "$stuck_file" 2>/dev/null; then stuck=yes
  else stuck=no; echo "no immutable files here: the unremovable stale file is left out"
  fi
fi
if [ "$stuck" = yes ]; then
  release --dry-run --output-directory stuck "in dir/app.hex" 0 bd app
  [ "$status" -eq 1 ] || fail "the dry run over an unremovable file ended with $status: $(cat console.txt)"
  expect_failure "vellumtide-release: an earlier release's file could not be removed" \
    --output-directory stuck "in dir/app.hex" 0 bd app
  grep -qxF "remove file: $stuck_file  fail!"$'\r' console.txt || fail "no failure line: $(cat console.txt)"
  [ -f "$stuck_file" ] && [ ! -e stuck/release.txt ] || fail "the unremovable file: $(ls stuck)"
  [ "$platform" = windows ] || chattr -i "$stuck_file"
fi

# A dry run ends with the status of the run, folder case by folder case, and changes nothing.
mkdir -p parity/folder/app_01_02_V3.4_CRC11A6.bin parity/readonly
echo "a file" >parity/file
ln -sfn "$work/nothing" parity/dangling
echo "other bytes" >parity/readonly/app_01_02_V3.4_CRC11A6.bin
chmod 444 parity/readonly/app_01_02_V3.4_CRC11A6.bin
# Under Wine a Unix link to nothing is no entry at all, yet a folder cannot be made under its
# name: no dry run can see that there, so that case is native only.
parity_cases="parity/folder parity/file/rel parity/readonly parity/new"
[ "$platform" = windows ] || parity_cases+=" parity/dangling"
for folder in $parity_cases; do
  listing list parity >"$work/parity-before.txt"
  release --dry-run --output-directory "$folder" "in dir/app.hex" 0 bd app
  dry=$status
  listing list parity | cmp -s - "$work/parity-before.txt" || fail "the dry run into $folder changed something"
  release --output-directory "$folder" "in dir/app.hex" 0 bd app
  [ "$dry" -eq "$status" ] || fail "into $folder the dry run ended with $dry, the run with $status: $(cat console.txt)"
done

# A NAME holding a control character is refused with the reason, before anything is read.
expect_failure "vellumtide-release: NAME holds the control character 0x0A at position 4; a release name is one line of text" \
  --output-directory newline "in dir/app.hex" 0 bd $'app\nx'
[ ! -e newline ] || fail "a refused NAME made its folder"

# The bootloader's rules, before anything in DIR changes: data that ends before 0xCC is refused,
# and so is a release larger than --slot-size (app.hex at its actual size is 1,028 bytes), by one
# byte or grown past it; exactly the slot releases, with the usage line after the size lines.
printf ':020000040000FA\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n' >"in dir/small.hex"
snapshot "$out"
expect_failure "vellumtide-release: data ends at 0x0010, before 0xCC: app size 0x0014 is below 0xD0, the smallest the bootloader takes (VELLUMTIDE_APP_BAD_SIZE); lay the image out to hold its tag bytes at 0xC2..0xC5 and a zero reserved field at 0xC8..0xCB (see docs/firmware-layout.md)" \
  --output-directory "$out" "in dir/small.hex" 0 bd "$name"
expect_unchanged "$out"
for size in 1027 0x403 --slot-size=1027; do
  if [ "$size" = --slot-size=1027 ]; then set -- "$size"; else set -- --slot-size "$size"; fi
  expect_failure "vellumtide-release: out code size 1,028 bytes is more than the slot's 1,027 bytes: the application has outgrown its slot" \
    "$@" --output-directory "$out" "in dir/app.hex" 0 bd "$name"
  expect_unchanged "$out"
done
expect_failure "vellumtide-release: out code size 32,768 bytes is more than the slot's 16,384 bytes: OUT_SIZE grows the release past the slot" \
  --slot-size 16K --output-directory "$out" "in dir/app.hex" 32 bd "$name"
expect_unchanged "$out"
expect_failure "vellumtide-release: --slot-size takes a size in bytes from 1 to 4,294,967,295 (32768, 0x8000 or 32K), not '16KiB'" \
  --slot-size 16KiB --output-directory "$out" "in dir/app.hex" 0 bd "$name"
for size in 1028 0x404; do
  release --slot-size "$size" --output-directory slot "in dir/app.hex" 0 bd app
  [ "$status" -eq 0 ] || fail "a release of exactly the slot ended with $status: $(cat console.txt)"
  [ "$(grep -A2 '^out code size' console.txt)" = "out code size  :  1,028  [ 1.004K]"$'\r\n\n'"slot usage     :  [####################] 100.0 %  (1,028 of 1,028 bytes; 0 left)" ] ||
    fail "no usage line after the size lines: $(cat console.txt)"
done
release --output-directory slot "in dir/app.hex" 32 bd app
grep -qxF "slot usage     :  [                    ]   1.6 %  (1,024 of 65,532 bytes; 64,508 left)" console.txt ||
  fail "no usage line of the window: $(cat console.txt)"

# A refusal adds one line after the tool's: what was found and what to do.
mkdir -p "in dir/folder.hex"
printf 'S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\nS9030000FC\r\n' >"in dir/srec.hex"
: >"in dir/empty.hex"
printf '\000\001\002\377\376\375' >"in dir/binary.hex"
echo 'int start(void) { return 0; }' | arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -x c -c -o "in dir/app.elf" - ||
  fail "arm-none-eabi-gcc could not make the ELF file"
/usr/bin/python3 - "in dir/big.hex" <<'PYTHON'
import sys
def record(address, data, kind=0):
    fields = [len(data), address >> 8, address & 0xFF, kind] + list(data)
    return ':' + ''.join('%02X' % b for b in fields) + '%02X' % (-sum(fields) & 0xFF) + '\r\n'
with open(sys.argv[1], 'w', newline='') as out:
    out.write(record(0, [0, 0], 4) + record(0xFFF0, [1] * 16) + ':00000001FF\r\n')
PYTHON
while IFS='|' read -r input line; do
  expect_failure "$line" --output-directory "$out" "$input" 0 bd "$name"
  [ "$(tail -n 2 errors.txt)" = "vellumtide-release: the release of $input failed"$'\n'"vellumtide-release: $line" ] ||
    fail "the added line of $input is not the last: $(cat errors.txt)"
  expect_unchanged "$out"
done <<'REFUSALS'
in dir/missing.hex|in dir/missing.hex cannot be opened: no such file
in dir/folder.hex|in dir/folder.hex is a folder: give the Intel HEX file itself
in dir/reserved.hex|in dir/reserved.hex holds 01 00 00 00 at 0xC8..0xCB, where the length stamp goes: reserve 0xC8..0xCB as zero in the link (see docs/firmware-layout.md)
in dir/app.elf|in dir/app.elf is an ELF file, not Intel HEX text: give the .hex that objcopy -O ihex makes of it, or let vellumtide_add_release make it
in dir/srec.hex|in dir/srec.hex holds Motorola S-records, not Intel HEX: give the .hex that objcopy -I srec -O ihex makes of it, or have the build write Intel HEX
in dir/empty.hex|in dir/empty.hex is an empty file: give the Intel HEX file the build makes
in dir/binary.hex|in dir/binary.hex holds binary data, not Intel HEX text: give the Intel HEX file the build makes (objcopy -O ihex turns an ELF file into one)
in dir/big.hex|data reaches 0xFFFF, at the top of the window, where the CRC word must follow the image: its 16 bytes would fit, but the image runs from 0x0000 to its highest byte and must end by 0xFFFC; place nothing above it (interrupt vectors at the top of memory cannot be part of a release; see docs/firmware-layout.md)
REFUSALS

# An empty NAME would name the files by their tag alone, and leave the C header's array nameless.
expect_failure "vellumtide-release: NAME is empty: the files would be named by their tag alone and the C header's array would have no name; give a NAME" \
  --output-directory "$out" "in dir/app.hex" 0 c ""
cp "in dir/app.hex" "in dir/.hex"
expect_failure "NAME is empty" --output-directory "$out" "in dir/.hex" 0 c
expect_unchanged "$out"

# --factory: the factory file beside the release, listed in release.txt, the bootloader's bytes
# and the released bytes at their addresses, CR LF line ends; a bootloader inside the release
# changes nothing.
factory_out="$work/factory $name"
printf ':020000040000FA\r\n:04800000A1B2C3D492\r\n:040000050000800176\r\n:00000001FF\r\n' \
  >"in dir/boot.hex"
printf ':020000040000FA\r\n:0103FF0055A8\r\n:00000001FF\r\n' >"in dir/inside.hex"
release --output-directory "$factory_out" --factory "in dir/boot.hex" "in dir/app.hex" 0 bd "$name"
[ "$status" -eq 0 ] || fail "--factory ended with $status: $(cat console.txt)"
mapfile -t factory_files <"$factory_out/release.txt"
[ "${#factory_files[@]}" -eq 3 ] && [[ ${factory_files[2]} == *.factory.hex ]] ||
  fail "release.txt lists ${factory_files[*]}"
/usr/bin/python3 - "$factory_out" "${factory_files[1]}" "${factory_files[2]}" <<'PYTHON' ||
import sys
folder, binary, factory = sys.argv[1:]
data = open(f"{folder}/{binary}", "rb").read()
def record(address, kind, payload):
    body = bytes([len(payload), address >> 8 & 0xFF, address & 0xFF, kind]) + payload
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\r\n"
expected = record(0, 4, b"\0\0")
for at in range(0, len(data), 16):
    expected += record(at, 0, data[at:at + 16])
expected += record(0x8000, 0, bytes.fromhex("A1B2C3D4")) + record(0, 5, bytes.fromhex("00008001"))
expected += ":00000001FF\r\n"
sys.exit(open(f"{folder}/{factory}", "rb").read() != expected.encode())
PYTHON
  fail "the factory file is not the bootloader and the release at their addresses"
grep -qF "start record   :  type 05 (0x00008001) from in dir/boot.hex line 3" console.txt ||
  fail "no start record line: $(cat console.txt)"
checked=0
(cd "$factory_out" && $checker release.txt >"$work/check.txt" 2>&1) || checked=$?
[ "$checked" -eq 0 ] || fail "the checker on the factory release: $(cat "$work/check.txt")"
listing list "$factory_out" >"$work/before.txt"
expect_failure "the bootloader in dir/inside.hex puts 1 byte inside the release 0x00000000..0x00000403, the first at 0x000003FF (in dir/inside.hex line 2)" \
  --output-directory "$factory_out" --factory "in dir/inside.hex" "in dir/app.hex" 0 bd "$name"
expect_unchanged "$factory_out"

release --version
[ "$status" -eq 0 ] && [ "$(cat console.txt)" = "vellumtide-release 1.8" ] ||
  fail "--version ended with $status: $(cat console.txt)"

# Usage errors, before anything is read or written.
expect_failure "INPUT.hex, OUT_SIZE and TYPES are needed" "in dir/app.hex" 0
expect_failure "usage: vellumtide-release" "in dir/app.hex"
expect_failure "TYPES 'x' selects no release file" "in dir/app.hex" 0 x
expect_failure "OUT_SIZE must be a decimal number" "in dir/app.hex" 3k bd
expect_failure "does not end in .hex, so NAME must be given" "in dir/nothing" 0 bd
# The tool's habit, the input without .hex: named when the .hex is beside it, with NAME or not.
for args in "0 bd" "0 bd app"; do
  # shellcheck disable=SC2086
  expect_failure "vellumtide-release: there is no in dir/app, but in dir/app.hex is beside it: give the input's whole name, in dir/app.hex (vellumtide adds .hex to its input's name, vellumtide-release does not)" \
    "in dir/app" $args
done
expect_failure "vellumtide-release: NAME 'app.hex' ends in .hex, which would stand inside every release file's name (app.hex_TAG.bin); give NAME without it: 'app'" \
  "in dir/app.hex" 0 bd app.hex
expect_failure "vellumtide-release: NAME 'my app' gives the C header the array name 'my app', which holds ' ' at position 3: a C identifier holds only letters, digits and _; give a NAME that is a C identifier, or leave c out of TYPES" \
  "in dir/app.hex" 0 cb "my app"
# .HEX in any case is the extension: NAME is the name before it.
cp "in dir/app.hex" "in dir/UP.HEX"
release "in dir/UP.HEX" 0 d
[ "$status" -eq 0 ] && [ "$(cat UP-release/release.txt)" = "UP_01_02_V3.4_CRC11A6.bin" ] ||
  fail "UP.HEX: $status: $(cat console.txt errors.txt)"
expect_failure "unknown option --output" --output "$out" "in dir/app.hex" 0 bd

release --help
[ "$status" -eq 0 ] && grep -q "^usage: vellumtide-release" console.txt ||
  fail "--help ended with $status: $(cat console.txt)"

# The lock's name, .vellumtide-release.lock, held by a user's file, a link to a file elsewhere and
# a folder. On POSIX the lock is the folder's own and the name is a user's file like any other;
# on Windows the run ends with a line and status 1, and neither the entry nor what it points to
# changes.
for kind in file link folder; do
  locked="lock-$kind"
  rm -rf "$locked" && mkdir -p "$locked" "$work/elsewhere"
  echo "my lock notes" >"$work/elsewhere/lock-target.txt"
  case $kind in
    file) echo "my lock notes" >"$locked/.vellumtide-release.lock" ;;
    link) ln -s "$work/elsewhere/lock-target.txt" "$locked/.vellumtide-release.lock" ;;
    folder) mkdir "$locked/.vellumtide-release.lock" ;;
  esac
  snapshot "$locked"
  if [ "$platform" = windows ]; then
    expect_failure "vellumtide-release: cannot lock the output directory $locked: .vellumtide-release.lock in it is left as it is: " \
      --output-directory "$locked" "in dir/app.hex" 0 bd app
    expect_unchanged "$locked"
  else
    release --output-directory "$locked" "in dir/app.hex" 0 bd app
    [ "$status" -eq 0 ] || fail "the lock name as a $kind: $status: $(cat console.txt)"
    [ -e "$locked/.vellumtide-release.lock" ] || fail "the $kind under the lock name is gone"
  fi
  [ "$(cat "$work/elsewhere/lock-target.txt")" = "my lock notes" ] || fail "the file behind the lock name changed"
done

# Links under a temporary file's name and under a stale release name, pointing at an archive
# copy of that stale release elsewhere: both are kept, and so are their targets (under Wine too,
# which shows the program the targets and not the links).
rm -rf linked && mkdir -p linked "$work/archive"
cp "$work/earlier-app/app$earlier_tag.bin" "$work/archive/"
echo "partial, the user's" >"$work/archive/partial.txt"
ln -s "$work/archive/app$earlier_tag.bin" "linked/app$earlier_tag.bin"
ln -s "$work/archive/partial.txt" "linked/.app~Zz9Zz9Zz.tmp"
listing list "$work/archive" >"$work/archive.txt"
release --output-directory linked "in dir/app.hex" 0 bd app
[ "$status" -eq 0 ] || fail "links under release names: $status: $(cat console.txt)"
listing list "$work/archive" | cmp -s - "$work/archive.txt" || fail "a link's target was changed or removed"
for link in "app$earlier_tag.bin" ".app~Zz9Zz9Zz.tmp"; do
  [ -L "linked/$link" ] || fail "the link $link is gone"
  grep -qxF "keep file: linked/$link  (a symbolic link, not a regular file)"$'\r' console.txt ||
    fail "no line keeps the link $link: $(cat console.txt)"
done

# Two runs at once into one folder, a few rounds: one waits for the other, both end with status
# 0, and the folder holds the release and its release.txt.
mkdir -p together
for round in 1 2 3 4 5 6; do
  $release_program --output-directory together "in dir/app.hex" 0 bd app >together-1.txt 2>&1 &
  first=$!
  $release_program --output-directory together "in dir/app.hex" 0 bd app >together-2.txt 2>&1 &
  second=$!
  wait $first || fail "round $round, the first of two runs at once: $(cat together-1.txt)"
  wait $second || fail "round $round, the second of two runs at once: $(cat together-2.txt)"
  expect_manifest together "app_01_02_V3.4_CRC11A6.hex
app_01_02_V3.4_CRC11A6.bin"
  rm together/*
done
echo ok
