#!/usr/bin/env python3
"""The layout examples of docs/firmware-layout.md, each built with its real toolchain by its own
Makefile, released through the make function, and checked by vellumtide-check and by the
bootloader library's host build; the Cortex-M3 one also runs under QEMU.

  layouts.py build NAME SOURCE_DIR BUILD_DIR APP_CHECK WORK   make, release, check (see EXAMPLES)
  layouts.py qemu WORK                                         the Cortex-M3 release, booted
"""
import pathlib
import shutil
import subprocess
import sys

# Each example's folder under examples/layouts, release name and tag bytes at 0xC2..0xC5.
EXAMPLES = {
    "cortex-m3": ("cortex_m3", bytes([0x4D, 0x33, 1, 0])),
    "avr": ("avr", bytes([0xA5, 0x28, 2, 1])),
    "8051": ("mcs51", bytes([0x80, 0x51, 1, 2])),
}
TAG = 0xC2
STAMP = 0xC8
QEMU_SECONDS = 10


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kwargs)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({result.returncode}):\n{result.stdout}")
    return result.stdout


def released(work):
    """The release's .hex and .bin, as its release.txt names them."""
    release = work / "release"
    names = (release / "release.txt").read_text().split()
    if len(names) != 2 or not names[0].endswith(".hex") or not names[1].endswith(".bin"):
        sys.exit(f"release.txt names {names}, not one .hex and one .bin")
    return release / names[0], release / names[1]


def build(name, source, build_dir, app_check, work):
    base, tag = EXAMPLES[name]
    shutil.rmtree(work, ignore_errors=True)
    print(run(["make", "-C", source / "examples" / "layouts" / name, f"OUT={work}",
               f"VELLUMTIDE_MK={source / 'package' / 'vellumtide.mk'}",
               f"VELLUMTIDE_RELEASE={build_dir / 'vellumtide-release'}"]))
    hex_file, binary = released(work)
    version = f"{tag[2]}.{tag[3]}"
    expected = f"{base}_{tag[0]:02X}_{tag[1]:02X}_V{version}_CRC"
    if not binary.name.startswith(expected):
        sys.exit(f"{binary.name} does not carry the example's tag ({expected}...)")
    image = binary.read_bytes()
    if image[TAG:TAG + 4] != tag:
        sys.exit(f"the tag bytes at 0xC2 read {image[TAG:TAG + 4].hex()}, not {tag.hex()}")
    # Released at its actual size: the stamp is the length of the file.
    if int.from_bytes(image[STAMP:STAMP + 4], "little") != len(image):
        sys.exit(f"the stamp at 0xC8 is not the image's length {len(image)}")
    print(run([build_dir / "check" / "vellumtide-check", hex_file, binary]))
    print(run([app_check, binary]))


def boot(work):
    _, binary = released(work)
    command = ["qemu-system-arm", "-M", "mps2-an385", "-display", "none", "-monitor", "none",
               "-serial", "none", "-no-reboot", "-chardev", "stdio,id=semihosting",
               "-semihosting-config", "enable=on,target=native,chardev=semihosting",
               "-kernel", binary]
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True, timeout=QEMU_SECONDS)
    except subprocess.TimeoutExpired:
        sys.exit(f"QEMU still ran after {QEMU_SECONDS} s")
    expected = "app: SysTick taken through the vector table at VTOR\n"
    print(f"{' '.join(map(str, command))}\n{result.stdout}{result.stderr}")
    if result.stdout != expected or result.stderr != "" or result.returncode != 0:
        sys.exit(f"expected status 0 and\n{expected}got {result.returncode} and\n"
                 f"{result.stdout}{result.stderr}")


def main(argv):
    if len(argv) == 7 and argv[1] == "build" and argv[2] in EXAMPLES:
        build(argv[2], *map(pathlib.Path, argv[3:]))
    elif len(argv) == 3 and argv[1] == "qemu":
        boot(pathlib.Path(argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
