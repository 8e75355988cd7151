#!/usr/bin/python3
"""A release file's name claims a CRC, so a file under that name must be complete or not be there.

The real, statically linked vellumtide is run as a build farm treats it, and the release folder
is examined after every run:

  faults     each openat, write, close and renameat call of a `cbad` run fails in turn (strace
             -e inject) with ENOSPC and with EIO, into an empty folder, over the same release,
             over an older release of other bytes and over files of other lengths; once more with
             a failed write whose temporary file cannot be removed either
  kills      a few hundred runs killed with SIGKILL at random moments of their write phase, into
             an empty folder and over an older release of the same names with other bytes
  full_disk  a real full disk: tmpfs mounts of 64 KiB to 480 KiB (skipped where mounting fails)

After every run: the exit status is 255 unless every selected file holds the new release; no
"success" line names a file that is not complete; every file under a release name is the new
release file or exactly what stood there before (and vellumtide-check calls it ok); no temporary
file is left, except after a kill.

Usage: release_faults.py faults|kills|full_disk TOOL CHECK_TOOL
"""

import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TYPES = "cbad"
SUCCESS_RE = re.compile(r"create file: (.*)  success!\r\n")


def hex_record(record_type, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, record_type]) + bytes(data)
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF) + "\r\n"


def input_text(data_size):
    """Data from 0 to data_size with the tag bytes 01 02 03 04 and a zero reserved field."""
    image = bytearray((i * 7 + 0x5B) & 0xFF for i in range(data_size))
    image[0xC2:0xC6] = b"\x01\x02\x03\x04"
    image[0xC8:0xCC] = bytes(4)
    text = hex_record(4, 0, b"\x00\x00")
    for offset in range(0, data_size, 16):
        text += hex_record(0, offset, image[offset:offset + 16])
    return text + ":00000001FF\r\n"


