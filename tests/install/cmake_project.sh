#!/usr/bin/env bash
# Installs Vellumtide into a temporary prefix and builds examples/cmake-project against it, as a
# firmware team would: the release appears after the build, a source change replaces it, a
# firmware whose reserved length field is not zero fails the build and keeps its ELF, clean
# removes only what the release step wrote, and release folders that hold the user's own files
# (the project's docs/ folder with its repository, the folder the firmware is linked into) keep
# them. A cross build for a 32-bit part finds the installed package too.
# usage: cmake_project.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
listing() { /usr/bin/python3 "$here/folder_listing.py" "$@"; }
python3=$(command -v python3 || echo /usr/bin/python3)

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in bin/vellumtide share/man/man1/vellumtide.1.gz \
    lib/cmake/Vellumtide/VellumtideConfig.cmake \
    lib/cmake/Vellumtide/VellumtideConfigVersion.cmake \
    lib/cmake/Vellumtide/VellumtideTargets.cmake \
    lib/cmake/Vellumtide/vellumtide_release.cmake bin/vellumtide-release; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
if [ -f "$build/check/vellumtide-check" ] || [ -f "$build/vellumtide-check" ]; then
  for file in bin/vellumtide-check share/man/man1/vellumtide-check.1.gz; do
    [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
  done
fi
# The installed, compressed pages render without a warning too.
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings -l $page: $warnings"
done

# A cross build for a 32-bit part finds the host tool with NO_CMAKE_FIND_ROOT_PATH (the version
# file is architecture independent), and does not find it without.
cross_configure() {
  cmake -S "$here/hex_project" -B "$work/cross-$1" -DCROSS="$1" -DCMAKE_PREFIX_PATH="$prefix" \
    -DAPP_HEX="$source/examples/app.hex" >"$work/cross-$1.log" 2>&1
}
cross_configure host || fail "cross build with NO_CMAKE_FIND_ROOT_PATH: $(cat "$work/cross-host.log")"
cmake --build "$work/cross-host" >"$work/cross-host-build.log" 2>&1 ||
  fail "cross build: $(cat "$work/cross-host-build.log")"
"$python3" "$here/check_release.py" "$work/cross-host/out/typical" \
  app_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin >/dev/null
if cross_configure sysroot; then
  fail "a search confined to the sysroot found the host's Vellumtide"
fi

# The version guard: EXPECT_VERSION and REQUIRE_NEWER fail the build before the folder changes.
# v35.hex is the example with the version bytes 3.5.
"$python3" - "$source/examples/app.hex" "$work/v35.hex" <<'PY'
import sys
lines = open(sys.argv[1], newline="").read().split("\r\n")
out = []
for line in lines:
    if line.startswith(":") and line[7:9] == "00":
        count, address = int(line[1:3], 16), int(line[3:7], 16)
        data = bytearray.fromhex(line[9:9 + 2 * count])
        if address <= 0xC5 < address + count:
            data[0xC5 - address] = 5
            body = bytes([count, address >> 8, address & 0xFF, 0]) + bytes(data)
            line = ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)
    out.append(line)
open(sys.argv[2], "w", newline="").write("\r\n".join(out))
PY
guard_build() {  # name, input, expected version, REQUIRE_NEWER
  # A copy made now: newer than the folder's release.txt, so the build releases it.
  cp "$2" "$work/guard-$1.hex"
  cmake -S "$here/hex_project" -B "$work/guard-$1" -DCMAKE_PREFIX_PATH="$prefix" \
    -DAPP_HEX="$work/guard-$1.hex" \
    -DEXPECT="$3" -DNEWER="$4" -DGUARD_DIR="$work/guard" >"$work/guard-$1.log" 2>&1 &&
    cmake --build "$work/guard-$1" >>"$work/guard-$1.log" 2>&1
}
guard_build v35 "$work/v35.hex" 3.5 OFF || fail "the V3.5 release: $(cat "$work/guard-v35.log")"
grep -q "V3.5" "$work/guard/release.txt" || fail "no V3.5 release: $(cat "$work/guard/release.txt")"
listing list "$work/guard" >"$work/guard-before.txt"
for refused in "wrong|$source/examples/app.hex|3.5|OFF|vellumtide-release: the tag says V3.4 (0xC4 holds 3, 0xC5 holds 4), not the expected V3.5; nothing was changed" \
    "older|$source/examples/app.hex|3.4|ON|vellumtide-release: replaces V3.5 with the older V3.4, which --require-newer refuses; nothing was changed"; do
  IFS='|' read -r name input version newer reason <<<"$refused"
  if guard_build "$name" "$input" "$version" "$newer"; then
    fail "the $name release did not fail the build"
  fi
  grep -qF "$reason" "$work/guard-$name.log" || fail "the $name release: $(cat "$work/guard-$name.log")"
  listing list "$work/guard" | cmp -s - "$work/guard-before.txt" || fail "the $name release changed the folder"
