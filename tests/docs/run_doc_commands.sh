#!/usr/bin/env bash
# Runs the shell commands of the README, CONTRIBUTING and docs/ exactly as a reader would copy
# them, from a fresh copy of the tracked tree, so that a command that fails as written fails the
# build.
#
# Every fenced block whose info string starts with sh, bash or shell must say which it is:
#   ```sh runnable   run here, as written
#   ```sh manual     run by hand only (the whole test command, a benchmark, root's apt, Wine)
# A block that says neither fails the test, so that no new command escapes it.
#
# The runnable blocks of one page run in the order they stand, in one bash with errexit and
# pipefail, starting in the copy's root, as one terminal session would; the pages run one after
# the other, README.md first, so a page may use what the README's commands built and installed.
# HOME is a folder of the run's own, so that installs to ~/.local stay in it.
# usage: run_doc_commands.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$(cd "$1" && pwd) work=$2
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work/tree" "$work/home" "$work/blocks"
work=$(cd "$work" && pwd)
tree=$work/tree

# The tracked files as they stand in the working tree; without git (a source archive), the tree
# without its build folders.
if command -v git >/dev/null &&
   git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached | while IFS= read -r -d '' file; do
     if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
   done | tar --null -T - -cf -) | tar -xf - -C "$tree"
else
  (cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$tree"
fi

pages=(README.md CONTRIBUTING.md)
for page in "$tree"/docs/*.md; do
  [ -e "$page" ] && pages+=("docs/${page##*/}")
done

# Writes the runnable blocks of page $1 into script $2; fails on a shell block without a marker.
extract() {
  awk -v page="$1" '
    BEGIN { fence = ""; errors = 0 }
    fence == "" && match($0, /^ *(```+|~~~+)/) {
      fence = substr($0, RSTART, RLENGTH); sub(/^ */, "", fence)
      info = substr($0, RSTART + RLENGTH); sub(/^ */, "", info)
      split(info, word, /[ \t]+/)
      run = 0
      if (word[1] ~ /^(sh|bash|shell)$/) {
        if (word[2] == "runnable") run = 1
        else if (word[2] != "manual") {
          printf "%s line %d: a shell block marked neither runnable nor manual\n", page, NR \
            > "/dev/stderr"
          errors++
        }
      }
      if (run) printf "\n# %s line %d\n", page, NR + 1
      next
    }
    fence != "" && $0 ~ /^ *(```+|~~~+) *$/ && index(substr($0, match($0, /[`~]/)), fence) == 1 {
      fence = ""; run = 0; next
    }
    fence != "" && run { print }
    END { if (fence != "") { printf "%s: a block is not closed\n", page > "/dev/stderr"; errors++ }
          exit errors > 0 }
  ' "$tree/$1" >"$2.blocks" || return 1
  # A failed command names itself and the page's line of its block.
  cat - "$2.blocks" >"$2" <<'PRELUDE'
set -E
doc_failed() {
  echo "status $1 at line $2 of $0: $(sed -n "$2p" "$0")"
  awk -v n="$2" 'NR <= n && /^# .* line [0-9]+$/ { at = substr($0, 3) }
                 END { print "in the block at " at }' "$0"
}
trap 'doc_failed $? $LINENO' ERR
PRELUDE
  rm "$2.blocks"
}

# The pages' links to each other, to their headings and to files of the tree lead somewhere.
python3=$(command -v python3 || echo /usr/bin/python3)
(cd "$tree" && "$python3" - "${pages[@]}") <<'LINKS' || fail "a link leads nowhere"
import os, re, sys
def anchors(path):
    found, fence = set(), False
    for line in open(path, encoding="utf-8"):
        if re.match(r" *(```|~~~)", line):
            fence = not fence
        elif not fence and line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            found.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return found
broken = 0
for page in sys.argv[1:]:
    text = re.sub(r"```.*?```", "", open(page, encoding="utf-8").read(), flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        path = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(path):
            print("%s: the link %s names no file" % (page, target)); broken += 1
        elif anchor and path.endswith(".md") and anchor not in anchors(path):
            print("%s: the link %s names no heading" % (page, target)); broken += 1
sys.exit(broken > 0)
LINKS

# One CMake minimum for a user, said alike everywhere: the plain build's, the CMake package's and
# the examples'; the README's build on all the machine's cores.
minimum=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$tree/CMakeLists.txt")
[ -n "$minimum" ] || fail "CMakeLists.txt says no cmake_minimum_required"
for project in examples/cmake-project examples/device; do
  grep -q "^cmake_minimum_required(VERSION $minimum)" "$tree/$project/CMakeLists.txt" ||
    fail "$project/CMakeLists.txt does not require CMake $minimum, as the plain build does"
done
grep -q "VERSION_LESS $minimum)" "$tree/package/VellumtideConfig.cmake.in" ||
  fail "the CMake package does not stop below CMake $minimum"
grep -q "CMake $minimum or newer" "$tree/README.md" || fail "the README does not say CMake $minimum"
other=$(cd "$tree" && grep -noE "CMake [0-9]+\.[0-9]+" README.md docs/*.md |
  grep -vE "CMake ($minimum|3\.25)$" || true)
[ -z "$other" ] || fail "a CMake version other than $minimum (users) and 3.25 (presets): $other"
grep -qE '^cmake --build build .*(-j|--parallel)' "$tree/README.md" ||
  fail "the README's build does not use all the cores"

# Every page's marks first, so that an unmarked block fails before anything runs.
for page in "${pages[@]}"; do
  [ -f "$tree/$page" ] || fail "no $page in the tracked tree"
  extract "$page" "$work/blocks/${page//\//_}.sh" ||
    fail "$page: every shell block must be marked runnable or manual"
done
# What the tree holds outside build/ (the one folder .gitignore leaves to builds): the commands
# may add nothing else to it.
tree_files() { (cd "$tree" && find . -path ./build -prune -o -print | LC_ALL=C sort); }
tree_files >"$work/tree-before.txt"
for page in "${pages[@]}"; do
  script=$work/blocks/${page//\//_}.sh
  grep -q "^# .* line [0-9]*$" "$script" || continue
  echo "=== $page"
  status=0
  log=${script%.sh}.log
  (cd "$tree" && HOME=$work/home bash -eo pipefail "$script" </dev/null) >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    fail "$page: a command ended with status $status (the blocks run: $script)"
  fi
  tree_files | LC_ALL=C comm -13 "$work/tree-before.txt" - >"$work/tree-added.txt"
  [ ! -s "$work/tree-added.txt" ] ||
    fail "$page: the commands left files in the source tree: $(tr '\n' ' ' <"$work/tree-added.txt")"
done
echo ok
