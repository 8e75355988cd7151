#!/usr/bin/env bash
# The man pages format without a single warning, and their samples are what the programs really
# write.
# usage: man_pages.sh VELLUMTIDE VELLUMTIDE_CHECK WORK_DIR PAGE...
set -euo pipefail
tool=$1 check_tool=$2 work=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }
python3=$(command -v python3 || echo /usr/bin/python3)

for page in "$@"; do
  for command in "groff -man -ww -z" "groff -t -man -ww -z" "man --warnings -l"; do
    # shellcheck disable=SC2086
    warnings=$($command "$page" 2>&1 >/dev/null) || fail "$command $page failed: $warnings"
    [ -z "$warnings" ] || fail "$command $page: $warnings"
  done
done

# The OUTPUT FILES samples: the small release the page describes, made for real.
page=$(printf '%s\n' "$@" | grep '/vellumtide\.1$')
rm -rf "$work"
mkdir -p "$work"
printf ':020000040000FA\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n' \
  >"$work/app.hex"
status=0
(cd "$work" && "$tool" app 0 cbad >console.txt) || status=$?
[ "$status" -eq 1 ] || fail "the sample release ended with $status"
"$python3" - "$page" "$work" <<'EOF'
import sys
page, work = sys.argv[1], sys.argv[2]
text = open(page).read()
tag = "_00_00_V0.0_CRCF8EA"
def text_file(name):
    return open("%s/%s" % (work, name), "rb").read().decode().replace("\r\n", "\n")
samples = {
    "app%s.h" % tag: text_file("app%s.h" % tag),
    "app%s.hex" % tag: text_file("app%s.hex" % tag),
    "app_AP%s.hex" % tag: "\n".join(text_file("app_AP%s.hex" % tag).split("\n")[:2]) + "\n",
    "app%s.bin" % tag: " ".join("%02X" % b for b in open("%s/app%s.bin" % (work, tag), "rb").read()),
}
for name, sample in samples.items():
    if name not in text:
        sys.exit("FAIL: %s does not name %s" % (page, name))
    if sample not in text:
        sys.exit("FAIL: the sample of %s in %s is not what the tool writes:\n%s" % (name, page, sample))
EOF

# The samples of vellumtide-check.1: the example release, and one file renamed to a wrong CRC.
page=$(printf '%s\n' "$@" | grep '/vellumtide-check\.1$')
mkdir -p "$work/check"
cp "$(dirname "$0")/../../examples/app.hex" "$work/check/"
status=0
(cd "$work/check" && "$tool" app 32 bd >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "the example release ended with $status"
cd "$work/check"
cp app_01_02_V3.4_CRC96EE.bin app_01_02_V3.4_CRC1234.bin
"$check_tool" app_01_02_V3.4_CRC96EE.hex app_01_02_V3.4_CRC96EE.bin >console.txt ||
  fail "vellumtide-check on the example: $(cat console.txt)"
status=0
"$check_tool" app_01_02_V3.4_CRC1234.bin >>console.txt || status=$?
[ "$status" -eq 1 ] || fail "vellumtide-check on a wrong name ended with $status"
while IFS= read -r line; do
  grep -qxF "$line" "$page" || fail "$page does not show the line the checker prints: $line"
done <console.txt

# The samples of vellumtide-release.1: its own lines of the example released at OUT_SIZE 128, and
# of a release into a folder it may not write (as root: without the capabilities that pass the
# permission checks, still the owner of what the test made, whatever the umask left of its modes).
page=$(printf '%s\n' "$@" | grep '/vellumtide-release\.1$')
release_program=$(dirname "$tool")/vellumtide-release
sed 's/\\-/-/g' "$page" >"$work/release-page.txt"
status=0
"$release_program" --output-directory release app.hex 128 cbd app >release.txt 2>release.err ||
  status=$?
[ "$status" -eq 0 ] || fail "the example release ended with $status: $(cat release.err)"
grep -E '^(app size 0x|OUT_SIZE |released )' release.txt >own-lines.txt
[ "$(wc -l <own-lines.txt)" -eq 3 ] || fail "the release's own lines: $(cat release.txt)"
while IFS= read -r line; do
  grep -qxF "$line" "$work/release-page.txt" || fail "$page does not show the line: $line"
done <own-lines.txt
mkdir -p ro
chmod 555 ro
run_as=()
[ "$(id -u)" -ne 0 ] || run_as=(setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search)
status=0
"${run_as[@]}" "$release_program" --output-directory ro app.hex 0 bd >/dev/null 2>denied.err ||
  status=$?
[ "$status" -eq 1 ] || fail "a release into a folder it may not write ended with $status"
grep -qxF "$(cat denied.err)" "$work/release-page.txt" ||
  fail "$page does not show the line: $(cat denied.err)"
echo ok
