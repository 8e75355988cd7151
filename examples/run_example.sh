#!/usr/bin/env bash
# Builds Vellumtide and releases the bundled example, examples/app.hex, as "app 32 bd" would in
# a firmware build: the Intel HEX expansion and the raw binary of a 32 KiB image.
# Usage: bash examples/run_example.sh   (the files land in build/example/)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make nlohmann-json3-dev libssl-dev)
source scripts/ensure_packages.sh
ensure_packages "${packages[@]}"

cmake -S . -B build/example-tool -DCMAKE_BUILD_TYPE=Release -DVELLUMTIDE_BUILD_TESTS=OFF >/dev/null
cmake --build build/example-tool -j "$(nproc)" --target vellumtide >/dev/null
rm -rf build/example
mkdir -p build/example
cp examples/app.hex build/example/
cd build/example
status=0
../example-tool/vellumtide app 32 bd || status=$?
echo "exit status: $status (1 means a complete release)"
ls -l
[ "$status" -eq 1 ]