done
guard_build allowed "$source/examples/app.hex" 3.4 OFF || fail "the older release: $(cat "$work/guard-allowed.log")"
grep -qF "vellumtide-release: replaces V3.5 with the older V3.4" "$work/guard-allowed.log" ||
  fail "the older release said nothing: $(cat "$work/guard-allowed.log")"
guard_build again "$source/examples/app.hex" 3.4 ON || fail "the same release again: $(cat "$work/guard-again.log")"
if cmake -S "$here/hex_project" -B "$work/guard-misuse" -DCMAKE_PREFIX_PATH="$prefix" \
    -DAPP_HEX="$source/examples/app.hex" -DMISUSE=expect_version >"$work/guard-misuse.log" 2>&1; then
  fail "EXPECT_VERSION v3.4 did not stop the configure"
fi
grep -qF "EXPECT_VERSION takes MAJOR.MINOR" "$work/guard-misuse.log" ||
  fail "EXPECT_VERSION v3.4: $(cat "$work/guard-misuse.log")"

# The README's CMake lines, copied from it word for word, in a project cross-compiled with the
# usual kind of toolchain file (examples/device's: the four CMAKE_FIND_ROOT_PATH_MODE_* set,
# packages from the sysroot only), at the examples' lowest CMake version.
readme_find=$(grep -o 'find_package(Vellumtide[^)]*)' "$source/README.md" | head -n 1)
readme_release=$(grep -o 'vellumtide_add_release(firmware[^)]*)' "$source/README.md" | head -n 1)
[ -n "$readme_find" ] && [ -n "$readme_release" ] || fail "the README has no CMake line"
toolchain=$source/examples/device/arm-none-eabi.cmake
for mode in PROGRAM LIBRARY INCLUDE PACKAGE; do
  grep -q "^set(CMAKE_FIND_ROOT_PATH_MODE_$mode " "$toolchain" || fail "$toolchain does not set $mode"
done
minimum=$(grep -o 'cmake_minimum_required(VERSION [0-9.]*)' "$source/examples/cmake-project/CMakeLists.txt")
readme=$work/readme-cross
mkdir -p "$readme"
cp "$source/examples/device/application.c" "$source/examples/device/application.ld" \
  "$source/examples/device/semihosting.h" "$readme/"
printf '%s\n' "$minimum" "project(readme_cross LANGUAGES C)" \
  'set(CMAKE_FIND_ROOT_PATH ${CMAKE_BINARY_DIR}/sysroot)' "$readme_find" \
  "add_executable(firmware application.c)" \
  'target_link_options(firmware PRIVATE -T${CMAKE_CURRENT_SOURCE_DIR}/application.ld)' \
  "$readme_release" >"$readme/CMakeLists.txt"
cmake -S "$readme" -B "$readme/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/readme-cross.log" 2>&1 ||
  fail "the README's CMake lines in a cross build: $(cat "$work/readme-cross.log")"
cmake --build "$readme/build" >"$work/readme-cross-build.log" 2>&1 ||
  fail "the README's cross build: $(cat "$work/readme-cross-build.log")"
[ "$(wc -l <"$readme/build/firmware-release/release.txt")" -eq 2 ] ||
  fail "the README's release: $(cat "$readme/build/firmware-release/release.txt")"

# A copy of the example, so that the test can change its source.
project=$work/project
cp -R "$source/examples/cmake-project" "$project"
cmake -S "$project" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
grep -qx "Vellumtide_DIR:PATH=$prefix/lib/cmake/Vellumtide" "$work/build/CMakeCache.txt" ||
  fail "the example did not find the installed package: $(grep Vellumtide_DIR "$work/build/CMakeCache.txt")"

release=$work/build/release
check_release() {
  "$python3" "$here/check_release.py" "$release" >"$work/released.txt"
  [ "$(wc -l <"$work/released.txt")" -eq 4 ] || fail "TYPES cbad gave $(cat "$work/released.txt")"
  if [ -x "$prefix/bin/vellumtide-check" ]; then
    (cd "$release" && xargs -d '\n' "$prefix/bin/vellumtide-check" <release.txt) >"$work/check.log" ||
      fail "vellumtide-check: $(cat "$work/check.log")"
  fi
}