def run_tool(tool, folder, out_size):
    return subprocess.run([tool, "app", str(out_size), TYPES], cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def release_files(folder):
    """The files a run leaves beside its input, by name."""
    files = {}
    for name in os.listdir(folder):
        if name != "app.hex":
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    return files


def make_release(tool, out_size):
    """The files of a complete release, by name, and their total size."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "app.hex"), "w", newline="") as f:
            f.write(input_text(0x400))
        r = run_tool(tool, folder, out_size)
        if r.returncode != 1:
            sys.exit("the release without faults failed:\n" + r.stdout.decode("latin-1"))
        files = release_files(folder)
    if len(files) != len(TYPES):
        sys.exit("the release without faults wrote %s" % sorted(files))
    return files


def prepare(folder, before):
    """A fresh folder holding the input and the files of before."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    with open(os.path.join(folder, "app.hex"), "w", newline="") as f:
        f.write(input_text(0x400))
    for name, data in before.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def problems_after(folder, before, new, status, console, killed=False):
    """What is wrong with the folder after a run; an empty list when nothing is."""
    found = []
    now = release_files(folder)
    temporary = sorted(name for name in now if name.startswith("."))
    if temporary and not killed:
        found.append("temporary files left: %s" % temporary)
    for name in sorted(now):
        if name.startswith("."):
            continue
        if name not in new:
            found.append("%s: a file no run should make" % name)
        elif now[name] != new[name] and now[name] != before.get(name):
            found.append("%s: neither the new release file nor what stood there before (%d bytes)"
                         % (name, len(now[name])))
    for name in sorted(set(before) - set(now)):
        if not name.startswith(".") and before[name] != new.get(name):
            found.append("%s: the earlier file was removed" % name)
    complete = all(now.get(name) == data for name, data in new.items())
    if not killed and status != 255 and not (status == 1 and complete):
        found.append("exit status %d, and %s" % (status, "every file is complete" if complete
                                                  else "not every file is complete"))
    for name in SUCCESS_RE.findall(console):
        if now.get(name) != new.get(name):
            found.append("%s: reported a success, but it is not the complete file" % name)
    return found


def check_tool_says_ok(check_tool, folder, before):
    """Each file the run changed, on its own: after a failed run a folder may rightly hold new
    files beside older ones, and the older ones need not be sound."""
    found = []
    for name, data in sorted(release_files(folder).items()):
        if name.startswith(".") or data == before.get(name):
            continue
        r = subprocess.run([check_tool, "--", name], cwd=folder, stdout=subprocess.PIPE,
                           check=False)
        if r.returncode != 0:
            found.append("vellumtide-check: " + r.stdout.decode("latin-1").strip())
    return found


# The CRC's generator polynomial as bytes: XORed into the growth of a release, it leaves every
# CRC-16/XMODEM as it was.
GROWTH_AT = 0x2000
POLYNOMIAL = b"\x01\x10\x21"


def older_release(new):
    """The same release files, names and CRCs with other bytes in their growth: an older release
    under the very same names, with other bytes, that is still a sound release."""
    older = {}
    for name, data in new.items():
        if name.endswith(".bin"):
            image = bytearray(data)
            for i, b in enumerate(POLYNOMIAL):
                image[GROWTH_AT + i] ^= b
            older[name] = bytes(image)
    image = next(data for name, data in older.items())
    changed = image[GROWTH_AT:GROWTH_AT + len(POLYNOMIAL)]
    for name, data in new.items():
        if name.endswith(".bin"):
            continue
        lines = data.split(b"\r\n")
        if "_AP_" in name:
            for i, b in enumerate(changed):
                lines[GROWTH_AT + i] = b"%02X" % b
        elif name.endswith(".hex"):
            line = 1 + GROWTH_AT // 16
            record = hex_record(0, GROWTH_AT, image[GROWTH_AT:GROWTH_AT + 16])
            lines[line] = record[:-2].encode()
        else:
            row = 2 + GROWTH_AT // 8
            entries = lines[row].split(b", ")
            for i, b in enumerate(changed):
                entries[i] = (b"\t" if i == 0 else b"") + b"0x%02X" % b
            lines[row] = b", ".join(entries)
        older[name] = b"\r\n".join(lines)
    return older


def earlier_states(tool, new):
    """The folder states a run may meet: by name, the files that stand there before it."""
    older = older_release(new)
    assert sorted(older) == sorted(new) and older != new
    other_lengths = {name: b"\x00" * 100 for name in new}
    return {"empty folder": {}, "same release": dict(new), "older release": older,
            "files of other lengths": other_lengths}


def strace_run(tool, folder, injections, trace):
    # Only traced calls can be made to fail.
    command = ["strace", "-f", "-qq", "-o", trace,
               "-e", "trace=" + ",".join(syscall for syscall, _ in injections)]
    for syscall, fault in injections:
        if fault:
            command += ["-e", "inject=%s:%s" % (syscall, fault)]
    r = subprocess.run(command + [tool, "app", "16", TYPES], cwd=folder,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    with open(trace, encoding="latin-1") as f:
        return r, f.read()


def faults(tool, check_tool):
    if shutil.which("strace") is None:
        sys.exit("strace is not installed (Debian package strace)")
    new = make_release(tool, 16)
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "release")
        trace = os.path.join(work, "trace")
        for state, before in earlier_states(tool, new).items():
            for syscall in ("openat", "write", "close", "renameat"):
                for errno_name in ("ENOSPC", "EIO"):
                    n = 1
                    while True:
                        prepare(folder, before)
                        r, traced = strace_run(
                            tool, folder, [(syscall, "error=%s:when=%d" % (errno_name, n))], trace)
                        if "INJECTED" not in traced:
                            break
                        runs += 1
                        console = r.stdout.decode("latin-1")
                        found = problems_after(folder, before, new, r.returncode, console)
                        found += check_tool_says_ok(check_tool, folder, before)
                        if r.stderr:
                            found.append("standard error: %r" % r.stderr)
                        failures += ["%s, %s call %d fails with %s: %s"
                                     % (state, syscall, n, errno_name, f) for f in found]
                        n += 1
                    # A file that already holds the new bytes is neither written nor renamed.
                    unchanged = state == "same release" and syscall == "renameat"
                    if (n == 1) != unchanged:
                        failures.append("%s: %d %s calls to fail" % (state, n - 1, syscall))

        # A failed write whose temporary file cannot be removed either must say so.
        prepare(folder, {})
        _, traced = strace_run(tool, folder, [("write", None)], trace)
        file_writes = [i + 1 for i, line in enumerate(traced.splitlines())
                       if re.search(r"write\((?![12],)\d+,", line)]
        prepare(folder, {})
        r, _ = strace_run(tool, folder, [("write", "error=ENOSPC:when=%d" % file_writes[0]),
                                         ("unlinkat", "error=EACCES")], trace)
        left = sorted(name for name in os.listdir(folder) if name.startswith("."))
        console = r.stdout.decode("latin-1")
        first = next(name for name in new if name.endswith(".h"))
        expected = "write file: %s  fail!\r\n\nremove file: %s  fail!\r\n\n" % (
            first, left[0] if left else "?")
        if r.returncode != 255 or len(left) != 1 or not console.endswith(expected):
            failures.append("a temporary file that cannot be removed: status %d, left %s, "
                            "console ends %r" % (r.returncode, left, console[-200:]))
    print("%d runs with an injected fault" % runs)
    return failures


def kills(tool, check_tool):
    new = make_release(tool, 64)
    older = older_release(new)
    assert sorted(older) == sorted(new) and older != new
    failures = []
    in_write_phase = 0
    rng = random.Random(12)
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "release")

        def timed(types, before):
            prepare(folder, before)
            start = time.perf_counter()
            subprocess.run([tool, "app", "64", types], cwd=folder, stdout=subprocess.DEVNULL,
                           check=False)
            return time.perf_counter() - start

        # The write phase lies between the end of a run that writes nothing and the end of one
        # that writes everything; the kills are spread over it, with a margin on either side.
        no_writes = statistics.median(timed("", {}) for _ in range(15))
        full = statistics.median(timed(TYPES, older) for _ in range(15))
        # 300 kills at moments of the run's measured time; on a loaded machine few of them may
        # fall while files are being written, which the kills by work below make sure of.
        runs = 0
        while runs < 300:
            i = runs
            runs += 1
            before = {} if i % 2 == 0 else older
            prepare(folder, before)
            delay = rng.uniform(0.7 * no_writes, 1.2 * full)
            process = subprocess.Popen([tool, "app", "64", TYPES], cwd=folder,
                                       stdout=subprocess.DEVNULL)
            deadline = time.perf_counter() + delay
            while time.perf_counter() < deadline:
                pass
            process.kill()
            status = process.wait()
            now = release_files(folder)
            complete = [name for name in new if now.get(name) == new[name] != before.get(name)]
            if status == -9 and (any(name.startswith(".") for name in now) or
                                 0 < len(complete) < len(new)):
                in_write_phase += 1
            found = problems_after(folder, before, new, status, "", killed=True)
            found += check_tool_says_ok(check_tool, folder, {})
            failures += ["kill %d after %.2f ms, over %s: %s"
                         % (i, 1000 * delay, "an older release" if before else "nothing", f)
                         for f in found]
        print("%d kills between %.2f and %.2f ms; %d fell while files were being written"
              % (runs, 700 * no_writes, 1200 * full, in_write_phase))

        def killed_run(before, syscall, n):
            prepare(folder, before)
            trace = os.path.join(work, "trace")
            subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + syscall,
                            "-e", "inject=%s:signal=SIGKILL:when=%d" % (syscall, n), tool, "app",
                            "64", TYPES], cwd=folder, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            with open(trace, encoding="latin-1") as f:
                return "killed by SIGKILL" in f.read()

        by_work = kills_by_work(killed_run, older, lambda before: (
            problems_after(folder, before, new, -9, "", killed=True) +
            check_tool_says_ok(check_tool, folder, {})), failures)
    if in_write_phase + by_work < 30:
        failures.append("only %d kills fell while files were being written"
                        % (in_write_phase + by_work))
    return failures


