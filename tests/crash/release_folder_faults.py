#!/usr/bin/python3
"""A release folder is the user's: a release into it loses nothing and leaves no release.txt that
lies, whatever happens to the run.

The real vellumtide-release releases into a folder that holds the user's files and an earlier
release of the same name, and the folder is examined after every run:

  faults     each openat, read, write, close, renameat, unlinkat and flock call fails in turn
             (strace -e inject) with ENOSPC and with EIO, over the earlier release and into a
             folder without one
  kills      a few hundred runs killed with SIGKILL at random moments
  full_disk  a real full disk: tmpfs mounts of 64 KiB to 720 KiB (skipped where mounting fails)

After every run: every user file is there with its bytes; every file under a release name holds
the new release's bytes or the earlier release's; release.txt names either the new release, all
of whose files are complete, or (only where the run changed nothing at all) the earlier one; the
status is 0 only for a complete release with its release.txt and no earlier file left.

Usage: release_folder_faults.py faults|kills|full_disk RELEASE_PROGRAM
"""

import errno
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_faults import (input_text, kills_by_work, report, tmpfs_mounted,  # noqa: E402
                            unmount)

TYPES = "cbad"
USER_FILES = {
    "notes.md": b"my notes\n",
    "sub/deeper.txt": b"deep\n",
    "other_01_02_V3.4_CRC1234.bin": b"another product\n",
    "app_01_02_V3.4_CRC1234.bin.bak": b"a backup\n",
}
# A killed run may leave its temporary files, and a checked stale file under the name it is
# removed from; the next run removes both.
TEMPORARY_RE = re.compile(
    r"\.(app|app_AP|release\.txt|release\.json)~[0-9A-Za-z]{8}\.tmp"
    r"|\.vellumtide-removing~[0-9a-z]{12}")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def folder_files(folder):
    """Every file below folder, by its path relative to it."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def command(program, size=16):
    return [program, "--output-directory", "rel", "app.hex", str(size), TYPES, "app"]


def release_of(program, data_size):
    """The release files of an input of data_size bytes (release.json among them: it too holds
    the new bytes or the earlier ones, and is complete beside the new release.txt), and its
    release.txt."""
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "app.hex"), input_text(data_size).encode())
        r = subprocess.run(command(program), cwd=work, stdout=subprocess.PIPE, check=False)
        if r.returncode != 0:
            sys.exit("the release without faults failed:\n" + r.stdout.decode("latin-1"))
        files = folder_files(os.path.join(work, "rel"))
    manifest = files.pop("release.txt")
    return files, manifest


def prepare(work, earlier):
    """work holds the input, and work/rel the user's files and the files of earlier."""
    shutil.rmtree(work, ignore_errors=True)
    write(os.path.join(work, "app.hex"), input_text(0x400).encode())
    for name, data in list(USER_FILES.items()) + list(earlier.items()):
        write(os.path.join(work, "rel", name), data)
    return folder_files(os.path.join(work, "rel"))


def problems_after(folder, before, new, old, status, killed=False):
    found = []
    now = folder_files(folder) if os.path.isdir(folder) else {}
    for name, data in USER_FILES.items():
        if now.get(name) != data:
            found.append("the user's %s is %s" % (name, "gone" if name not in now else "changed"))
    release_names = set(new[0]) | set(old[0])
    for name, data in sorted(now.items()):
        if name in USER_FILES or name == "release.txt":
            continue
        if TEMPORARY_RE.fullmatch(name):
            if not killed:
                found.append("temporary file left: " + name)
        elif name not in release_names:
            found.append("%s: a file no run should make" % name)
        elif data != new[0].get(name) and data != old[0].get(name):
            found.append("%s: neither the new release's bytes nor the earlier ones" % name)
    complete = all(now.get(name) == data for name, data in new[0].items())
    manifest = now.get("release.txt")
    if manifest is not None:
        if manifest == new[1]:
            if not complete:
                found.append("release.txt names the new release, which is not complete")
        elif manifest == old[1] and old[1]:
            if now != before:
                found.append("the earlier release.txt stands beside a changed folder")
        else:
            found.append("release.txt names neither release: %r" % manifest[:200])
    stale = [name for name in old[0] if name in now and name not in new[0]]
    if status == 0 and (manifest != new[1] or not complete or stale):
        found.append("status 0, but the release is not complete with its release.txt")
    if not killed and status not in (0, 1):
        found.append("status %d" % status)
    if not killed and status != 0 and manifest == new[1]:
        found.append("status %d beside the new release.txt" % status)
    return found


