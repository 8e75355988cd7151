#!/usr/bin/env python3
"""The device library on Cortex-M0: compiled by the cross compiler, and in examples/device, a
bootloader that checks a released application and starts it, run under QEMU (micro:bit).

  device_example.py compile SOURCE_DIR WORK          the library builds clean, calls nothing
  device_example.py build SOURCE_DIR PACKAGE_DIR WORK the example against a Vellumtide package
  device_example.py installed SOURCE_DIR BUILD_DIR WORK the same, against an install of BUILD_DIR
  device_example.py run WORK CASE [CHECKER]          one boot under QEMU (see CASES); the factory
                                                     cases run vellumtide-check CHECKER first
"""
import os
import pathlib
import shutil
import subprocess
import sys

SLOT = 0x10000
STAMP = 0xC8
CROSS_FLAGS = ["-mcpu=cortex-m0", "-mthumb", "-ffreestanding"]
WARNINGS = ["-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Werror"]
QEMU_SECONDS = 10


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kwargs)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({result.returncode}):\n{result.stdout}")
    return result.stdout


def compile_library(source, work):
    library = source / "device" / "vellumtide_app.c"
    work.mkdir(parents=True, exist_ok=True)
    for form, defines in (("bitwise", []), ("table", ["-DVELLUMTIDE_APP_CRC_TABLE"])):
        host = work / f"host_{form}.o"
        out = run(["gcc", *WARNINGS, *defines, "-c", library, "-o", host])
        # -O2 as well: its loop transformations may turn a copy or a fill into a library call.
        for level in ("-Os", "-O2"):
            cross = work / f"cortex_m0_{form}{level}.o"
            out += run(["arm-none-eabi-gcc", *WARNINGS, *CROSS_FLAGS, level, *defines, "-c",
                        library, "-o", cross])
            # No call into a C library, or into the compiler's run-time library.
            undefined = run(["arm-none-eabi-nm", "--undefined-only", cross])
            if undefined:
                sys.exit(f"{form} {level}: the Cortex-M0 object needs\n{undefined}")
            sizes = run(["arm-none-eabi-nm", "--size-sort", "--print-size", cross])
            print(f"{form}, Cortex-M0 {level}, bytes of each function and table (hex):\n{sizes}")
        if out:
            sys.exit(f"{form}: the compilers said:\n{out}")


def build_example(source, package, work):
    build = work / "build"
    shutil.rmtree(build, ignore_errors=True)
    example = source / "examples" / "device"
    run(["cmake", "-S", example, "-B", build,
         f"-DCMAKE_TOOLCHAIN_FILE={example / 'arm-none-eabi.cmake'}",
         f"-DVellumtide_DIR={package}"])
    run(["cmake", "--build", build])
    released = (build / "release" / "release.txt").read_text().split()
    if (len(released) != 3 or not released[0].endswith(".hex") or not released[1].endswith(".bin")
            or not released[2].endswith(".factory.hex")):
        sys.exit(f"release.txt names {released}, not one .hex, one .bin and one .factory.hex")
    # The boots below go through the read form, as from external flash (the linker keeps only
    # the functions called).
    symbols = run(["arm-none-eabi-nm", build / "bootloader.elf"]).split()
    if "vellumtide_app_check_read" not in symbols:
        sys.exit("the bootloader does not check through vellumtide_app_check_read")


