#!/usr/bin/python3
"""release.json against a model of its own, made here from the files of real releases.

Releases a few inputs (the four formats at the actual size, a grown one, a block-rounded one, a
"DB" build, a release into a slot, one window of two) with vellumtide-release and reads the
manifest with Python's json module. Every file's size and SHA-256 must be what sha256sum and the
file system say; the tag, sizes and CRCs must be what the raw binary holds (its stamp at 0xC8, the
app CRC after the data, an independent CRC-16/XMODEM over it); the input's SHA-256 that of the
input; a second run into another folder gives the same bytes, and a run again leaves them as
they are.

The example of docs/release-format.md is the release.json of its release of examples/app.hex.

With --check, vellumtide-check says ok through each release.json, and BAD once a byte of a
file it names has changed. RELEASE and CHECK are commands: a path, or an emulator and a path (the
Windows programs under Wine, whose SHA-256 comes from BCrypt).

Usage: release_manifest_model.py --release COMMAND --source DIR [--check COMMAND]
"""

import argparse
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import crcmod.predefined

xmodem = crcmod.predefined.mkCrcFun("xmodem")


def hex_record(record_type, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, record_type]) + bytes(data)
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)


def application(size, version=(3, 4), window=None, other_window=None):
    image = bytearray((i * 7 + 3) & 0xFF for i in range(size))
    image[0xC2:0xC6] = bytes([0x01, 0x02, version[0], version[1]])
    image[0xC8:0xCC] = bytes(4)
    lines = [hex_record(4, 0, (window or 0).to_bytes(2, "big"))]
    lines += [hex_record(0, at, image[at:at + 32]) for at in range(0, size, 32)]
    if other_window is not None:
        lines.append(hex_record(4, 0, other_window.to_bytes(2, "big")))
        lines.append(hex_record(0, 0, bytes(range(8))))
    return ("\r\n".join(lines + [":00000001FF"]) + "\r\n").encode()


CASES = [
    # name, input bytes, OUT_SIZE, TYPES, options
    ("actual", application(0x300), 0, "cbad", []),
    ("grown", application(0x300), 32, "cbad", []),
    ("rounded", application(0x1234), 104, "bd", []),
    ("db", application(0x200, version=(0xDB, 7)), 0, "ad", []),
    ("slot", application(0x400), 0, "d", ["--slot-size", "32K"]),
    ("window", application(0x200, other_window=0x30), 0, "bd", ["--window", "0x0000"]),
]


def sha256sum(path):
    out = subprocess.run(["sha256sum", path], stdout=subprocess.PIPE, check=True).stdout
    return out.split()[0].decode()


def expected_fields(folder, manifest, input_bytes, name, out_size, options):
    """What the manifest must say, from the raw binary of the release (or, without one, the
    decoded byte list) and the input."""
    files = manifest["files"]
    binary = None
    for entry in files:
        path = os.path.join(folder, entry["name"])
        data = open(path, "rb").read()
        if entry["letter"] == "d":
            binary = data
        elif entry["letter"] == "a" and binary is None:
            binary = bytes(int(line, 16) for line in data.decode().split("\r\n") if line)
    app_size = int.from_bytes(binary[0xC8:0xCC], "little")
    data_end = app_size - 4
    major, minor = binary[0xC4], binary[0xC5]
    fields = {
        "format": "vellumtide-release/1",
        "name": name,
        "input": {"file": "in.hex", "sha256": hashlib.sha256(input_bytes).hexdigest()},
        "tag": {"identification": "%02X_%02X" % (binary[0xC2], binary[0xC3]),
                "version": "DB%d" % minor if major == 0xDB else "%d.%d" % (major, minor)},
        "window": "0x0000",
        "data_end": data_end,
        "app_size": app_size,
        "app_crc": "%04X" % xmodem(binary[:data_end]),
        "out_size": out_size,
        "out_code_size": len(binary),
        "release_crc": "%04X" % xmodem(binary),
    }
    if "--slot-size" in options:
        fields["slot"] = {"size": 32768, "used": app_size, "left": 32768 - app_size}
    stored = binary[data_end] | binary[data_end + 1] << 8
    problems = [] if stored == xmodem(binary[:data_end]) else ["the app CRC is not stored after the data"]
    return fields, problems