def earlier_states(program):
    old = release_of(program, 0x300)
    states = {"over the earlier release": dict(old[0]), "into the user's folder": {}}
    states["over the earlier release"]["release.txt"] = old[1]
    return old, states


def stream_problems(r):
    """A complete release says nothing on standard error; a failed one says why there, in
    vellumtide-release's own lines, and nowhere else."""
    errors = r.stderr.decode("latin-1").splitlines()
    if r.returncode == 0 and errors:
        return ["standard error of a complete release: %r" % r.stderr]
    if r.returncode != 0 and not errors:
        return ["a failure with nothing on standard error"]
    if any(not line.startswith("vellumtide-release: ") and not line.startswith(" ")
           and not line.startswith("usage:") for line in errors):
        return ["standard error holds more than diagnostics: %r" % r.stderr]
    return []


def strace_run(program, work, syscall, fault, trace):
    r = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + syscall,
                        "-e", "inject=%s:%s" % (syscall, fault)] + command(program),
                       cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    with open(trace, encoding="latin-1") as f:
        return r, f.read()


def faults(program):
    if shutil.which("strace") is None:
        sys.exit("strace is not installed (Debian package strace)")
    new = release_of(program, 0x400)
    old, states = earlier_states(program)
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        trace = os.path.join(scratch, "trace")
        for state, earlier in states.items():
            for syscall in ("openat", "read", "write", "close", "renameat", "unlinkat", "flock"):
                for errno_name in ("ENOSPC", "EIO"):
                    n = 1
                    while n < 200:
                        before = prepare(work, earlier)
                        r, traced = strace_run(program, work, syscall,
                                               "error=%s:when=%d" % (errno_name, n), trace)
                        if "INJECTED" not in traced:
                            break
                        runs += 1
                        found = problems_after(os.path.join(work, "rel"), before, new,
                                               old if earlier else ({}, b""), r.returncode)
                        found += stream_problems(r)
                        # A file that could not be written, renamed or removed is named with
                        # the system's reason.
                        reason = os.strerror(getattr(errno, errno_name))
                        if (r.returncode != 0 and syscall in ("write", "renameat", "unlinkat")
                                and reason not in r.stderr.decode("latin-1")):
                            found.append("the failure does not say %r: %r" % (reason, r.stderr))
                        failures += ["%s, %s call %d fails with %s: %s"
                                     % (state, syscall, n, errno_name, f) for f in found]
                        n += 1
    print("%d runs with an injected fault" % runs)
    if runs < 100:
        failures.append("only %d runs with an injected fault" % runs)
    return failures + unreadable_release_txt(program)


