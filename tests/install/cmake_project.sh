#!/usr/bin/env bash
# Installs Vellumtide into a temporary prefix and builds examples/cmake-project against it, as a
# firmware team would: the release appears after the build, a source change replaces it, and a
# firmware whose reserved length field is not zero fails the build. A cross build for a 32-bit
# part finds the installed package too.
# usage: cmake_project.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
python3=$(command -v python3 || echo /usr/bin/python3)

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in bin/vellumtide share/man/man1/vellumtide.1.gz \
    lib/cmake/Vellumtide/VellumtideConfig.cmake \
    lib/cmake/Vellumtide/VellumtideConfigVersion.cmake \
    lib/cmake/Vellumtide/VellumtideTargets.cmake \
    lib/cmake/Vellumtide/vellumtide_release.cmake \
    lib/cmake/Vellumtide/vellumtide_run_release.cmake; do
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

cmake --build "$work/build" >"$work/build-1.log" 2>&1 || fail "first build: $(cat "$work/build-1.log")"
check_release
first=$(cat "$work/released.txt")

# New code, same version: new CRC, so new names; nothing of the first release may stay.
sed -i 's/build 1"/build 2"/' "$project/firmware.cc"
cmake --build "$work/build" >"$work/build-2.log" 2>&1 || fail "second build: $(cat "$work/build-2.log")"
check_release
second=$(cat "$work/released.txt")
[ "$first" != "$second" ] || fail "a source change left the release names as they were"
while read -r name; do
  [ ! -e "$release/$name" ] || fail "$name of the first build lingers beside the second release"
done <<<"$first"

# A firmware that already holds a value in the reserved field: vellumtide refuses it, and the
# build has to fail instead of taking the tool's status for a result.
sed -i 's/{}, {0x01, 0x02}, {3, 4}, {}, 0}/{}, {0x01, 0x02}, {3, 4}, {}, 0x1234}/' "$project/firmware.cc"
grep -q 0x1234 "$project/firmware.cc" || fail "could not break the example's reserved field"
if cmake --build "$work/build" >"$work/build-3.log" 2>&1; then
  fail "a release with a non-zero reserved field did not fail the build"
fi
grep -q "must be 0 at 0xC8~0xCB" "$work/build-3.log" ||
  fail "the failed build does not show the tool's reason: $(cat "$work/build-3.log")"
grep -q "exit status 255" "$work/build-3.log" || fail "the failed build does not show the status"
remaining=$(ls -A "$release")
[ -z "$remaining" ] || fail "the failed release left files: $remaining"
echo "ok: $(tr '\n' ' ' <<<"$second")"
