#!/usr/bin/env bash
# Builds and runs every test of Vellumtide on a Debian machine, installing what the tests need
# when it is missing. Usage: bash tests/run_all.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages the build and the tests need.
packages=(g++ cmake make libgtest-dev
  clang libclang-rt-14-dev                                   # fuzz preset: clang and libFuzzer
  libbenchmark-dev                                           # bench smoke run (label bench)
  binutils srecord python3 python3-intelhex python3-crcmod   # consumers of the release files
  groff-base man-db dpkg-dev lintian                         # install and package tests
  g++-mingw-w64-x86-64 wine64)                               # windows preset, run under Wine

source cmake/ensure_packages.sh
ensure_packages "${packages[@]}"

jobs=$(nproc)
# Each preset is configured, built and tested in turn; the first failure stops the run.
presets=(default asan fuzz windows)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
total=0
for preset in "${presets[@]}"; do
  echo "=== preset: $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$log"
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  total=$((total + ${count:-0}))
done
# One line for all presets: a failure has already stopped the run above.
echo "all presets: $total passed, 0 failed"
