#!/usr/bin/env bash
# The README's first build: the programs alone, without GoogleTest or Google Benchmark, from a
# plain configure line, without a single CMake warning; the tool lands in the build folder and
# releases a file given by its path.
# usage: plain_build.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
build=$work/build
# The README's line, with every check CMake has for a project's own use of it.
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLUMTIDE_BUILD_TESTS=OFF \
  --warn-uninitialized -Werror=dev -Werror=deprecated >"$work/configure.log" 2>&1 ||
  fail "configure: $(cat "$work/configure.log")"
! grep -q "CMake Warning" "$work/configure.log" || fail "configure warned: $(cat "$work/configure.log")"
! grep -Eiq "^(GTest|benchmark)_DIR" "$build/CMakeCache.txt" ||
  fail "the plain build looked for GoogleTest or Google Benchmark"
cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 || fail "build: $(tail -30 "$work/build.log")"
for program in vellumtide vellumtide-release check/vellumtide-check; do
  [ -x "$build/$program" ] || fail "no $build/$program"
done

# The README's next step: one's own file, by its path, from any folder.
mkdir -p "$work/firmware" "$work/out"
cp "$source/examples/app.hex" "$work/firmware/my_app.hex"
status=0
(cd "$work/out" && "$build/vellumtide" ../firmware/my_app 32 bd my_app >console.txt) || status=$?
[ "$status" -eq 1 ] || fail "the release ended with $status: $(cat "$work/out/console.txt")"
[ "$(ls "$work/out" | grep -v console.txt | tr '\n' ' ')" = \
  "my_app_01_02_V3.4_CRC96EE.bin my_app_01_02_V3.4_CRC96EE.hex " ] ||
  fail "the release wrote $(ls "$work/out")"
echo ok
