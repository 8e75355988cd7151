#!/usr/bin/env bash
# Vellumtide built inside a firmware project's tree: Vellumtide::vellumtide is the tree's own
# program, built before the release that needs it.
# usage: in_tree_project.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2
here=$(dirname "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }
python3=$(command -v python3 || echo /usr/bin/python3)
rm -rf "$work"
mkdir -p "$work"
cmake -S "$here/in_tree_project" -B "$work/build" -DVELLUMTIDE_SOURCE="$source" \
  -DAPP_HEX="$source/examples/app.hex" >"$work/configure.log" 2>&1 ||
  fail "configure: $(cat "$work/configure.log")"
# Only the release is asked for: the firmware and the tool have to come with it.
cmake --build "$work/build" --target firmware-release -j "$(nproc)" >"$work/build.log" 2>&1 ||
  fail "build: $(cat "$work/build.log")"
"$python3" "$here/check_release.py" "$work/build/firmware/firmware-release" \
  app_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin
