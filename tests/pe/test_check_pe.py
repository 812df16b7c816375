#!/usr/bin/env python3
"""The stub checks against small PE images made here, good and bad."""

import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe  # noqa: E402

SECTION_RVA = 0x1000
SECTION_OFFSET = 0x200


def make_image(machine=0x14C, magic=0x10B, subsystem=2, dlls=("KERNEL32.dll", "USER32.dll"),
               delay_dlls=(), payload=check_pe.PARAMS_MARKER):
    """A minimal PE image: headers, one section with the import tables and the payload."""
    section = bytearray(0x400)
    names_at = 0x200
    descriptors = bytearray()
    for dll in dlls:
        section[names_at:names_at + len(dll) + 1] = dll.encode() + b"\0"
        descriptors += struct.pack("<IIIII", 0, 0, 0, SECTION_RVA + names_at, 0)
        names_at += len(dll) + 1
    descriptors += bytes(20)
    delay = bytearray()
    for dll in delay_dlls:
        section[names_at:names_at + len(dll) + 1] = dll.encode() + b"\0"
        delay += struct.pack("<8I", 1, SECTION_RVA + names_at, 0, 0, 0, 0, 0, 0)
        names_at += len(dll) + 1
    delay += bytes(32)
    section[0:len(descriptors)] = descriptors
    section[0x100:0x100 + len(delay)] = delay
    section[0x300:0x300 + len(payload)] = payload

    pe32plus = magic == 0x20B
    optional_size = 240 if pe32plus else 224
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, magic)
    struct.pack_into("<H", optional, 68, subsystem)
    directories_at = 112 if pe32plus else 96
    struct.pack_into("<I", optional, directories_at - 4, 16)
    struct.pack_into("<II", optional, directories_at + 8 * 1, SECTION_RVA, len(descriptors))
    if delay_dlls:
        struct.pack_into("<II", optional, directories_at + 8 * 13, SECTION_RVA + 0x100, len(delay))

    headers = bytearray(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40))
    headers += b"PE\0\0" + struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, optional_size, 0x102)
    headers += optional
    headers += struct.pack("<8sIIIIIIHHI", b".text", len(section), SECTION_RVA, len(section),
                           SECTION_OFFSET, 0, 0, 0, 0, 0x60000020)
    headers += bytes(SECTION_OFFSET - len(headers))
    return bytes(headers + section)


class CheckTest(unittest.TestCase):
    def run_check(self, check, data):
        with tempfile.NamedTemporaryFile(suffix=".exe", delete=False) as f:
            f.write(data)
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                return check(f.name)
        finally:
            os.unlink(f.name)

    def test_structure(self):
        cases = [
            ("good", {}, []),
            ("64-bit", {"machine": 0x8664, "magic": 0x20B},
             ["machine is 0x8664, not i386 (0x14c)",
              "optional header magic is 0x20b, not PE32 (0x10b)"]),
            ("console", {"subsystem": 3}, ["subsystem is 3, not Windows GUI (2)"]),
            ("C runtime", {"dlls": ("kernel32.dll", "msvcrt.dll")}, ["imports from msvcrt.dll"]),
            ("all system DLLs", {"dlls": ("KERNEL32.DLL", "user32.dll", "GDI32.dll", "ADVAPI32.dll")}, []),
            ("delay-loaded runtime", {"delay_dlls": ("libgcc_s_dw2-1.dll",)},
             ["imports from libgcc_s_dw2-1.dll"]),
            ("no imports", {"dlls": ()}, ["no imports found"]),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.run_check(check_pe.check_structure, make_image(**changes)), expected)

    def test_signatures(self):
        marker = check_pe.PARAMS_MARKER
        cases = [
            ("marker once", marker, []),
            ("local header", marker + b"PK\x03\x04", ["local file header signature 50 4b 03 04 at offset 0x508"]),
            ("central header", b"PK\x01\x02" + marker, ["central directory header signature 50 4b 01 02 at offset 0x500"]),
            ("end record", marker + b"..PK\x05\x06", ["end of central directory signature 50 4b 05 06 at offset 0x50a"]),
            ("descriptor", marker + b"PK\x07\x08", ["data descriptor signature 50 4b 07 08 at offset 0x508"]),
            ("spanning", marker + b"PK00", ["spanning marker signature 50 4b 30 30 at offset 0x508"]),
            ("no marker", marker[:-1] + b"\x03", ["parameter block marker found 0 times (nowhere), not once"]),
            ("two markers", marker + marker, ["parameter block marker found 2 times (0x500, 0x508), not once"]),
        ]
        for name, payload, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.run_check(check_pe.check_signatures, make_image(payload=payload)), expected)

    def test_not_a_pe_image(self):
        with self.assertRaises(check_pe.PeError):
            self.run_check(check_pe.check_structure, b"MZ" + bytes(100))


if __name__ == "__main__":
    unittest.main()
