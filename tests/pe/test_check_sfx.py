#!/usr/bin/env python3
"""The self-extractor checks against one good file and damaged copies of it.

  test_check_sfx.py MKSFX STUB [unittest options]

The good file is built from STUB by MKSFX; each damaged copy must fail with
the message that names its damage.
"""

import contextlib
import io
import os
import stat
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_sfx  # noqa: E402

MKSFX = STUB = None


def put(data, at, fmt, value):
    struct.pack_into(fmt, data, at, value)


def get(data, at, fmt):
    return struct.unpack_from(fmt, data, at)[0]


def param_at(data, name):
    for field, at, fmt in check_sfx.PARAM_FIELDS:
        if field == name:
            return data.find(check_sfx.PARAMS_MARKER) + at, fmt
    raise KeyError(name)


def change_param(name, delta):
    def damage(data):
        at, fmt = param_at(data, name)
        put(data, at, fmt, get(data, at, fmt) + delta)
    return damage


def change_byte(where):
    def damage(data):
        data[where(data)] ^= 0x01
    return damage


def last_section(data):
    return check_sfx.SfxFile(bytes(data)).last_section_at


def first_section_data(data):
    pe = get(data, 0x3C, "<I")
    table = pe + 24 + get(data, pe + 20, "<H")
    return get(data, table + 20, "<I")


def pe_field(offset_in_pe, fmt, value):
    def damage(data):
        put(data, get(data, 0x3C, "<I") + offset_in_pe, fmt, value)
    return damage


def grow(count):
    def damage(data):
        data += bytes(count)
    return damage


def inside_compressed_list(data):
    """A byte in the middle of the deflated list.txt."""
    at = data.find(b"docs/list.txt")  # its local header's name
    return at + 13 + 200


class CheckSfxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        archive = check_sfx.make_archive(cls.folder.name)
        cls.good = os.path.join(cls.folder.name, "good.exe")
        check_sfx.build(MKSFX, STUB, archive, ["--info", "About"], cls.good)
        with open(cls.good, "rb") as f:
            cls.data = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def failures(self, data, mksfx=None):
        path = os.path.join(self.folder.name, "damaged.exe")
        with open(path, "wb") as f:
            f.write(data)
        with contextlib.redirect_stdout(io.StringIO()):
            return check_sfx.check_file(mksfx or MKSFX, path)

    def test_good_file_passes(self):
        self.assertEqual(self.failures(self.data), [])

    def test_damage_is_named(self):
        cases = [
            ("crc field", change_param("expectedCrc", 1), "expectedCrc is"),
            ("code byte", change_byte(first_section_data), "expectedCrc is"),
            ("configuration byte", change_byte(lambda d: get(d, param_at(d, "configOffset")[0], "<I") + 4),
             "expectedCrc is"),
            ("crc range start", change_param("flags", -check_sfx.CRC_FROM_SECTIONS), "expectedCrc is"),
            ("entry point", change_param("expectedEntryPoint", 1), "expectedEntryPoint is"),
            ("incomplete", change_param("completeMark", -0xFFFF), "completeMark is 0"),
            ("end record offset", change_param("eocdOffset", 1), "no end record signature at eocdOffset"),
            ("archive offset", change_param("archiveOffset", 1), "archiveOffset is"),
            ("total size", change_param("totalSize", 1), "totalSize is"),
            ("section flags", lambda d: put(d, last_section(d) + 36, "<I", 0xC0000040), "last section flags are"),
            ("section name", change_byte(lambda d: last_section(d) + 7), "last section is"),
            ("section start", lambda d: put(d, last_section(d) + 20, "<I", get(d, last_section(d) + 20, "<I") + 512),
             "last section starts at"),
            ("section size", lambda d: put(d, last_section(d) + 16, "<I", get(d, last_section(d) + 16, "<I") + 512),
             "last section ends at"),
            ("grown by a block", grow(512), "after the archive's end"),
            ("odd size", grow(100), "after the archive's end"),
            ("machine", pe_field(4, "<H", 0x8664), "machine is 0x8664"),
            ("subsystem", pe_field(24 + 68, "<H", 3), "subsystem is 3"),
            ("compressed data", change_byte(inside_compressed_list), "unzip -t ends with code"),
        ]
        for name, damage, expected in cases:
            with self.subTest(name):
                data = bytearray(self.data)
                damage(data)
                failures = self.failures(bytes(data))
                self.assertTrue(any(expected in failure for failure in failures), failures)

    def test_dump_is_compared(self):
        """A builder whose dump disagrees with the file."""
        fake = os.path.join(self.folder.name, "lying-mksfx")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\n"%s" "$@" | sed -e "s/^totalSize: .*/totalSize: 1/" '
                    '-e "s/^info: .*/info: \\"Other\\"/" -e "s/^flags: 0x00000800.*/flags: 0x00000800/"\n'
                    % os.path.abspath(MKSFX))
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
        failures = self.failures(self.data, fake)
        self.assertTrue(any(f.startswith("dump gives totalSize") for f in failures), failures)
        self.assertIn("dump does not give info as 'About'", failures)
        self.assertTrue(any(f.startswith("dump names the flags ''") for f in failures), failures)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    MKSFX, STUB = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
