"""Checks a release folder that vellumtide_add_release made, without Vellumtide's own code.

usage: check_release.py FOLDER [EXPECTED_FILE...]

The manifest FOLDER/release.txt must name exactly the folder's release files of the release's
base name (and, when given, exactly the expected ones, in order): the folder may hold other
files of its own. Every file is decoded from its format, and the
CRC-16/XMODEM of its bytes, computed here with binascii, must be the CRC in its name; all files
of the release must hold the same bytes, whose tag bytes at 0xC2..0xC5 the name shows and whose
length stamp at 0xC8 points just past the app CRC. Prints the file names, one a line.
"""
import binascii
import os
import re
import sys

NAME = re.compile(r"^(?P<base>.*?)(?P<ap>_AP)?_(?P<id0>[0-9A-F]{2})_(?P<id1>[0-9A-F]{2})_V"
                  r"(?:(?P<major>\d+)\.(?P<minor>\d+)|DB(?P<db>\d+))_CRC(?P<crc>[0-9A-F]{4})"
                  r"(?P<ext>\.h|\.hex|\.bin)$")


def fail(message):
    sys.exit("check_release: " + message)


def decode(path, ext, ap):
    data = open(path, "rb").read()
    if ext == ".bin":
        return data
    if not data.endswith(b"\r\n"):
        fail(path + ": last line does not end in CR LF")
    lines = data[:-2].split(b"\r\n")
    if ext == ".h":
        rows = lines[2:-1]
        if not lines[0].startswith(b"\t") or lines[-1] != b"};":
            fail(path + ": not a C array header")
        return bytes(int(v, 16) for row in rows for v in re.findall(rb"0x([0-9A-F]{2})", row))
    if ap:
        return bytes(int(line, 16) for line in lines)
    image = bytearray()
    for line in lines:
        if line[:1] != b":" or line[7:9] != b"00":
            continue
        record = bytes.fromhex(line[1:].decode())
        if sum(record) % 256 != 0:
            fail(path + ": bad record checksum in " + line.decode())
        count, address = record[0], record[1] << 8 | record[2]
        if address != len(image):
            fail(path + ": records not contiguous at " + line.decode())
        image += record[4:4 + count]
    return bytes(image)


def main():
    folder, expected = sys.argv[1], sys.argv[2:]
    manifest = open(os.path.join(folder, "release.txt"), "rb").read().decode()
    names = manifest.split("\n")
    if names[-1] != "":
        fail("release.txt does not end with a line end")
    names = names[:-1]
    if expected and names != expected:
        fail("released %s, expected %s" % (names, expected))
    if not names:
        fail("nothing released")
    base = NAME.match(names[0]).group("base") if NAME.match(names[0]) else None
    present = sorted(name for name in os.listdir(folder)
                     if NAME.match(name) and NAME.match(name).group("base") == base)
    if sorted(names) != present:
        fail("release.txt names %s, the folder holds %s" % (names, present))
    images = {}
    for name in names:
        match = NAME.match(name)
        if not match:
            fail(name + ": not a release file name")
        image = decode(os.path.join(folder, name), match["ext"], match["ap"])
        crc = binascii.crc_hqx(image, 0)
        if "%04X" % crc != match["crc"]:
            fail("%s: the bytes give CRC %04X" % (name, crc))
        tag = image[0xC2:0xC6].hex().upper()
        version = "%02X%02X" % (int(match["major"]), int(match["minor"])) if match["major"] else \
            "DB%02X" % int(match["db"])
        if tag != match["id0"] + match["id1"] + version:
            fail("%s: tag bytes %s do not match the name" % (name, tag))
        app_size = int.from_bytes(image[0xC8:0xCC], "little")
        if not 4 <= app_size <= len(image):
            fail("%s: length stamp %d outside the image of %d bytes" % (name, app_size, len(image)))
        app_crc = int.from_bytes(image[app_size - 4:app_size - 2], "little")
        if app_crc != binascii.crc_hqx(image[:app_size - 4], 0):
            fail("%s: app CRC %04X does not match the bytes before it" % (name, app_crc))
        images[name] = image
    if len(set(images.values())) != 1:
        fail("the files of the release hold different bytes")
    for name in names:
        print(name)


main()