def unreadable_release_txt(program):
    """A release.txt that cannot be read (every read of it fails) is neither a list nor empty:
    the run keeps it, says so, changes nothing and ends with status 1."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        for notes in (b"my notes\n", b""):
            before = prepare(work, {"release.txt": notes})
            r = subprocess.run(["strace", "-f", "-qq", "-o", os.path.join(scratch, "trace"),
                                "-P", os.path.join(work, "rel", "release.txt"),
                                "-e", "trace=read", "-e", "inject=read:error=EIO"]
                               + command(program), cwd=work, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, check=False)
            said = (r.stdout + r.stderr).decode("latin-1")
            what = "release.txt of %d bytes whose reads fail" % len(notes)
            if r.returncode != 1:
                failures.append("%s: status %d" % (what, r.returncode))
            if "cannot read rel/release.txt, so it is kept and no release is made" not in said:
                failures.append("%s: no line that says why: %s" % (what, said))
            if folder_files(os.path.join(work, "rel")) != before:
                failures.append("%s: the folder changed" % what)
    return failures


def kills(program):
    new = release_of(program, 0x400)
    old, states = earlier_states(program)
    earlier = states["over the earlier release"]
    failures = []
    rng = random.Random(17)
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        durations = []
        for _ in range(9):
            prepare(work, earlier)
            start = time.perf_counter()
            subprocess.run(command(program), cwd=work, stdout=subprocess.DEVNULL, check=False)
            durations.append(time.perf_counter() - start)
        full = sorted(durations)[len(durations) // 2]
        runs = 0
        changed = 0
        # 300 kills at moments of the run's measured time; on a loaded machine few of them may
        # fall after the folder began to change, which the kills by work below make sure of.
        while runs < 300:
            runs += 1
            before = prepare(work, earlier)
            delay = rng.uniform(0.2 * full, 1.2 * full)
            process = subprocess.Popen(command(program), cwd=work, stdout=subprocess.DEVNULL)
            deadline = time.perf_counter() + delay
            while time.perf_counter() < deadline:
                pass
            process.kill()
            status = process.wait()
            folder = os.path.join(work, "rel")
            if status == -9 and folder_files(folder) != before:
                changed += 1
            found = problems_after(folder, before, new, old, status, killed=status == -9)
            failures += ["kill %d after %.2f ms: %s" % (runs, 1000 * delay, f) for f in found]
        print("%d kills within %.2f ms; %d fell after the folder began to change"
              % (runs, 1200 * full, changed))
        snapshot = {}

        def killed_run(state, syscall, n):
            snapshot["before"] = prepare(work, state)
            trace = os.path.join(scratch, "trace")
            subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + syscall,
                            "-e", "inject=%s:signal=SIGKILL:when=%d" % (syscall, n)]
                           + command(program), cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            with open(trace, encoding="latin-1") as f:
                return "killed by SIGKILL" in f.read()

        by_work = kills_by_work(killed_run, earlier, lambda state: problems_after(
            os.path.join(work, "rel"), snapshot["before"], new, old if state else ({}, b""),
            -9, killed=True), failures)
    if changed + by_work < 30:
        failures.append("only %d kills fell after the folder began to change"
                        % (changed + by_work))
    return failures


def full_disk(program):
    new = release_of(program, 0x400)
    old, states = earlier_states(program)
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as scratch:
        mount_point = os.path.join(scratch, "disk")
        os.mkdir(mount_point)
        for size in range(64, 721, 16):
            for state, earlier in states.items():
                if not tmpfs_mounted(mount_point, size, runs):
                    failures.append("mount of %d KiB failed" % size)
                    continue
                try:
                    work = os.path.join(mount_point, "work")
                    try:
                        before = prepare(work, earlier)
                    except OSError:
                        continue  # the disk is too small for the folder as it stood
                    r = subprocess.run(command(program), cwd=work, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, check=False)
                    runs += 1
                    found = problems_after(os.path.join(work, "rel"), before, new,
                                           old if earlier else ({}, b""), r.returncode)
                    found += stream_problems(r)
                    failures += ["%d KiB, %s: %s" % (size, state, f) for f in found]
                finally:
                    unmount(mount_point)
    print("%d runs on full disks of 64 to 720 KiB" % runs)
    if runs < 30:
        failures.append("only %d runs on a full disk" % runs)
    return failures


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("faults", "kills", "full_disk"):
        sys.exit(__doc__)
    mode, program = sys.argv[1:]
    report({"faults": faults, "kills": kills, "full_disk": full_disk}[mode](program))


if __name__ == "__main__":
    main()
