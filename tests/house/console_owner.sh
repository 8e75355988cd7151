#!/usr/bin/env bash
# The console's file lines have one owner: the words of the create, write, open, remove, keep and
# would lines ("create file: ", "  success!", "  fail!" ...) stand in programs/console_lines.cc
# and in no other source, and no source outside programs/ writes to the console.
# usage: console_owner.sh SOURCE_DIR
set -euo pipefail
source=$1
cd "$source"
words='"(create|write|open|remove|keep|would create|would remove|would keep) file: |success!|fail!'
found=$(grep -rlE "$words" --include='*.cc' --include='*.h' core check programs device |
  grep -vxE 'programs/console_lines\.(cc|h)' || true)
[ -z "$found" ] || { echo "FAIL: the console's file lines are made outside programs/console_lines.cc: $found"; exit 1; }
outside=$(grep -rlE 'write_console_line|write_console_lines|write_diagnostic_line|std(::)?printf|fputs|std::cout|std::cerr|stdout|stderr' \
  --include='*.cc' --include='*.h' core check || true)
[ -z "$outside" ] || { echo "FAIL: console text written outside programs/: $outside"; exit 1; }
echo ok
