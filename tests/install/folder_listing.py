#!/usr/bin/python3
"""What a folder holds, and what a release may have changed in it.

  folder_listing.py list DIR                 every entry below DIR, links not followed: one line
                                              each, "path<TAB>kind<TAB>what" (a file's SHA-256,
                                              a link's target; a FIFO or device is "other",
                                              never opened)
  folder_listing.py compare BEFORE AFTER NAME  exits 1, saying why, unless every difference
                                              between the two listings is a file directly in the
                                              folder named as a release file of NAME, a
                                              temporary file the tool leaves of one,
                                              release.txt or release.json
"""

import hashlib
import os
import re
import stat
import sys

TAG = r"_[0-9A-F]{2}_[0-9A-F]{2}_V(?:[0-9]{1,3}\.[0-9]{1,3}|DB[0-9]{1,3})_CRC[0-9A-F]{4}"


def listing(folder):
    lines = []
    for root, dirs, files in os.walk(folder):
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                lines.append("%s\tlink\t%s" % (relative, os.readlink(path)))
            elif os.path.isdir(path):
                lines.append("%s\tfolder\t" % relative)
            elif not stat.S_ISREG(os.lstat(path).st_mode):
                lines.append("%s\tother\t" % relative)
            else:
                with open(path, "rb") as f:
                    lines.append("%s\tfile\t%s" % (relative, hashlib.sha256(f.read()).hexdigest()))
    return sorted(lines)


def entries(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return dict(line.rstrip("\n").split("\t", 1) for line in f if line.strip())


def release_may_change(relative, kind, name):
    if "/" in relative or kind.split("\t")[0] != "file":
        return False
    release = re.escape(name) + "(?:" + TAG + r"\.(?:h|hex|bin)|_AP" + TAG + r"\.hex)"
    temporary = (r"\.(?:" + re.escape(name) + r"(?:_AP)?|release\.txt|release\.json)~[0-9A-Za-z]{8}"
                 r"\.tmp|\." + release + r"\.tmp-[0-9]+")
    return (relative in ("release.txt", "release.json") or
            re.fullmatch(release + "|" + temporary, relative) is not None)


def compare(before_path, after_path, name):
    before, after = entries(before_path), entries(after_path)
    problems = []
    for relative in sorted(set(before) | set(after)):
        old, new = before.get(relative), after.get(relative)
        if old == new:
            continue
        for state in (old, new):
            if state is not None and not release_may_change(relative, state, name):
                problems.append("%s: %s, then %s" % (relative, old or "absent", new or "absent"))
                break
    for problem in problems:
        print("changed: " + problem)
    return 1 if problems else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "list":
        sys.stdout.write("".join(line + "\n" for line in listing(sys.argv[2])))
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "compare":
        return compare(*sys.argv[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