def kills_by_work(killed_run, older, problems, failures):
    """Kills at a point of the run's work, not of its time, which a loaded machine stretches:
    the run gets SIGKILL at the Nth call of each system call that writes, renames or removes
    (strace's injection), over nothing and over an older release. killed_run(before, syscall, n)
    makes one such run and says whether the kill came; problems(before) is what is wrong after
    it. The number of kills made."""
    if shutil.which("strace") is None:
        sys.exit("strace is not installed (Debian package strace)")
    made = 0
    for syscall in ("openat", "write", "close", "renameat", "renameat2", "unlinkat"):
        for before in ({}, older):
            for n in range(1, 200):
                if not killed_run(before, syscall, n):
                    break
                made += 1
                failures += ["killed at %s call %d, over %s: %s"
                             % (syscall, n, "an older release" if before else "nothing", f)
                             for f in problems(before)]
    print("%d kills at the calls that write, rename and remove" % made)
    return made


def tmpfs_mounted(mount_point, size, runs):
    """Mounts a tmpfs of size KiB; exits as skipped when the first mount fails, where mounting
    is not allowed. False for a later failed mount."""
    mounted = subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % size, "tmpfs", mount_point],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if mounted.returncode == 0:
        return True
    if runs == 0:
        print("skipped: cannot mount a tmpfs here: " + mounted.stdout.decode("latin-1").strip())
        sys.exit(SKIPPED)
    return False