def run(program, folder, input_path, out_size, types, options):
    args = program + options + ["--output-directory", folder, input_path, str(out_size), types,
                                  "app"]
    result = subprocess.run(args, stdout=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit("%s ended with %d:\n%s" % (" ".join(args), result.returncode,
                                             result.stdout.decode("latin-1")))


def check_with(checker, folder):
    """The checker's verdict through folder's release.json, then with one byte of its last file
    changed: [] when it is ok and then BAD."""
    if checker is None:
        return []
    manifest = os.path.join(folder, "release.json")
    found = []
    first = subprocess.run(checker + [manifest], stdout=subprocess.PIPE, check=False)
    if first.returncode != 0:
        found.append("the checker: %s" % first.stdout.decode("latin-1"))
    last = os.path.join(folder, json.load(open(manifest))["files"][-1]["name"])
    data = bytearray(open(last, "rb").read())
    data[-1] ^= 1
    open(last, "wb").write(bytes(data))
    second = subprocess.run(checker + ["--json", manifest], stdout=subprocess.PIPE, check=False)
    verdicts = json.loads(second.stdout.decode("utf-8")) if second.stdout else {}
    if second.returncode != 1 or verdicts.get("verdict") != "BAD" or not any(
            entry["reason"] and entry["reason"].startswith("sha256: ")
            for entry in verdicts.get("files", [])):
        found.append("the checker after a byte changed: %s" % second.stdout.decode("latin-1"))
    return found


def check_case(program, work, case, checker=None):
    label, input_bytes, out_size, types, options = case
    problems = []
    input_path = os.path.join(work, "in.hex")
    with open(input_path, "wb") as f:
        f.write(input_bytes)
    first = os.path.join(work, label + "-1")
    second = os.path.join(work, label + "-2")
    run(program, first, input_path, out_size, types, options)
    manifest_path = os.path.join(first, "release.json")
    text = open(manifest_path, "rb").read()
    manifest = json.loads(text.decode("utf-8"))
    listed = open(os.path.join(first, "release.txt")).read().splitlines()
    if [entry["name"] for entry in manifest["files"]] != listed:
        problems.append("release.json names %s, release.txt lists %s" % (
            [entry["name"] for entry in manifest["files"]], listed))
    if "".join(entry["letter"] for entry in manifest["files"]) != "".join(
            letter for letter in "cbad" if letter in types):
        problems.append("the files' letters are not those of TYPES in the order c, b, a, d")
    for entry in manifest["files"]:
        path = os.path.join(first, entry["name"])
        if entry["sha256"] != sha256sum(path):
            problems.append("%s: sha256 %s, sha256sum %s" % (entry["name"], entry["sha256"],
                                                             sha256sum(path)))
        if entry["size"] != os.path.getsize(path):
            problems.append("%s: size %d, the file %d" % (entry["name"], entry["size"],
                                                          os.path.getsize(path)))
    fields, found = expected_fields(first, manifest, input_bytes, "app", out_size, options)
    problems += found
    for key, value in fields.items():
        if manifest.get(key) != value:
            problems.append("%s is %r, the files give %r" % (key, manifest.get(key), value))
    if "--window" in options:
        # The other window's one record, the input's last data line.
        last_line = len(input_bytes.decode().split("\r\n")) - 2
        expected = [{"first": "0x00300000", "last": "0x00300007", "bytes": 8, "window": "0x0030",
                     "lines": [last_line, last_line]}]
        if manifest.get("left_out") != expected:
            problems.append("left_out is %r, not %r" % (manifest.get("left_out"), expected))
    elif "left_out" in manifest:
        problems.append("left_out without --window")
    if sorted(manifest) != sorted(["tool_version", "files"] + list(fields) +
                                  (["left_out"] if "--window" in options else [])):
        problems.append("keys %s" % sorted(manifest))
    # No time, user or machine path: another folder, another run, the same bytes.
    run(program, second, input_path, out_size, types, options)
    if open(os.path.join(second, "release.json"), "rb").read() != text:
        problems.append("two runs wrote two release.json")
    before = os.stat(manifest_path)
    run(program, first, input_path, out_size, types, options)
    after = os.stat(manifest_path)
    if (before.st_ino, before.st_mtime_ns) != (after.st_ino, after.st_mtime_ns):
        problems.append("a run again replaced release.json")
    if open(manifest_path, "rb").read() != text:
        problems.append("a run again changed release.json")
    if work in text.decode("utf-8"):
        problems.append("release.json holds the machine's path")
    problems += check_with(checker, second)
    return ["%s: %s" % (label, problem) for problem in problems]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--release", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--check")
    args = parser.parse_args()
    args.release = shlex.split(args.release)
    args.release[-1] = os.path.abspath(args.release[-1])
    checker = shlex.split(args.check) if args.check else None
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            problems += check_case(args.release, work, case, checker)
        page = open(os.path.join(args.source, "docs", "release-format.md")).read()
        example = page.split("```json\n", 1)[1].split("```", 1)[0]
        folder = os.path.join(work, "example")
        os.mkdir(folder)
        shutil.copy(os.path.join(args.source, "examples", "app.hex"), folder)
        subprocess.run(args.release + ["--output-directory", "release", "app.hex", "32", "bd", "app"],
                       cwd=folder, stdout=subprocess.DEVNULL, check=True)
        if open(os.path.join(folder, "release", "release.json")).read() != example:
            problems.append("the example of docs/release-format.md is not the example's release.json")
    for problem in problems:
        print("FAIL:", problem)
    print("%d releases, %d problems" % (len(CASES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
