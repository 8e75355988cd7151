#!/usr/bin/env bash
# Times vellumtide against the tools a build already runs on the same input, and prints the
# figures its speed targets are stated in, all from one run:
#   1. a full release (65,532-byte image, out_size 0, all four outputs) over its own files (held)
#      and into a folder without them (fresh), against one `objcopy -I ihex -O ihex` conversion
#      and against the I/O floor (a program that does only the run's file I/O); its instruction
#      count under callgrind, stage by stage, and its page faults;
#   2. reading a 200 MB HEX file of one 64 KiB window written over and over (no output) against
#      `wc -l` and `objcopy -I ihex -O binary` of it; and its peak resident memory;
#   3. vellumtide-check of run 1's four files (instructions, against making them) and of 1,000
#      release files (time, against reading them), and a refusal of the 200 MB input at its last
#      line;
# and what each of the tool's speed tricks gains, against a build without it, and the build
# that keeps to the portable path (VELLUMTIDE_VECTOR_PATHS=portable).
# Times are hyperfine's medians, each with its spread (the smallest and largest run).
# The inputs and the release files are in a temporary folder, under $TMPDIR or /tmp: set TMPDIR
# to time the file writes on another file system. Usage: bash bench/run.sh [size_of_run_2_in_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
big_mb=${1:-200}

packages=(g++ cmake make libbenchmark-dev hyperfine valgrind binutils time)
source scripts/ensure_packages.sh
ensure_packages "${packages[@]}"

# Linked statically, the fastest start: the package's own link (libstdc++ and libgcc in, the C
# library shared) costs the loader's relocations, about 130 thousand instructions more.
build="$root/build/bench-release"
tricks=(common_path unrolled_read straight_formatters word_checksum small_block pieces fallocate)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLUMTIDE_BUILD_TESTS=OFF \
  -DVELLUMTIDE_BUILD_BENCHMARKS=ON -DVELLUMTIDE_LINK=static >/dev/null
cmake --build "$build" --target vellumtide vellumtide-check make_bench_input vellumtide_io_floor \
  "${tricks[@]/#/vellumtide_without_}" -j "$(nproc)" >/dev/null
portable_build="$root/build/bench-portable"
cmake -S . -B "$portable_build" -DCMAKE_BUILD_TYPE=Release -DVELLUMTIDE_BUILD_TESTS=OFF \
  -DVELLUMTIDE_LINK=static -DVELLUMTIDE_VECTOR_PATHS=portable >/dev/null
