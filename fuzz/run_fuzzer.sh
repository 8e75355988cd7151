#!/usr/bin/env bash
# Runs the release pipeline fuzzer for a bounded time on a fresh copy of the seed corpus, so the
# repository is never written. Findings (crash, leak, timeout, out-of-memory inputs) are kept in
# the findings folder for the regression tests.
# Usage: run_fuzzer.sh FUZZER CORPUS_DIR DICT SECONDS FINDINGS_DIR
set -euo pipefail
fuzzer=$1 corpus=$2 dict=$3 seconds=$4 findings=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/vellumtide-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$corpus"/* "$work"/
mkdir -p "$findings"

# One process, one job: CI machines may have two cores, and the time bound is what counts.
status=0
"$fuzzer" "$work" -dict="$dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the fuzzer found a fault (status $status); inputs kept in $findings:" >&2
  ls -l "$findings" >&2
fi
exit "$status"