def installed_package(source, build_dir, work):
    """An install gives the same bootloader as the build tree, from the installed source."""
    shutil.rmtree(work, ignore_errors=True)
    prefix = work / "prefix"
    run(["cmake", "--install", build_dir, "--prefix", prefix])
    for installed in ("include/vellumtide/vellumtide_app.h",
                      "share/vellumtide/device/vellumtide_app.c"):
        original = source / "device" / pathlib.Path(installed).name
        if (prefix / installed).read_bytes() != original.read_bytes():
            sys.exit(f"{installed} is not the source's")
    build = work / "build"
    example = source / "examples" / "device"
    run(["cmake", "-S", example, "-B", build,
         f"-DCMAKE_TOOLCHAIN_FILE={example / 'arm-none-eabi.cmake'}",
         f"-DCMAKE_PREFIX_PATH={prefix}"])
    out = run(["cmake", "--build", build, "--verbose"])
    if str(prefix / "share/vellumtide/device/vellumtide_app.c") not in out:
        sys.exit(f"the bootloader was not built from the installed source:\n{out}")
    images = []
    for tree in (build, build_dir / "tests" / "device" / "work" / "example" / "build"):
        run(["arm-none-eabi-objcopy", "-O", "binary", tree / "bootloader.elf", tree / "boot.bin"])
        images.append((tree / "boot.bin").read_bytes())
    if images[0] != images[1]:
        sys.exit("the installed package builds another bootloader than the build tree's")


def stamp_of(image):
    return int.from_bytes(image[STAMP:STAMP + 4], "little")


def boot_line(image, verdict):
    """The bootloader's line for the slot's bytes as it reads them."""
    app_size = stamp_of(image)
    crc = 0
    if 0xD0 <= app_size <= SLOT:
        crc = image[app_size - 4] | image[app_size - 3] << 8
    id0, id1, major, minor = image[0xC2:0xC6]
    version = f"DB{minor}" if major == 0xDB else f"{major}.{minor}"
    return f"boot: app {id0:02X} {id1:02X} V{version}, {app_size} bytes, CRC {crc:04X}: {verdict}\n"


def hex_record(address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, 0]) + data
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\r\n"


def with_stamp_in_hex(text, stamp):
    """The expansion with its stamp record rewritten, checksum and all, as a loader takes it."""
    lines = text.split("\r\n")
    for i, line in enumerate(lines):
        if line.startswith(":1000C000"):
            data = bytearray.fromhex(line[9:41])
            data[8:12] = stamp.to_bytes(4, "little")
            lines[i] = hex_record(0xC0, bytes(data))[:-2]
            return "\r\n".join(lines)
    sys.exit("no record at 0x00C0 in the expansion")


def with_byte_changed(text, address):
    """The Intel HEX text with the byte at address changed, its record's checksum made anew, so
    that the file is well-formed and only its data differs."""
    lines = text.split("\r\n")
    upper = 0
    for i, line in enumerate(lines):
        if line.startswith(":02000004"):
            upper = int(line[9:13], 16) << 16
        elif line[7:9] == "00":
            start = upper | int(line[3:7], 16)
            data = bytearray.fromhex(line[9:-2])
            if start <= address < start + len(data):
                data[address - start] ^= 0x01
                lines[i] = hex_record(start & 0xFFFF, bytes(data))[:-2]
                return "\r\n".join(lines)
    sys.exit(f"no record holds {address:#x}")


