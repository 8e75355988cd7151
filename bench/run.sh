#!/usr/bin/env bash
# Times vellumtide against the tools a build already runs on the same input, and prints the
# figures its speed targets are stated in:
#   1. a full release (65,532-byte image, out_size 0, all four outputs) against one
#      `objcopy -I ihex -O ihex` conversion; and its instruction count under callgrind;
#   2. reading a 200 MB HEX file of one 64 KiB window written over and over (no output) against
#      `wc -l` and `objcopy -I ihex -O binary` of it; and its peak resident memory;
# and what each of the tool's speed tricks gains, against builds without it: the unrolled loops
# over a record's digits (instructions of run 1, time of run 2) and the blocks allocated before a
# release file is written (time of run 1 over a changed release).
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
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLUMTIDE_BUILD_TESTS=OFF \
  -DVELLUMTIDE_BUILD_BENCHMARKS=ON -DVELLUMTIDE_LINK=static >/dev/null
cmake --build "$build" --target vellumtide make_bench_input vellumtide_plain_record_write \
  vellumtide_plain_record_read vellumtide_without_fallocate -j "$(nproc)" >/dev/null
tool="$build/vellumtide"
plain_write_tool="$build/bench/vellumtide_plain_record_write"
plain_read_tool="$build/bench/vellumtide_plain_record_read"
no_fallocate_tool="$build/bench/vellumtide_without_fallocate"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/release" "$work/read"
"$build/bench/make_bench_input" release "$work/release/app.hex"
"$build/bench/make_bench_input" repeats "$work/read/big.hex" $((big_mb * 1000 * 1000))
"$build/bench/make_bench_input" repeats "$work/read/small.hex" 2000000

# The mean time in seconds of command number $2 (from 1) in hyperfine's CSV file $1.
mean_of() { awk -F, -v row="$(($2 + 1))" 'NR == row { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The tool ends a complete run with exit status 1, hence --ignore-failure; a run that went wrong
# is caught by the checks after the timings.
hyperfine_run() {
  hyperfine --shell=none --ignore-failure --style basic "$@"
}

echo
echo "=== run 1: full release ($(wc -c <"$work/release/app.hex") bytes of HEX, out_size 0, abcd)"
cd "$work/release"
hyperfine_run --warmup 20 --min-runs 200 --export-csv "$work/release.csv" \
  "$tool app 0 abcd" "objcopy -I ihex -O ihex app.hex objcopy.hex"
# The same release into a folder that does not hold its files yet, for the record: the timed run
# above replaces the files of the run before it, as a rebuild does.
hyperfine_run --warmup 20 --min-runs 200 --export-csv "$work/fresh.csv" \
  --prepare "find . -name app_*CRC* -delete" "$tool app 0 abcd"
# And over an earlier release of other bytes under the same names, as a rebuild after a change
# that the timed run above, whose files already hold the new bytes, does not write.
printf '%s\n' 'for f in app_*CRC*; do printf x | dd of="$f" bs=1 seek=300 conv=notrunc 2>/dev/null; done' \
  >"$work/change.sh"
# Beside it, a build whose fallocate fails: ext4 writes a file back at once when it is renamed
# over another while its blocks are still to be allocated, which the tool's fallocate spares it.
hyperfine_run --warmup 20 --min-runs 200 --export-csv "$work/changed.csv" \
  --prepare "bash $work/change.sh" "$tool app 0 abcd" "$no_fallocate_tool app 0 abcd"
written=$(cat app_*CRC* | wc -c)
[ "$(ls app_*CRC* | wc -l)" -eq 4 ] || { echo "run 1 did not write its four files"; exit 1; }
release_time=$(mean_of "$work/release.csv" 1)
objcopy_ihex_time=$(mean_of "$work/release.csv" 2)
fresh_time=$(mean_of "$work/fresh.csv" 1)
changed_time=$(mean_of "$work/changed.csv" 1)
changed_no_fallocate_time=$(mean_of "$work/changed.csv" 2)
# The instructions of a whole run of the tool $1 (by default the tool itself): over files that
# hold the release already, and over changed ones.
instructions_of() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "${1:-$tool}" app 0 abcd \
    >/dev/null 2>"$work/callgrind.log" || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
}
"$tool" app 0 abcd >/dev/null || true
instructions=$(instructions_of)
plain_write_instructions=$(instructions_of "$plain_write_tool")
plain_read_instructions=$(instructions_of "$plain_read_tool")
bash "$work/change.sh"
changed_instructions=$(instructions_of)

