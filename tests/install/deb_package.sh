#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a temporary root, and runs the unpacked
# programs on the bundled example: a complete release, byte for byte what the build tree's
# vellumtide writes.
# usage: deb_package.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/build_deb.sh"
build_deb "$build" "$work"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vellumtide ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.8-1 ] || fail "Version: $(field Version)"

root=$work/root
dpkg-deb -x "$deb" "$root"
programs=(vellumtide)
[ -f "$build/check/vellumtide-check" ] && programs+=(vellumtide-check)
[ -f "$build/vellumtide-release" ] && programs+=(vellumtide-release)
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "the package has no /usr/bin/$program"
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "the package has no $program.1.gz"
  # gzip -9n: no file name and no time stamp in the header (flags byte 0, mtime 0).
  header=$(od -An -tx1 -N8 "$page" | tr -d ' \n')
  [ "$header" = 1f8b080000000000 ] || fail "$program.1.gz was not compressed with -n: $header"
  cmp -s <(gzip -dc "$page") "$source/docs/$program.1" || fail "$program.1.gz is not docs/$program.1"
done
[ -f "$root/usr/lib/cmake/Vellumtide/VellumtideConfig.cmake" ] || fail "no CMake package"

# Dependencies come from dpkg-shlibdeps: every shared library a program needs is named.
needs_libc=no
for program in "${programs[@]}"; do
  if readelf -d "$root/usr/bin/$program" | grep -q NEEDED; then needs_libc=yes; fi
done
depends=$(field Depends)
if [ "$needs_libc" = yes ]; then
  [[ "$depends" == *libc6* ]] || fail "Depends lacks libc6: '$depends'"
  # release.json's SHA-256: vellumtide-release and vellumtide-check need libcrypto, the tool not.
  if readelf -d "$root/usr/bin/vellumtide-release" | grep -q 'NEEDED.*libcrypto'; then
    [[ "$depends" == *libssl3* ]] || fail "Depends lacks libssl3: '$depends'"
  fi
  ! readelf -d "$root/usr/bin/vellumtide" | grep -q 'NEEDED.*libcrypto' ||
    fail "vellumtide itself needs libcrypto"
else
  [ -z "$depends" ] || fail "static programs, yet Depends: '$depends'"
fi

# The unpacked programs release the example.
run_release() {
  local dir=$1 tool=$2 status=0
  mkdir -p "$dir"
  cp "$source/examples/app.hex" "$dir/"
  (cd "$dir" && "$tool" app 32 bd >console.txt) || status=$?
  [ "$status" -eq 1 ] || fail "$tool app 32 bd ended with $status: $(cat "$dir/console.txt")"
}
run_release "$work/from-package" "$root/usr/bin/vellumtide"
run_release "$work/from-build" "$build/vellumtide"
for file in app_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin; do
  [ -f "$work/from-package/$file" ] || fail "the packaged vellumtide did not write $file"
  cmp "$work/from-package/$file" "$work/from-build/$file" || fail "$file differs from the build's"
done
cmp "$work/from-package/console.txt" "$work/from-build/console.txt" || fail "the console differs"
if [ -x "$root/usr/bin/vellumtide-check" ]; then
  (cd "$work/from-package" && "$root/usr/bin/vellumtide-check" app_01_02_V3.4_CRC96EE.hex \
    app_01_02_V3.4_CRC96EE.bin) >"$work/check.log" || fail "vellumtide-check: $(cat "$work/check.log")"
fi
# The pages a hint names are in the package, and the unpacked wrapper names them where they are.
for page in "$source"/docs/*.md; do
  cmp -s "$page" "$root/usr/share/doc/vellumtide/$(basename "$page")" ||
    fail "the package lacks /usr/share/doc/vellumtide/$(basename "$page")"
done
if [ -x "$root/usr/bin/vellumtide-release" ]; then
  printf ':10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n' >"$work/small.hex"
  (cd "$work" && "$root/usr/bin/vellumtide-release" small.hex 0 bd) >/dev/null 2>"$work/hint.log" &&
    fail "the packaged wrapper released an image too small"
  hint="(see $(realpath "$root")/usr/share/doc/vellumtide/firmware-layout.md)"
  grep -qF "$hint" "$work/hint.log" || fail "no hint naming $hint: $(cat "$work/hint.log")"
fi
echo "ok: $(basename "$deb"), Depends: ${depends:-none}"
