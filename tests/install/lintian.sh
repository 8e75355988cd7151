#!/usr/bin/env bash
# The Debian package passes lintian without an error or a warning, and its machine-readable
# copyright file carries the licence of the LICENSE file word for word.
# usage: lintian.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/build_deb.sh"
build_deb "$build" "$work"

# As root, lintian says so on standard error; the tags go to standard output.
status=0
lintian --show-overrides "$deb" >"$work/lintian.txt" 2>"$work/lintian-errors.txt" || status=$?
if grep -Eq '^(E|W): ' "$work/lintian.txt"; then
  fail "lintian: $(cat "$work/lintian.txt")"
fi
[ "$status" -eq 0 ] || fail "lintian ended with $status: $(cat "$work/lintian-errors.txt")"

root=$work/root
dpkg-deb -x "$deb" "$root"
/usr/bin/python3 - "$root/usr/share/doc/vellumtide/copyright" "$source/LICENSE" <<'PY'
import sys
copyright_text, licence = open(sys.argv[1]).read(), open(sys.argv[2]).read()
# The licence's paragraphs after its copyright line, as DEP-5 continuation lines.
body = licence.split("\n\n", 2)[2].rstrip("\n").split("\n")
expected = "License: Expat\n" + "\n".join(" " + line if line else " ." for line in body) + "\n"
if not copyright_text.endswith(expected):
    sys.exit("FAIL: the copyright file does not end in the licence of LICENSE:\n" + expected)
if "Copyright: 2026 The Vellumtide developers" not in copyright_text:
    sys.exit("FAIL: the copyright file names another holder")
PY
cmp -s "$root/usr/share/doc/vellumtide/LICENSE" "$source/LICENSE" || fail "the package's LICENSE differs"
echo "ok: $(grep -c . "$work/lintian.txt" || true) lintian lines, none E: or W:"
cat "$work/lintian.txt"
