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
  groff-base man-db dpkg-dev                                 # install and package tests
  g++-mingw-w64-x86-64 wine64)                               # windows preset, run under Wine

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

jobs=$(nproc)
# Each preset is configured, built and tested in turn; the first failure stops the run.
presets=(default asan fuzz windows)
for preset in "${presets[@]}"; do
  echo "=== preset: $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