def run_case(work, case, checker=None):
    build = work / "build"
    hex_name, bin_name, factory_name = (build / "release" / "release.txt").read_text().split()
    hex_file = build / "release" / hex_name
    binary = (build / "release" / bin_name).read_bytes()
    hex_text = hex_file.read_bytes().decode("ascii")  # CR LF kept
    if not hex_text.startswith(":020000040001F9\r\n"):
        sys.exit(f"{hex_name} does not place the release in the window at 0x10000")
    scratch = work / case
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)

    # Each case's file is written when the table below is made, so each has its own name.
    def raw_at_slot(name, image):
        path = scratch / f"{name}.bin"
        path.write_bytes(image)
        return [f"loader,file={path},addr={SLOT:#x},force-raw=on"]

    def hex_release(name, text):
        path = scratch / f"{name}.hex"
        path.write_bytes(text.encode())
        return [f"loader,file={path}"]

    factory_text = (build / "release" / factory_name).read_bytes().decode("ascii")
    # The factory file alone: the bootloader at 0, the release at 0x10000. Under its own name,
    # in a folder of its own, so that vellumtide-check reads its tag; the checker's verdict first.
    def factory(name, text, verdict):
        folder = scratch / name
        folder.mkdir()
        path = folder / factory_name
        path.write_bytes(text.encode())
        if checker is not None:
            result = subprocess.run([checker, path], stdout=subprocess.PIPE, text=True)
            if result.returncode != (0 if verdict.startswith(": ok") else 1) or verdict not in result.stdout:
                sys.exit(f"vellumtide-check on {path}: {result.returncode}\n{result.stdout}")
            print(result.stdout)
        return [f"loader,file={path}"]

    app_size = stamp_of(binary)
    running = "app: running\n"
    changed = bytearray(binary)
    changed[0xD0] ^= 0x01  # in the application's code, past the header
    longer = bytearray(binary)
    longer[STAMP:STAMP + 4] = (app_size + 2).to_bytes(4, "little")
    past_slot = bytearray(binary)
    past_slot[STAMP:STAMP + 4] = (SLOT + 4).to_bytes(4, "little")
    # case: (loader devices, the slot as the bootloader then reads it, expected output, status)
    cases = {
        "hex": (hex_release("release", hex_text), binary, "ok", 0),
        "bin": (raw_at_slot("release", binary), binary, "ok", 0),
        "changed_byte": (raw_at_slot("changed", bytes(changed)), changed, "bad CRC", 1),
        "longer_stamp": (hex_release("longer", with_stamp_in_hex(hex_text, app_size + 2)), longer,
                         "bad CRC", 1),
        "stamp_past_slot": (hex_release("past", with_stamp_in_hex(hex_text, SLOT + 4)), past_slot,
                            "bad size", 1),
        "empty": ([], bytes(SLOT), "empty", 1),
        "factory": (factory("factory", factory_text, ": ok (application at 0x00010000, "),
                    binary, "ok", 0),
        "factory_changed": (factory("changed_factory", with_byte_changed(factory_text, SLOT + 0xD0),
                                    ": BAD: no application found; the application at 0x00010000: "
                                    "app CRC "),
                            changed, "bad CRC", 1),
    }
    devices, slot, verdict, status = cases[case]
    expected = boot_line(slot, verdict) + (running if status == 0 else "")

    command = ["qemu-system-arm", "-M", "microbit", "-display", "none", "-monitor", "none",
               "-serial", "none", "-no-reboot",
               "-chardev", "stdio,id=semihosting",
               "-semihosting-config", "enable=on,target=native,chardev=semihosting"]
    # The factory file holds the bootloader: nothing else is loaded.
    if not case.startswith("factory"):
        command += ["-kernel", build / "bootloader.elf"]
    for device in devices:
        command += ["-device", device]
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True, timeout=QEMU_SECONDS)
    except subprocess.TimeoutExpired:
        sys.exit(f"{case}: QEMU still ran after {QEMU_SECONDS} s")
    print(f"{' '.join(map(str, command))}\n{result.stdout}{result.stderr}")
    if result.stdout != expected or result.stderr != "" or result.returncode != status:
        sys.exit(f"{case}: expected status {status} and\n{expected}got {result.returncode} and\n"
                 f"{result.stdout}{result.stderr}")


def main(argv):
    if len(argv) == 4 and argv[1] == "compile":
        compile_library(pathlib.Path(argv[2]), pathlib.Path(argv[3]))
    elif len(argv) == 5 and argv[1] == "build":
        build_example(pathlib.Path(argv[2]), pathlib.Path(argv[3]), pathlib.Path(argv[4]))
    elif len(argv) == 5 and argv[1] == "installed":
        installed_package(pathlib.Path(argv[2]), pathlib.Path(argv[3]), pathlib.Path(argv[4]))
    elif len(argv) in (4, 5) and argv[1] == "run":
        run_case(pathlib.Path(argv[2]), argv[3], argv[4] if len(argv) == 5 else None)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    os.environ.pop("CMAKE_TOOLCHAIN_FILE", None)
    main(sys.argv)