cmake --build "$work/build" >"$work/build-1.log" 2>"$work/build-1.err" ||
  fail "first build: $(cat "$work/build-1.log" "$work/build-1.err")"
check_release
first=$(cat "$work/released.txt")
# The build's output shows what SIZE asked for and ends the release with the line naming it; a
# complete release says nothing on the error stream.
grep -qxF "OUT_SIZE 1: at least 1 KiB; above 100 it is a block size, OUT_SIZE - 100 KiB" \
  "$work/build-1.log" || fail "the build does not say what SIZE 1 asks for: $(cat "$work/build-1.log")"
header=$(head -n 1 "$release/release.txt")
crc=${header##*_CRC} crc=${crc%.h}
grep -qE "^released app_01_02_V3\.4_CRC$crc: app CRC [0-9A-F]{4} \(in the image\), release CRC $crc \(in the names\), 1,024 bytes, in $release/\$" \
  "$work/build-1.log" || fail "the build does not end with the release's line: $(cat "$work/build-1.log")"
! grep -q "vellumtide-release" "$work/build-1.err" || fail "a complete release wrote to the error stream: $(cat "$work/build-1.err")"

# New code, same version: new CRC, so new names; nothing of the first release may stay.
sed -i 's/build 1"/build 2"/' "$project/firmware.cc"
cmake --build "$work/build" >"$work/build-2.log" 2>&1 || fail "second build: $(cat "$work/build-2.log")"
check_release
second=$(cat "$work/released.txt")
[ "$first" != "$second" ] || fail "a source change left the release names as they were"
while read -r name; do
  [ ! -e "$release/$name" ] || fail "$name of the first build lingers beside the second release"
done <<<"$first"

# The ELF only changes when it is linked anew: the release step runs again only then.
cmake --build "$work/build" >"$work/build-2b.log" 2>&1 || fail "an idle build: $(cat "$work/build-2b.log")"
grep -q "Vellumtide release of firmware" "$work/build-2b.log" &&
  fail "an up-to-date build ran the release again: $(cat "$work/build-2b.log")"

# A firmware that already holds a value in the reserved field: vellumtide refuses it, and the
# build has to fail instead of taking the tool's status for a result; the firmware just linked
# stays for the developer to debug, and the last complete release stays as it was.
sed -i 's/{}, {0x01, 0x02}, {3, 4}, {}, 0}/{}, {0x01, 0x02}, {3, 4}, {}, 0x1234}/' "$project/firmware.cc"
grep -q 0x1234 "$project/firmware.cc" || fail "could not break the example's reserved field"
listing list "$release" >"$work/before-refusal.txt"
if cmake --build "$work/build" >"$work/build-3.log" 2>"$work/build-3.err"; then
  fail "a release with a non-zero reserved field did not fail the build"
fi
# The tool's line in the build's output, the reason and the advice on its error stream.
grep -q "must be 0 at 0xC8~0xCB" "$work/build-3.log" ||
  fail "the failed build does not show the tool's reason: $(cat "$work/build-3.log")"
grep -q "^vellumtide-release: the release of .* failed$" "$work/build-3.err" ||
  fail "the failed build's error stream does not say why: $(cat "$work/build-3.err")"
! grep -q "^vellumtide-release:" "$work/build-3.log" ||
  fail "a diagnostic in the build's output: $(cat "$work/build-3.log")"
[ -f "$work/build/firmware" ] || fail "the refused release took the firmware with it"
listing list "$release" | cmp -s - "$work/before-refusal.txt" ||
  fail "the refused release changed the release folder: $(ls -A "$release")"
# ... and the next build tries the release again.
if cmake --build "$work/build" >"$work/build-4.log" 2>&1; then
  fail "the second build after the refusal passed"
fi

# clean removes what the release step wrote, and nothing that the user's folder held.
sed -i 's/{}, {0x01, 0x02}, {3, 4}, {}, 0x1234}/{}, {0x01, 0x02}, {3, 4}, {}, 0}/' "$project/firmware.cc"
cmake --build "$work/build" >"$work/build-5.log" 2>&1 || fail "build after the fix: $(cat "$work/build-5.log")"
echo "mine" >"$release/notes.txt"
cmake --build "$work/build" --target clean >"$work/clean.log" 2>&1 || fail "clean: $(cat "$work/clean.log")"
[ -d "$release" ] && [ -f "$release/notes.txt" ] || fail "clean removed the release folder or a user's file"
[ ! -e "$release/release.txt" ] || fail "clean left release.txt"

# Release folders that hold the user's own files: the project's docs/ (with a repository in it)
# and the folder the firmware itself is linked into. Each build, with make and with ninja, may
# change nothing there but release files of the NAME and release.txt.
mkdir -p "$project/docs/.git/refs" "$project/docs/guide"
echo "# Notes" >"$project/docs/README.md"
echo "ref" >"$project/docs/.git/refs/main"
echo "guide" >"$project/docs/guide/start.md"
echo "other" >"$project/docs/other_01_02_V3.4_CRC1234.bin"
echo "old" >"$project/docs/app_01_02_V3.4_CRC1234.bin"
# An earlier release of app: 212 bytes at actual size, a release the bootloader takes, its CRC in
# its name.
{
  printf '\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017'
  head -c 176 /dev/zero
  printf '\300\301\000\000\000\000\306\307\324\000\000\000\314\315\316\317\046\337\000\000'
} >"$project/docs/app_00_00_V0.0_CRC11F9.bin"
echo "backup" >"$project/docs/app_01_02_V3.4_CRC1234.bin.bak"
generators=("Unix Makefiles")
command -v ninja >/dev/null && generators+=(Ninja)
for generator in "${generators[@]}"; do
  for folder in '${CMAKE_SOURCE_DIR}/docs' '${CMAKE_CURRENT_BINARY_DIR}'; do
    users=$work/users-${generator// /}
    rm -rf "$users"
    cp -R "$project" "$users"
    sed -i "s|OUTPUT_DIRECTORY .*)|OUTPUT_DIRECTORY $folder)|" "$users/CMakeLists.txt"
    cmake -S "$users" -B "$users/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
      >"$work/users.log" 2>&1 || fail "configure with $folder: $(cat "$work/users.log")"
    cmake --build "$users/build" >"$work/users.log" 2>&1 || fail "build into $folder: $(cat "$work/users.log")"
    target=$users/docs
    [ "$folder" = '${CMAKE_SOURCE_DIR}/docs' ] || target=$users/build
    [ -f "$target/release.txt" ] || fail "no release.txt in $folder ($generator)"
    [ -f "$users/build/firmware" ] || fail "the release into $folder removed the firmware ($generator)"
    [ ! -e "$target/app_00_00_V0.0_CRC11F9.bin" ] || [ "$target" = "$users/build" ] ||
      fail "the earlier release of app stayed in $folder"
    [ "$(cat "$users/docs/app_01_02_V3.4_CRC1234.bin")" = old ] ||
      fail "a handwritten file under a release name of app went from docs/"
    listing list "$target" >"$work/users-before.txt"
    sed -i 's/build 2"/build 3"/' "$users/firmware.cc"
    cmake --build "$users/build" >"$work/users.log" 2>&1 || fail "rebuild into $folder: $(cat "$work/users.log")"
    listing list "$target" >"$work/users-after.txt"
    grep -v '^CMakeFiles/\|^\.ninja\|^firmware\|^Makefile\|^CMakeCache\|^cmake_install\|^build.ninja' \
      "$work/users-before.txt" >"$work/users-before-kept.txt" || true
    grep -v '^CMakeFiles/\|^\.ninja\|^firmware\|^Makefile\|^CMakeCache\|^cmake_install\|^build.ninja' \
      "$work/users-after.txt" >"$work/users-after-kept.txt" || true
    listing compare "$work/users-before-kept.txt" "$work/users-after-kept.txt" app \
      >"$work/changes.txt" || fail "the rebuild into $folder ($generator): $(cat "$work/changes.txt")"
    [ -f "$users/docs/.git/refs/main" ] && [ -f "$users/docs/app_01_02_V3.4_CRC1234.bin.bak" ] &&
      [ -f "$users/docs/other_01_02_V3.4_CRC1234.bin" ] || fail "a user's file in docs/ went"
    cmake --build "$users/build" --target clean >"$work/users.log" 2>&1 || fail "clean: $(cat "$work/users.log")"
    [ -f "$users/docs/README.md" ] && [ -f "$users/docs/guide/start.md" ] || fail "clean removed docs/"
  done
done
echo "ok: $(tr '\n' ' ' <<<"$second")"
