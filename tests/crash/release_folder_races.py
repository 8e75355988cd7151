#!/usr/bin/python3
"""Releases into one folder at the same time, and a folder changed under a release, with the real
vellumtide-release; every run is bounded in time and a run that hangs fails the test.

  parallel   rounds of two and three runs started together into one folder: of one NAME from
             different inputs, and of different NAMEs. Every run ends with status 0, release.txt
             names a complete release that is there (one of the runs'), no other release of the
             NAME is left, every NAME's release is complete, and the user's files are as they were.
  swaps      rounds in which, at a random moment of the run, DIR is exchanged for a link to another
             folder that holds a release of the same NAME, or a stale release file is exchanged
             for a link to such a file outside DIR or for a FIFO. A run works in one folder only,
             the one DIR named when the run opened it; nothing outside DIR changes; a run that
             ends with status 0 leaves a complete release with its release.txt there.
  temporaries  rounds in which a watcher takes the first temporary file a run makes away from
             DIR and puts a link to a file outside DIR in its place, before the run renames it
             into place. What a run renames into place is the file it wrote: it never reports a
             release whose files are not its own (status 0 only with the complete release and its
             release.txt), and the file behind the link stays where it is, as it was.

RELEASE_PROGRAM may be a command of several words (an emulator and a .exe).

Usage: release_folder_races.py parallel|swaps|temporaries RELEASE_PROGRAM [ROUNDS]
(ROUNDS of temporaries, 300 unless given)
"""

import hashlib
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_faults import input_text, report  # noqa: E402
from release_folder_faults import USER_FILES, folder_files, write  # noqa: E402

TYPES = "cbad"
# A run into a folder of a few files takes milliseconds; one that takes this long hangs.
# A run that hangs, not one slowed by a loaded machine.
RUN_LIMIT = 60


def command(program, name, size, folder="rel", input_file=None):
    return shlex.split(program) + ["--output-directory", folder, input_file or name + ".hex",
                                   str(size), TYPES, name]


def reference_release(program, name, data_size, size):
    """The release files and release.txt of one run alone."""
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, name + ".hex"), input_text(data_size).encode())
        r = subprocess.run(command(program, name, size), cwd=work, stdout=subprocess.PIPE,
                           timeout=RUN_LIMIT, check=False)
        if r.returncode != 0:
            sys.exit("the release alone failed:\n" + r.stdout.decode("latin-1"))
        files = folder_files(os.path.join(work, "rel"))
    files.pop("release.json")
    return files.pop("release.txt"), files


def manifest_problems(now):
    """release.json beside release.txt names the files release.txt lists, with their SHA-256."""
    if "release.txt" not in now:
        return []
    try:
        manifest = json.loads(now["release.json"].decode("utf-8"))
    except (KeyError, ValueError) as error:
        return ["release.json beside release.txt does not read: %s" % error]
    listed = now["release.txt"].decode("utf-8").splitlines()
    named = [entry["name"] for entry in manifest["files"]]
    found = []
    if named != listed:
        found.append("release.json names %s, release.txt lists %s" % (named, listed))
    for entry in manifest["files"]:
        data = now.get(entry["name"])
        if data is None or hashlib.sha256(data).hexdigest() != entry["sha256"]:
            found.append("%s is not the file release.json gives" % entry["name"])
    return found


def prepare(work, inputs, earlier):
    shutil.rmtree(work, ignore_errors=True)
    for name, data_size in inputs.items():
        write(os.path.join(work, name + ".hex"), input_text(data_size).encode())
    for name, data in list(USER_FILES.items()) + list(earlier.items()):
        write(os.path.join(work, "rel", name), data)