echo
echo "=== run 2: reading $(wc -c <"$work/read/big.hex") bytes of HEX, no output"
cd "$work/read"
hyperfine_run --warmup 1 --min-runs 5 --export-csv "$work/read.csv" \
  "$tool big 0" "wc -l big.hex" "objcopy -I ihex -O binary big.hex objcopy.bin" \
  "$plain_read_tool big 0"
"$tool" big 0 >"$work/read.log" || true
grep -q "out code size" "$work/read.log" || { echo "run 2 did not read its input"; exit 1; }
read_time=$(mean_of "$work/read.csv" 1)
wc_time=$(mean_of "$work/read.csv" 2)
objcopy_bin_time=$(mean_of "$work/read.csv" 3)
plain_read_time=$(mean_of "$work/read.csv" 4)
# Peak resident memory in KiB of reading the HEX file named $1.
peak_of() {
  /usr/bin/time -o "$work/time.log" -f "%M" "$tool" "$1" 0 >/dev/null || true
  tail -n 1 "$work/time.log"
}
peak_kib=$(peak_of big)
small_peak_kib=$(peak_of small)

echo
# "ok" when value $1 meets the target "$2 $3" (<=, >= or <), else "MISSED".
verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    met = (op == "<=") ? v <= t : (op == ">=") ? v >= t : v < t
    print met ? "ok" : "MISSED"
  }'
}
# One target line: label, value, comparison, target.
target_line() { printf "%-38s %12s  [%s %s] %s\n" "$1" "$2" "$3" "$4" "$(verdict "$2" "$3" "$4")"; }

release_ratio=$(ratio "$release_time" "$objcopy_ihex_time")
wc_ratio=$(ratio "$read_time" "$wc_time")
objcopy_ratio=$(ratio "$objcopy_bin_time" "$read_time")

echo "=== figures"
echo "run 1: $written bytes written in $(awk -v t="$release_time" 'BEGIN { printf "%.2f", t * 1000 }') ms"
target_line "run 1: instructions under callgrind" "$instructions" "<=" 3400000
target_line "run 1: instructions, over a changed release" "$changed_instructions" "<=" 3400000
target_line "run 1: time / objcopy -O ihex" "$release_ratio" "<=" 1.0
target_line "run 1: time / objcopy, over a changed release" "$(ratio "$changed_time" "$objcopy_ihex_time")" "<=" 1.0
echo "run 1: the same into a folder without the files: $(ratio "$fresh_time" "$objcopy_ihex_time")"
echo "run 2: read at $(awk -v t="$read_time" -v mb="$big_mb" 'BEGIN { printf "%.0f", mb / t }') MB/s"
target_line "run 2: time / wc -l" "$wc_ratio" "<=" 10
target_line "run 2: objcopy -O binary / time" "$objcopy_ratio" ">=" 5
target_line "run 2: peak resident memory (KiB)" "$peak_kib" "<" 8192
echo "run 2: peak resident memory for a 2 MB input: $small_peak_kib KiB"

# What each speed trick gains: the figure without it, and how it compares with the figure above.
increase() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f%%", 100 * (a - b) / b }'; }
echo "=== without each speed trick"
printf "%-60s %12s  %s\n" "run 1: instructions, record writer's loop not unrolled" \
  "$plain_write_instructions" "$(increase "$plain_write_instructions" "$instructions")"
printf "%-60s %12s  %s\n" "run 1: instructions, record reader's loop not unrolled" \
  "$plain_read_instructions" "$(increase "$plain_read_instructions" "$instructions")"
printf "%-60s %12s\n" "run 2: time, reader's loop not unrolled / unrolled" \
  "$(ratio "$plain_read_time" "$read_time")"
printf "%-60s %12s\n" "run 1: time over a changed release, no fallocate / fallocate" \
  "$(ratio "$changed_no_fallocate_time" "$changed_time")"
file_system=$(df -PT "$work" | awk 'NR == 2 { print $2 }')
echo "(the release files are written under $(dirname "$work"), on $file_system)"
