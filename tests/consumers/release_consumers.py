#!/usr/bin/python3
"""Hands the release files of real runs to the programs that read them in the field.

Each check releases a set of inputs with `vellumtide NAME OUT_SIZE cbad` in a fresh temporary
folder and has one kind of consumer read the files: GNU objcopy, SRecord, Python's intelhex, a C
program built with gcc from the header, and an independent CRC-16/XMODEM. The raw binary is the
reference every consumer must reproduce byte for byte.

Usage: release_consumers.py --tool PATH --examples DIR --check objcopy|srecord|intelhex|c_header|crc
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

TAG_RE = re.compile(r"_[0-9A-F]{2}_[0-9A-F]{2}_V(?:DB\d+|\d+\.\d+)_CRC([0-9A-F]{4})")


def hex_record(record_type, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, record_type]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + body.hex().upper() + "%02X" % checksum


def hex_text(image, record_size, upper_address=None, start_address=None, segment=None):
    """image: bytes from offset 0. Lines end in CR LF, as the build tools on Windows write them.
    With a segment, the records are placed by a type-02 record and end with a type-03 start
    record, as GNU objcopy writes an application linked below 1 MiB."""
    lines = []
    if upper_address is not None:
        lines.append(hex_record(4, 0, upper_address.to_bytes(2, "big")))
    if segment is not None:
        lines.append(hex_record(2, 0, segment.to_bytes(2, "big")))
    for offset in range(0, len(image), record_size):
        lines.append(hex_record(0, offset, image[offset:offset + record_size]))
    if start_address is not None:
        lines.append(hex_record(5, 0, start_address.to_bytes(4, "big")))
    if segment is not None:
        lines.append(hex_record(3, 0, segment.to_bytes(2, "big") + bytes([0x00, 0xCD])))
    lines.append(":00000001FF")
    return "".join(line + "\r\n" for line in lines)


def tagged_image(length, tag, seed):
    """Pseudo-random application bytes with the tag at 0xC2 and the reserved field zero."""
    rng = random.Random(seed)
    image = bytearray(rng.randrange(256) for _ in range(length))
    image[0xC2:0xC6] = bytes(tag)
    image[0xC8:0xCC] = bytes(4)
    return bytes(image)


class Release:
    """One input, the arguments it is released with, and what the consumers should see."""

    def __init__(self, name, text, out_size, upper_address=0, start_address=None,
                 out_code_size=None, data_end=None):
        self.name = name
        self.text = text
        self.out_size = out_size
        self.upper_address = upper_address  # the base the copied type-04 line sets, << 16
        self.start_address = start_address
        self.out_code_size = out_code_size
        self.data_end = data_end


def releases(examples):
    with open(os.path.join(examples, "app.hex"), newline="") as f:
        example = f.read()
    full = tagged_image(65532, [0x5A, 0xC3, 0xDB, 0x07], seed=1)
    grown = tagged_image(0x2A7, [0x0A, 0xFF, 0xFE, 0xFF], seed=2)
    upper = tagged_image(0x1230, [0x11, 0x22, 0x03, 0x00], seed=3)
    segment = tagged_image(0x340, [0x0B, 0x0C, 0x01, 0x02], seed=4)
    return [
        # The bundled example, released as the README shows it.
        Release("app", example, 32, out_code_size=32768, data_end=0x400),
        # The whole window: data to 65,531, the CRC word filling it to 65,536; 32-byte records
        # and no type-04 line, as toolchains for 16-bit address spaces write it.
        Release("full", hex_text(full, 32), 0, out_code_size=65536, data_end=65532),
        # A small image grown to 32 KiB: the consumers must see the zero growth too.
        Release("grown", hex_text(grown, 16, upper_address=0), 32, out_code_size=32768,
                data_end=0x2A7),
        # A non-zero upper address and a start address: every record belongs at 0x0800xxxx.
        Release("upper", hex_text(upper, 16, upper_address=0x0800, start_address=0x08000131), 104,
                upper_address=0x08000000, start_address=0x08000131, out_code_size=0x2000,
                data_end=0x1230),
        # GNU objcopy's application at 0x10000: a type-02 segment and no type-04 line; the
        # expansion's own type-04 record must place it there.
        Release("segment", hex_text(segment, 16, segment=0x1000), 0, upper_address=0x10000,
                out_code_size=0x344, data_end=0x340),
    ]


class Released:
    def __init__(self, release, folder, files):
        self.release = release
        self.folder = folder
        self.files = files  # type letter -> path

    def raw(self):
        with open(self.files["d"], "rb") as f:
            return f.read()


def run_release(tool, release, folder):
    with open(os.path.join(folder, release.name + ".hex"), "w", newline="") as f:
        f.write(release.text)
    command = tool.split()
    if os.path.exists(command[0]):  # a path relative to where the check was started
        command[0] = os.path.abspath(command[0])
    result = subprocess.run(command + [release.name, str(release.out_size), "cbad"],
                            cwd=folder, stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode != 1 or result.stderr:
        raise Failure("%s: exit status %d, standard error %r" %
                      (release.name, result.returncode, result.stderr))
    files = {}
    for entry in sorted(os.listdir(folder)):
        if entry == release.name + ".hex":
            continue
        if entry.startswith(release.name + "_AP_"):
            files["a"] = entry
        elif entry.endswith(".h"):
            files["c"] = entry
        elif entry.endswith(".hex"):
            files["b"] = entry
        elif entry.endswith(".bin"):
            files["d"] = entry
        else:
            raise Failure("%s: unexpected file %s" % (release.name, entry))
    if sorted(files) != ["a", "b", "c", "d"]:
        raise Failure("%s: release files %s" % (release.name, sorted(os.listdir(folder))))
    return Released(release, folder, {k: os.path.join(folder, v) for k, v in files.items()})


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise Failure("%s: exit status %d\n%s%s" % (" ".join(command), result.returncode,
                                                     result.stdout.decode(errors="replace"),
                                                     result.stderr.decode(errors="replace")))
    return result


def check_objcopy(released, work):
    raw = released.raw()
    expansion = released.files["b"]
    out = os.path.join(work, "objcopy.bin")
    with open(expansion, "rb") as f:
        text = f.read()
    if text.startswith(b"\r\n"):
        # Without a type-04 line in the input the expansion starts with an empty line, and
        # objcopy only takes a file whose first byte is the colon. Then the rest of the file must
        # be all objcopy needs.
        refused = subprocess.run(["objcopy", "-I", "ihex", "-O", "binary", expansion, out],
                                 capture_output=True)
        if refused.returncode != 0:
            print("note  objcopy: %s: refused for its empty first line (%s)" %
                  (released.release.name, refused.stderr.decode().strip()))
            expansion = os.path.join(work, "without_first_line.hex")
            with open(expansion, "wb") as f:
                f.write(text[2:])
    run(["objcopy", "-I", "ihex", "-O", "binary", expansion, out])
    with open(out, "rb") as f:
        expect(f.read() == raw, "objcopy's bytes differ from the raw binary")
    # -O binary starts at the lowest address, so the address comes from the section table.
    headers = run(["objdump", "-h", "-b", "ihex", expansion]).stdout.decode()
    sections = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", headers,
                          re.M)
    expect(len(sections) == 1, "objdump sees %d sections, not one:\n%s" % (len(sections), headers))
    _, size, vma, lma = sections[0]
    expect(int(size, 16) == len(raw), "section size 0x%s, raw binary %d bytes" % (size, len(raw)))
    expect(int(lma, 16) == released.release.upper_address,
           "section at 0x%s, not 0x%X" % (lma, released.release.upper_address))
    expect(int(vma, 16) == released.release.upper_address, "section VMA 0x%s" % vma)


def check_srecord(released, work):
    raw_path = released.files["d"]
    expansion = released.files["b"]
    base = "0x%X" % released.release.upper_address
    run(["srec_cmp", expansion, "-Intel", raw_path, "-Binary", "-offset", base])
    out = os.path.join(work, "srec.bin")
    run(["srec_cat", expansion, "-Intel", "-offset", "-" + base, "-o", out, "-Binary"])
    with open(out, "rb") as f:
        expect(f.read() == released.raw(), "srec_cat's bytes differ from the raw binary")
    # The expansion has no gaps: one contiguous range from the base on.
    info = run(["srec_info", expansion, "-Intel"]).stdout.decode()
    ranges = re.findall(r"([0-9A-F]{4,8}) - ([0-9A-F]{4,8})", info)
    expect(len(ranges) == 1, "srec_info sees %s" % info)
    first, last = (int(x, 16) for x in ranges[0])
    expect(first == released.release.upper_address and
           last == released.release.upper_address + len(released.raw()) - 1,
           "srec_info range %s" % info)


def check_intelhex(released, work):
    del work
    from intelhex import IntelHex  # raises on a bad checksum or a malformed record
    hex_file = IntelHex(released.files["b"])
    raw = released.raw()
    base = released.release.upper_address
    expect(hex_file.minaddr() == base and hex_file.maxaddr() == base + len(raw) - 1,
           "intelhex range 0x%X..0x%X" % (hex_file.minaddr(), hex_file.maxaddr()))
    expect(hex_file.tobinstr() == raw, "intelhex's bytes differ from the raw binary")
    start = hex_file.start_addr
    if released.release.start_address is None:
        expect(not start, "start address %r without a type-05 line" % start)
    else:
        expect(start == {"EIP": released.release.start_address}, "start address %r" % start)


def check_c_header(released, work):
    header = released.files["c"]
    # The header holds the name, its length and the body of the array; the declaration that
    # makes it a definition is the including file's, as the firmware that links it writes it.
    source = os.path.join(work, "dump.c")
    with open(source, "w") as f:
        f.write('#include <stdio.h>\n'
                'static const unsigned char\n'
                '#include RELEASE_HEADER\n'
                'int main(void) {\n'
                '  return fwrite(%s, 1, sizeof %s, stdout) == sizeof %s ? 0 : 1;\n'
                '}\n' % ((released.release.name,) * 3))
    program = os.path.join(work, "dump")
    run(["gcc", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
         '-DRELEASE_HEADER="%s"' % header, source, "-o", program])
    dumped = run([program]).stdout
    expect(dumped == released.raw(), "the C array holds %d bytes that differ from the raw "
           "binary's %d" % (len(dumped), len(released.raw())))


def check_crc(released, work):
    del work
    import crcmod.predefined
    xmodem = crcmod.predefined.mkCrcFun("xmodem")
    raw = released.raw()
    release = released.release
    expect(len(raw) == release.out_code_size, "raw binary %d bytes" % len(raw))
    crc = "%04X" % xmodem(raw)
    for letter, path in sorted(released.files.items()):
        found = TAG_RE.findall(os.path.basename(path))
        expect(found == [crc], "%s carries CRC %s, the raw binary's is %s" % (path, found, crc))
    # What a bootloader checks: the length at 0xC8, and the CRC of the data after it.
    data_end = release.data_end
    expect(int.from_bytes(raw[0xC8:0xCC], "little") == data_end + 4, "length stamp")
    stored = raw[data_end] | raw[data_end + 1] << 8
    expect(stored == xmodem(raw[:data_end]), "stored CRC %04X, data's %04X" %
           (stored, xmodem(raw[:data_end])))
    # The byte list carries the same bytes, one to a line.
    with open(released.files["a"], "rb") as f:
        listed = f.read()
    expect(listed == b"".join(b"%02X\r\n" % b for b in raw), "byte list differs")


CHECKS = {
    "objcopy": check_objcopy,
    "srecord": check_srecord,
    "intelhex": check_intelhex,
    "c_header": check_c_header,
    "crc": check_crc,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the vellumtide command")
    parser.add_argument("--examples", required=True)
    parser.add_argument("--check", required=True, choices=sorted(CHECKS))
    args = parser.parse_args()
    check = CHECKS[args.check]
    failures = 0
    for release in releases(args.examples):
        folder = tempfile.mkdtemp(prefix="vellumtide-consumer-")
        work = tempfile.mkdtemp(prefix="vellumtide-consumer-work-")
        try:
            check(run_release(args.tool, release, folder), work)
            print("ok    %s: %s %d cbad" % (args.check, release.name, release.out_size))
        except Exception as failure:  # a consumer's own error (intelhex's ChecksumError) too
            failures += 1
            print("FAIL  %s: %s %d cbad: %s: %s" % (args.check, release.name, release.out_size,
                                                     type(failure).__name__, failure))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