cmake --build "$portable_build" --target vellumtide -j "$(nproc)" >/dev/null
tool="$build/vellumtide"
checker="$build/check/vellumtide-check"
floor="$build/bench/vellumtide_io_floor"
without() { echo "$build/bench/vellumtide_without_$1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/release" "$work/read"
"$build/bench/make_bench_input" release "$work/release/app.hex"
"$build/bench/make_bench_input" repeats "$work/read/big.hex" $((big_mb * 1000 * 1000))
"$build/bench/make_bench_input" repeats "$work/read/small.hex" 2000000

# The median time in seconds of command number $2 (from 1) in hyperfine's CSV file $1 (columns:
# command, mean, stddev, median, user, system, min, max; no command name holds a comma): one burst of load on a shared machine
# moves a mean, not a median.
median_of() { awk -F, -v row="$(($2 + 1))" 'NR == row { print $4 }' "$1"; }
# "min..max ms" of the same command: the spread of its runs.
spread_of() {
  awk -F, -v row="$(($2 + 1))" 'NR == row { printf "%.2f..%.2f ms", $7 * 1000, $8 * 1000 }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The tool ends a complete run with exit status 1, hence --ignore-failure; a run that went wrong
# is caught by the checks after the timings.
hyperfine_run() {
  hyperfine -N -i --style basic "$@"
}

cd "$work/release"
"$tool" app 0 abcd >/dev/null || true
[ "$(ls app_*CRC* | wc -l)" -eq 4 ] || { echo "run 1 did not write its four files"; exit 1; }
written=$(cat app_*CRC* | wc -c)
# The floor writes files of the release's sizes under names of its own.
floor_command="$floor app.hex"
n=0
for f in app_*CRC*; do
  n=$((n + 1))
  floor_command="$floor_command floor_$n $(wc -c <"$f")"
done

echo
echo "=== run 1: full release ($(wc -c <app.hex) bytes of HEX, out_size 0, abcd)"
# Held: the folder holds the files of the run before, as after a rebuild that changed nothing.
# Fresh: it holds none of them. Beside the tool, objcopy, the floor and the builds without a
# trick, in one run.
keep=true
drop_release="find . -name app_*CRC* -delete"
drop_floor="find . -name floor_* -delete"
hyperfine_run --warmup 20 --min-runs 200 --export-csv "$work/release.csv" \
  -p "$keep" -n held "$tool app 0 abcd" \
  -p "$drop_release" -n fresh "$tool app 0 abcd" \
  -p "$keep" -n objcopy "objcopy -I ihex -O ihex app.hex objcopy.hex" \
  -p "$keep" -n "floor held" "$floor_command" \
  -p "$drop_floor" -n "floor fresh" "$floor_command" \
  -p "$keep" -n "held without straight-line formatters" "$(without straight_formatters) app 0 abcd" \
  -p "$drop_release" -n "fresh with a 256 KiB block" "$(without small_block) app 0 abcd" \
  -p "$keep" -n "held with whole texts" "$(without pieces) app 0 abcd" \
  -p "$drop_release" -n "fresh with whole texts" "$(without pieces) app 0 abcd"
held_time=$(median_of "$work/release.csv" 1)
fresh_time=$(median_of "$work/release.csv" 2)
objcopy_ihex_time=$(median_of "$work/release.csv" 3)
floor_held_time=$(median_of "$work/release.csv" 4)
floor_fresh_time=$(median_of "$work/release.csv" 5)
plain_formatters_time=$(median_of "$work/release.csv" 6)
big_block_fresh_time=$(median_of "$work/release.csv" 7)
whole_held_time=$(median_of "$work/release.csv" 8)
whole_fresh_time=$(median_of "$work/release.csv" 9)
"$tool" app 0 abcd >/dev/null || true

# Over an earlier release of other bytes under the same names, as a rebuild after a change, with
# and without fallocate: ext4 writes a file back at once when it is renamed over another while
# its blocks are still to be allocated, which the tool's fallocate spares it.
printf '%s\n' 'for f in app_*CRC*; do printf x | dd of="$f" bs=1 seek=300 conv=notrunc 2>/dev/null; done' \
  >"$work/change.sh"
hyperfine_run --warmup 20 --min-runs 200 --export-csv "$work/changed.csv" \
  --prepare "bash $work/change.sh" "$tool app 0 abcd" "$(without fallocate) app 0 abcd"
changed_time=$(median_of "$work/changed.csv" 1)
changed_no_fallocate_time=$(median_of "$work/changed.csv" 2)
"$tool" app 0 abcd >/dev/null || true

# The instructions of a whole run of the tool $1 (by default the tool itself) over the files as
# they are; the profile of the last one stays in $work/callgrind.out.
instructions_of() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "${1:-$tool}" app 0 abcd \
    >/dev/null 2>"$work/callgrind.log" || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
}
declare -A trick_instructions
# Every build writes the same files: each runs over the files of the one before it, held.
for trick in "${tricks[@]}"; do
  trick_instructions[$trick]=$(instructions_of "$(without "$trick")")
done
# The portable build first: the stages below are read from the profile of the last run.
portable_instructions=$(instructions_of "$portable_build/vellumtide")
instructions=$(instructions_of)
# A stage's instructions: the inclusive count of the functions named, added up.
callgrind_annotate --inclusive=yes "$work/callgrind.out" >"$work/annotated.txt" 2>/dev/null
stage_of() {
  local total=0 name count
  for name in "$@"; do
    count=$(grep -m 1 "vellumtide::$name(" "$work/annotated.txt" | awk '{ gsub(",", "", $1); print $1 }')
    total=$((total + ${count:-0}))
  done
  echo "$total"
}
bash "$work/change.sh"
changed_instructions=$(instructions_of)
"$tool" app 0 abcd >/dev/null || true

# Minor page faults of one run of the command, after the preparation $1 (a shell command).
faults_of() {
  local prepare=$1
  shift
  bash -c "$prepare"
  /usr/bin/time -o "$work/time.log" -f "%R" "$@" >/dev/null || true
  tail -n 1 "$work/time.log"
}
held_faults=$(faults_of true "$tool" app 0 abcd)
fresh_faults=$(faults_of "rm -f app_*CRC*" "$tool" app 0 abcd)
big_block_faults=$(faults_of "rm -f app_*CRC*" "$(without small_block)" app 0 abcd)
whole_fresh_faults=$(faults_of "rm -f app_*CRC*" "$(without pieces)" app 0 abcd)
whole_held_faults=$(faults_of true "$(without pieces)" app 0 abcd)
floor_fresh_faults=$(faults_of "rm -f floor_*" $floor_command)

echo
echo "=== run 2: reading $(wc -c <"$work/read/big.hex") bytes of HEX, no output"
cd "$work/read"
hyperfine_run --warmup 1 --min-runs 5 --export-csv "$work/read.csv" \
  "$tool big 0" "wc -l big.hex" "objcopy -I ihex -O binary big.hex objcopy.bin" \
  "$(without common_path) big 0" "$(without unrolled_read) big 0" "$(without small_block) big 0" \
  "$portable_build/vellumtide big 0"
"$tool" big 0 >"$work/read.log" || true
grep -q "out code size" "$work/read.log" || { echo "run 2 did not read its input"; exit 1; }
read_time=$(median_of "$work/read.csv" 1)
wc_time=$(median_of "$work/read.csv" 2)
objcopy_bin_time=$(median_of "$work/read.csv" 3)
general_read_time=$(median_of "$work/read.csv" 4)
rolled_read_time=$(median_of "$work/read.csv" 5)
big_block_read_time=$(median_of "$work/read.csv" 6)
portable_read_time=$(median_of "$work/read.csv" 7)
# Peak resident memory in KiB of reading the HEX file named $1.
peak_of() {
  /usr/bin/time -o "$work/time.log" -f "%M" "$tool" "$1" 0 >/dev/null || true
  tail -n 1 "$work/time.log"
}
peak_kib=$(peak_of big)
small_peak_kib=$(peak_of small)

echo
echo "=== run 3: the checker, and a refusal of a large input"
cd "$work/release"
"$tool" app 0 abcd >/dev/null || true
valgrind --tool=callgrind --callgrind-out-file="$work/check.out" "$checker" app_*CRC* \
  >/dev/null 2>"$work/check.log" || true
check_instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/check.log")
mkdir "$work/many"
for n in $(seq 1 250); do
  mkdir "$work/many/r$n"
  cp app_*CRC* "$work/many/r$n/"
done
cd "$work/many"
hyperfine_run --warmup 3 --min-runs 20 --export-csv "$work/many.csv" \
  -n "check 1000 files" "$checker $(echo r*/*)" -n "read 1000 files" "cat $(echo r*/*)"
many_check_time=$(median_of "$work/many.csv" 1)
many_read_time=$(median_of "$work/many.csv" 2)
/usr/bin/time -o "$work/time.log" -f "%M" "$checker" r*/* >/dev/null || true
many_check_kib=$(tail -n 1 "$work/time.log")
cd "$work/read"
cp big.hex refused.hex
# Its last line puts data in a second window: refused there, after reading all of it.
printf ':020000040001F9\r\n:0100000000FF\r\n:00000001FF\r\n' >>refused.hex
hyperfine_run --warmup 1 --min-runs 5 --export-csv "$work/refused.csv" \
  "$tool refused 0" "wc -l refused.hex"
refused_time=$(median_of "$work/refused.csv" 1)
refused_wc_time=$(median_of "$work/refused.csv" 2)
"$tool" refused 0 >"$work/refused.log" || true
grep -q "second 64 KiB window" "$work/refused.log" || { echo "run 3 was not refused"; exit 1; }

echo
# "ok" when value $1 meets the target "$2 $3" (<=, >= or <), else "MISSED".
verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    met = (op == "<=") ? v <= t : (op == ">=") ? v >= t : v < t
    print met ? "ok" : "MISSED"
  }'
}
# One target line: label, value, comparison, target.
target_line() { printf "%-44s %12s  [%s %s] %s\n" "$1" "$2" "$3" "$4" "$(verdict "$2" "$3" "$4")"; }
ms() { awk -v t="$1" 'BEGIN { printf "%.2f ms", t * 1000 }'; }
read_mb_s=$(awk -v t="$read_time" -v mb="$big_mb" 'BEGIN { printf "%.0f", mb / t }')

echo "=== figures"
echo "run 1: $written bytes written; held $(ms "$held_time"), fresh $(ms "$fresh_time"), objcopy $(ms "$objcopy_ihex_time"), floor $(ms "$floor_held_time") held and $(ms "$floor_fresh_time") fresh"
echo "run 1: spread held $(spread_of "$work/release.csv" 1), fresh $(spread_of "$work/release.csv" 2), objcopy $(spread_of "$work/release.csv" 3)"
echo "machine load: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
# The 1.1 million are the vector path's; a CPU without it runs the portable one, held below.
if grep -qw avx2 /proc/cpuinfo && grep -qw pclmulqdq /proc/cpuinfo; then
  target_line "run 1: instructions under callgrind, held" "$instructions" "<=" 1100000
else
  printf "%-44s %12s  [the vector path's target] not taken: this CPU has no AVX2 and PCLMUL\n" \
    "run 1: instructions under callgrind, held" "$instructions"
fi
# The portable path against the portable code alone (1,993,636 from a path as long as the
# portable build's), with room for the lengths of the temporary folder's paths.
target_line "run 1: the same, portable path" "$portable_instructions" "<=" 1993700
target_line "run 1: held time / objcopy -O ihex" "$(ratio "$held_time" "$objcopy_ihex_time")" "<=" 0.30
target_line "run 1: fresh time / objcopy -O ihex" "$(ratio "$fresh_time" "$objcopy_ihex_time")" "<=" 0.35
target_line "run 1: held time / I/O floor" "$(ratio "$held_time" "$floor_held_time")" "<=" 1.25
target_line "run 2: read MB/s" "$read_mb_s" ">=" 1800
target_line "run 2: time / wc -l" "$(ratio "$read_time" "$wc_time")" "<=" 1.6
target_line "run 3: checking / making, instructions" "$(ratio "$check_instructions" "$instructions")" "<=" 2
target_line "run 3: 1,000 files checked / read" "$(ratio "$many_check_time" "$many_read_time")" "<=" 3
echo "run 3: checking run 1's files $check_instructions instructions; 1,000 files $(ms "$many_check_time") ($(spread_of "$work/many.csv" 1)), reading them $(ms "$many_read_time"), peak $many_check_kib KiB"
echo "run 3: the 200 MB input refused at its last line $(ms "$refused_time"), wc -l $(ms "$refused_wc_time"): $(ratio "$refused_time" "$refused_wc_time")"
target_line "run 2: objcopy -O binary / time" "$(ratio "$objcopy_bin_time" "$read_time")" ">=" 5
target_line "run 2: peak resident memory (KiB)" "$peak_kib" "<" 8192
echo "run 2: peak resident memory for a 2 MB input: $small_peak_kib KiB"
echo "run 1: held time / floor $(ratio "$held_time" "$floor_held_time"), fresh time / floor $(ratio "$fresh_time" "$floor_fresh_time")"
echo "run 1: over a changed release: $changed_instructions instructions, time / objcopy $(ratio "$changed_time" "$objcopy_ihex_time")"
echo "run 1: page faults: $held_faults held, $fresh_faults fresh (the floor: $floor_fresh_faults fresh)"

reader=$(stage_of feed_hex_text finish_hex_text)
stamping=$(stage_of check_reserved_field stamp_image)
# A text is compared with its file a piece at a time as it is made: a formatter's figure holds
# the comparison of its pieces, which the line after the files gives for all of them.
header=$(stage_of format_header_pieces)
expansion=$(stage_of format_expansion_pieces)
byte_list=$(stage_of format_byte_list_pieces)
files=$(($(stage_of write_output_text) - header - expansion - byte_list))
compared=$(grep -m 1 "::take_held(" "$work/annotated.txt" | awk '{ gsub(",", "", $1); print $1 }')
compared=${compared:-0}
echo "=== run 1: instructions by stage, held"
per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
lines=$(wc -l <"$work/release/app.hex")
printf "%-44s %12s  %s\n" "reading" "$reader" "$(per "$reader" "$lines") a line"
printf "%-44s %12s\n" "reserved field, stamp and CRCs" "$stamping"
printf "%-44s %12s  %s\n" "C header, made and compared" "$header" "$(per "$header" 65536) a byte"
printf "%-44s %12s  %s\n" "Intel HEX expansion, made and compared" "$expansion" "$(per "$expansion" 65536) a byte"
printf "%-44s %12s  %s\n" "byte list, made and compared" "$byte_list" "$(per "$byte_list" 65536) a byte"
printf "%-44s %12s\n" "release files (opened, the binary compared)" "$files"
printf "%-44s %12s\n" "of all these, reading back and comparing" "$compared"
printf "%-44s %12s\n" "the rest (start, console, exit)" \
  "$((instructions - reader - stamping - header - expansion - byte_list - files))"

# What each speed trick gains: the figure without it, and how it compares with the figure above.
increase() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f%%", 100 * (a - b) / b }'; }
# The portable path's own tricks ($4 "portable") against the portable build.
trick_line() {
  local against=$instructions
  [ "${4:-}" = portable ] && against=$portable_instructions
  printf "%-44s %12s  %s; %s\n" "$1" "${trick_instructions[$2]}" \
    "$(increase "${trick_instructions[$2]}" "$against")" "$3"
}
echo "=== without each speed trick: run 1 instructions, and times as a ratio to the tool's"
trick_line "the common record's own path" common_path \
  "run 2 $(ratio "$general_read_time" "$read_time")"
trick_line "its loop unrolled (#pragma GCC unroll 4)" unrolled_read \
  "run 2 $(ratio "$rolled_read_time" "$portable_read_time") of the portable build's" portable
trick_line "formatters in straight-line code" straight_formatters \
  "run 1 held $(ratio "$plain_formatters_time" "$held_time")"
trick_line "expansion checksum a word at a time" word_checksum "of the portable build" portable
echo "run 2: the portable build $(ratio "$portable_read_time" "$read_time") times the time"
trick_line "a 64 KiB input block (256 KiB)" small_block \
  "run 1 fresh $(ratio "$big_block_fresh_time" "$fresh_time"), $big_block_faults page faults; run 2 $(ratio "$big_block_read_time" "$read_time")"
trick_line "texts in pieces through one 64 KiB buffer" pieces \
  "run 1 held $(ratio "$whole_held_time" "$held_time"), fresh $(ratio "$whole_fresh_time" "$fresh_time"); $whole_held_faults page faults held, $whole_fresh_faults fresh"
trick_line "fallocate before each write (ext4)" fallocate \
  "run 1 over a changed release $(ratio "$changed_no_fallocate_time" "$changed_time")"
file_system=$(df -PT "$work" | awk 'NR == 2 { print $2 }')
echo "(the release files are written under $(dirname "$work"), on $file_system)"