def start(program, work, name, size, input_file=None):
    return subprocess.Popen(command(program, name, size, "rel", input_file), cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(process, failures, what):
    try:
        out, err = process.communicate(timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        failures.append("%s: a run did not end within %d s" % (what, RUN_LIMIT))
        return None, b""
    # A complete release says nothing on standard error; a failed one says why there.
    if err and (process.returncode == 0 or any(
            not line.startswith(b"vellumtide-release: ") for line in err.splitlines())):
        failures.append("%s: standard error %r" % (what, err))
    return process.returncode, out


def user_files_problems(now):
    return ["the user's %s is %s" % (name, "gone" if name not in now else "changed")
            for name, data in USER_FILES.items() if now.get(name) != data]


def parallel(program):
    # Three releases of app from different inputs and sizes, and two other NAMEs.
    same = [(0x300, 0), (0x400, 16), (0x500, 32)]
    app = [reference_release(program, "app", data_size, size) for data_size, size in same]
    others = {name: reference_release(program, name, 0x200 + 0x80 * i, 0)
              for i, name in enumerate(("boot", "extra"))}
    earlier = dict(app[0][1])
    earlier["release.txt"] = app[0][0]
    failures = []
    rng = random.Random(23)
    rounds = 0
    started = time.perf_counter()
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        for round_number in range(300):
            rounds += 1
            runs = 2 + round_number % 2
            same_name = round_number % 3 != 2
            what = "round %d (%d runs of %s)" % (round_number, runs,
                                                 "one NAME" if same_name else "different NAMEs")
            if same_name:
                # Each run reads an input of its own.
                jobs = rng.sample(range(3), runs)
                prepare(work, {}, earlier)
                for i in jobs:
                    write(os.path.join(work, "in%d.hex" % i), input_text(same[i][0]).encode())
                processes = [start(program, work, "app", same[i][1], "in%d.hex" % i)
                             for i in jobs]
            else:
                names = ["app", "boot", "extra"][:runs]
                prepare(work, {"app": same[1][0], "boot": 0x200, "extra": 0x280}, earlier)
                processes = [start(program, work, name, same[1][1] if name == "app" else 0)
                             for name in names]
            statuses = [finish(p, failures, what)[0] for p in processes]
            now = folder_files(os.path.join(work, "rel"))
            found = user_files_problems(now) + manifest_problems(now)
            if any(status != 0 for status in statuses):
                found.append("statuses %s" % statuses)
            manifest = now.get("release.txt")
            if same_name:
                # release.txt names one run's release, that release is all of app that is left.
                releases = [app[i] for i in jobs]
                matching = [files for text, files in releases if text == manifest]
                if not matching:
                    found.append("release.txt names no run's release: %r" % (manifest,))
                else:
                    left = {k: v for k, v in now.items()
                            if k not in USER_FILES and k not in ("release.txt", "release.json")}
                    if left != matching[0]:
                        found.append("the folder holds %s besides the user's files, not the "
                                     "release release.txt names" % sorted(left))
            else:
                expected = {"app": app[1]}
                expected.update(others)
                for name in names:
                    text, files = expected[name]
                    for file_name, data in files.items():
                        if now.get(file_name) != data:
                            found.append("%s of %s is not complete" % (file_name, name))
                if manifest not in [expected[name][0] for name in names]:
                    found.append("release.txt names no run's release: %r" % (manifest,))
            failures += ["%s: %s" % (what, f) for f in found]
    print("%d rounds of parallel runs in %.1f s" % (rounds, time.perf_counter() - started))
    return failures


def listing(folder):
    """Every entry below folder, links not followed."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                entries[os.path.relpath(path, folder)] = "link " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entries[os.path.relpath(path, folder)] = f.read()
            else:
                entries[os.path.relpath(path, folder)] = "other"
    return entries


def swaps(program):
    new_text, new_files = reference_release(program, "app", 0x400, 0)
    old_text, old_files = reference_release(program, "app", 0x300, 0)
    earlier = dict(old_files)
    earlier["release.txt"] = old_text
    stale = sorted(name for name in old_files if name.endswith(".bin"))[0]
    failures = []
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        durations = []
        for _ in range(9):
            prepare(work, {"app": 0x400}, earlier)
            begin = time.perf_counter()
            subprocess.run(command(program, "app", 0), cwd=work, stdout=subprocess.DEVNULL,
                           timeout=RUN_LIMIT, check=False)
            durations.append(time.perf_counter() - begin)
        full = sorted(durations)[len(durations) // 2]
        rounds = 0
        started = time.perf_counter()
        for round_number in range(300):
            rounds += 1
            kind = ("folder", "link", "fifo")[round_number % 3]
            what = "round %d (%s swapped)" % (round_number, kind)
            prepare(work, {"app": 0x400}, earlier)
            # Outside DIR: a folder and a file that hold a release of app, which would go if a
            # step were sent there.
            outside = os.path.join(work, "outside")
            for name, data in old_files.items():
                write(os.path.join(outside, name), data)
            outside_before = listing(outside)
            rel = os.path.join(work, "rel")
            rel_before = listing(rel)
            process = start(program, work, "app", 0)
            deadline = time.perf_counter() + rng.uniform(0, 1.2 * full)
            while time.perf_counter() < deadline:
                pass
            if kind == "folder":
                moved = rel + ".moved"
                os.rename(rel, moved)
                os.symlink(outside, rel)
            else:
                replacement = os.path.join(rel, ".swap")
                if kind == "link":
                    os.symlink(os.path.join(outside, stale), replacement)
                else:
                    os.mkfifo(replacement)
                try:
                    os.rename(replacement, os.path.join(rel, stale))
                except OSError:
                    pass
            status, out = finish(process, failures, what)
            found = []
            outside_changed = listing(outside) != outside_before
            if kind == "folder":
                # The run releases into the folder DIR named when it opened it, and only there:
                # the one moved away, or (swapped before it started) the other one.
                moved_changed = listing(moved) != rel_before
                if outside_changed and moved_changed:
                    found.append("the run changed both the folder it was given and the other")
                given = outside if outside_changed else moved
            else:
                if outside_changed:
                    found.append("a file outside DIR changed")
                given = rel
            if status == 0:
                now = listing(given)
                if now.get("release.txt") != new_text or manifest_problems(now) or any(
                        now.get(name) != data for name, data in new_files.items()):
                    found.append("status 0 without the complete release and its release.txt")
            elif status not in (1, None):
                found.append("status %s" % status)
            failures += ["%s: %s\n%s" % (what, f, out.decode("latin-1")) for f in found]
    print("%d rounds with a swap within %.2f ms of the start, in %.1f s"
          % (rounds, 1200 * full, time.perf_counter() - started))
    return failures


TEMPORARY_RE = re.compile(r"\.(app|app_AP|release\.txt)~[0-9A-Za-z]{8}\.tmp")


def temporaries(program, rounds_wanted=300):
    new_text, new_files = reference_release(program, "app", 0x400, 0)
    old_text, old_files = reference_release(program, "app", 0x300, 0)
    earlier = dict(old_files)
    earlier["release.txt"] = old_text
    failures = []
    swapped_rounds = 0
    started = time.perf_counter()
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        for round_number in range(rounds_wanted):
            prepare(work, {"app": 0x400}, earlier if round_number % 2 else {})
            outside = os.path.join(work, "outside")
            write(os.path.join(outside, "kept.bin"), b"the user's file outside DIR\n")
            rel = os.path.join(work, "rel")
            os.makedirs(rel, exist_ok=True)
            process = start(program, work, "app", 0)
            swapped = None
            while swapped is None and process.poll() is None:
                for name in os.listdir(rel):
                    if not TEMPORARY_RE.fullmatch(name):
                        continue
                    try:
                        os.rename(os.path.join(rel, name), os.path.join(work, "taken"))
                        os.symlink(os.path.join(outside, "kept.bin"), os.path.join(rel, name))
                        swapped = name
                    except OSError:
                        pass
                    break
            what = "round %d (%s)" % (round_number, swapped or "nothing swapped")
            status, out = finish(process, failures, what)
            swapped_rounds += swapped is not None
            found = []
            if listing(outside) != {"kept.bin": b"the user's file outside DIR\n"}:
                found.append("the file outside DIR moved or changed")
            now = listing(rel)
            if status == 0:
                if now.get("release.txt") != new_text or any(
                        now.get(name) != data for name, data in new_files.items()):
                    found.append("status 0 without the complete release and its release.txt")
            elif status not in (1, None):
                found.append("status %s" % status)
            if now.get("release.txt") == new_text and any(
                    now.get(name) != data for name, data in new_files.items()):
                found.append("release.txt names files that are not the release's")
            failures += ["%s: %s\n%s" % (what, f, out.decode("latin-1")) for f in found]
    print("%d rounds, %d with a temporary file swapped for a link, in %.1f s"
          % (rounds_wanted, swapped_rounds, time.perf_counter() - started))
    return failures


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("parallel", "swaps", "temporaries"):
        sys.exit(__doc__)
    mode, program = sys.argv[1:3]
    if mode == "temporaries" and len(sys.argv) == 4:
        report(temporaries(program, int(sys.argv[3])))
        return
    report({"parallel": parallel, "swaps": swaps, "temporaries": temporaries}[mode](program))


if __name__ == "__main__":
    main()
