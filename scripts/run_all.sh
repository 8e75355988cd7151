#!/usr/bin/env bash
# Builds and runs every test of Vellumtide on a Debian machine, installing what the tests need
# when it is missing. Usage: bash scripts/run_all.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages the build and the tests need.
packages=(g++ cmake make libgtest-dev
  nlohmann-json3-dev libssl-dev                              # release.json: JSON and SHA-256
  clang                                                      # fuzz preset (its runtime below)
  libbenchmark-dev                                           # bench smoke run (label bench)
  binutils srecord python3 python3-intelhex python3-crcmod   # consumers of the release files
  groff-base man-db dpkg-dev lintian                         # install and package tests
  gcc-arm-none-eabi qemu-system-arm                          # device tests: Cortex-M0 under QEMU
  gcc-avr avr-libc sdcc                                      # layout examples: AVR, 8051
  strace                                                     # crash tests: injected faults
  time                                                       # the checker's peak memory
  g++-mingw-w64-x86-64 wine64                                # windows preset, run under Wine
  g++-aarch64-linux-gnu qemu-user)                           # aarch64 presets, under qemu-user

source scripts/ensure_packages.sh
ensure_packages "${packages[@]}"
# libFuzzer and the sanitizer runtimes of the clang++ the fuzz preset builds with: Debian packages
# them per clang version.
ensure_packages "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"

jobs=$(nproc)
# Each preset is configured, built and tested in turn; the first failure stops the run.
presets=(default asan fuzz windows aarch64 aarch64-portable)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
total=0
for preset in "${presets[@]}"; do
  echo "=== preset: $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --output-on-failure | tee "$log"
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  total=$((total + ${count:-0}))
done
# One line for all presets: a failure has already stopped the run above.
echo "all presets: $total passed, 0 failed"