def unmount(mount_point):
    subprocess.run(["umount", mount_point], check=False)


def report(failures):
    """Prints the failures, the first 40 of them, and exits with the test's status."""
    for failure in failures[:40]:
        print("FAILED: " + failure)
    if len(failures) > 40:
        print("... and %d more" % (len(failures) - 40))
    sys.exit(1 if failures else 0)


def full_disk(tool, check_tool):
    new = make_release(tool, 16)
    older = older_release(new)
    other_lengths = {name: b"\x00" * 1000 for name in new}
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as work:
        mount_point = os.path.join(work, "disk")
        os.mkdir(mount_point)
        for size in range(64, 481, 16):
            for state, old_files in (("empty disk", {}), ("older release", older),
                                     ("files of other lengths", other_lengths)):
                if not tmpfs_mounted(mount_point, size, runs):
                    failures.append("mount of %d KiB failed" % size)
                    continue
                try:
                    folder = os.path.join(mount_point, "release")
                    prepare(folder, {})
                    # The older files that fit the disk, in the order the tool writes them.
                    for name in sorted(old_files, key=lambda n: (n.endswith(".bin"), "_AP" in n,
                                                                n.endswith(".hex"))):
                        path = os.path.join(folder, name)
                        try:
                            with open(path, "wb") as f:
                                f.write(old_files[name])
                        except OSError:
                            os.remove(path)
                    before = release_files(folder)
                    r = run_tool(tool, folder, 16)
                    runs += 1
                    console = r.stdout.decode("latin-1")
                    found = problems_after(folder, before, new, r.returncode, console)
                    found += check_tool_says_ok(check_tool, folder, before)
                    failures += ["%d KiB, %s: %s" % (size, state, f) for f in found]
                finally:
                    unmount(mount_point)
    print("%d runs on full disks of 64 to 480 KiB" % runs)
    return failures


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("faults", "kills", "full_disk"):
        sys.exit(__doc__)
    mode, tool, check_tool = sys.argv[1:]
    report({"faults": faults, "kills": kills, "full_disk": full_disk}[mode](tool, check_tool))


if __name__ == "__main__":
    main()
