#!/usr/bin/env python3
"""Checks of the built stubs, read straight from their bytes.

  check_pe.py structure STUB.exe   the shipped stub: PE32 for i386, GUI
                                   subsystem, imports from system DLLs only
  check_pe.py scan STUB.exe...     no ZIP signature anywhere in the stub, and
                                   the parameter block marker exactly once

The stub must not contain ZIP signatures: a ZIP reader scanning the finished
self-extractor would take them for records. The builder finds the parameter
block by its marker, so the marker must be unique.

Exit code 0 when every check passes, 1 otherwise. Standard library only.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from sfx_layout import MARKER as PARAMS_MARKER  # noqa: E402

MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_WINDOWS_GUI = 2
IMPORT_DIRECTORY = 1
DELAY_IMPORT_DIRECTORY = 13
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll"}

ZIP_SIGNATURES = {
    "local file header": b"PK\x03\x04",
    "central directory header": b"PK\x01\x02",
    "end of central directory": b"PK\x05\x06",
    "data descriptor": b"PK\x07\x08",
    "spanning marker": b"PK00",
}


class PeError(Exception):
    """The file is not a PE image this reader understands."""


class PeImage:
    """The parts of a PE image that the checks need."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe_offset = self.u32(0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise PeError("no PE signature at 0x%x" % pe_offset)
        coff = pe_offset + 4
        self.machine, section_count = struct.unpack_from("<HH", data, coff)
        optional_size = self.u16(coff + 16)
        optional = coff + 20
        self.magic = self.u16(optional)
        if self.magic == PE32_MAGIC:
            subsystem_at, directory_count_at = optional + 68, optional + 92
        elif self.magic == 0x20B:  # PE32+
            subsystem_at, directory_count_at = optional + 68, optional + 108
        else:
            raise PeError("unknown optional header magic 0x%x" % self.magic)
        self.subsystem = self.u16(subsystem_at)
        directory_count = self.u32(directory_count_at)
        self.directories = [
            struct.unpack_from("<II", data, directory_count_at + 4 + 8 * i)
            for i in range(min(directory_count, 16))
        ]
        self.sections = []
        table = optional + optional_size
        for i in range(section_count):
            entry = table + 40 * i
            name = data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_offset, raw_size))

    def u16(self, offset):
        return self.unpack("<H", offset)

    def u32(self, offset):
        return self.unpack("<I", offset)

    def unpack(self, fmt, offset):
        if offset < 0 or offset + struct.calcsize(fmt) > len(self.data):
            raise PeError("read past the end of the file at 0x%x" % offset)
        return struct.unpack_from(fmt, self.data, offset)[0]

    def offset_of(self, rva):
        for _, start, size, raw_offset, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise PeError("RVA 0x%x lies in uninitialised data" % rva)
                return raw_offset + rva - start
        raise PeError("RVA 0x%x is in no section" % rva)

    def string_at(self, rva):
        start = self.offset_of(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise PeError("unterminated string at RVA 0x%x" % rva)
        return self.data[start:end].decode("latin-1")

    def imported_dlls(self):
        """Names of the DLLs in the import and delay-import tables."""
        names = []
        for index, entry_size, name_field in ((IMPORT_DIRECTORY, 20, 12),
                                              (DELAY_IMPORT_DIRECTORY, 32, 4)):
            if index >= len(self.directories):
                continue
            rva, size = self.directories[index]
            if rva == 0 or size == 0:
                continue
            entry = self.offset_of(rva)
            while True:
                record = self.data[entry:entry + entry_size]
                if len(record) < entry_size:
                    raise PeError("import table runs past the end of the file")
                if record == bytes(entry_size):
                    break
                names.append(self.string_at(struct.unpack_from("<I", record, name_field)[0]))
                entry += entry_size
        return names


def check_structure(path):
    """Failure messages for the shipped stub's headers and imports."""
    with open(path, "rb") as f:
        image = PeImage(f.read())
    failures = []
    if image.machine != MACHINE_I386:
        failures.append("machine is 0x%x, not i386 (0x14c)" % image.machine)
    if image.magic != PE32_MAGIC:
        failures.append("optional header magic is 0x%x, not PE32 (0x10b)" % image.magic)
    if image.subsystem != SUBSYSTEM_WINDOWS_GUI:
        failures.append("subsystem is %d, not Windows GUI (2)" % image.subsystem)
    dlls = image.imported_dlls()
    if not dlls:
        failures.append("no imports found")
    for dll in dlls:
        if dll.lower() not in ALLOWED_DLLS:
            failures.append("imports from %s" % dll)
    print("%s: machine 0x%x, magic 0x%x, subsystem %d, imports %s"
          % (path, image.machine, image.magic, image.subsystem, ", ".join(dlls) or "none"))
    return failures


def check_signatures(path):
    """Failure messages for ZIP signatures and the parameter block marker."""
    with open(path, "rb") as f:
        data = f.read()
    failures = []
    for name, signature in ZIP_SIGNATURES.items():
        at = data.find(signature)
        if at >= 0:
            failures.append("%s signature %s at offset 0x%x" % (name, signature.hex(" "), at))
    markers = []
    at = data.find(PARAMS_MARKER)
    while at >= 0:
        markers.append(at)
        at = data.find(PARAMS_MARKER, at + 1)
    if len(markers) != 1:
        failures.append("parameter block marker found %d times (%s), not once"
                        % (len(markers), ", ".join("0x%x" % m for m in markers) or "nowhere"))
    print("%s: %d bytes, marker at %s" % (path, len(data), ", ".join("0x%x" % m for m in markers) or "-"))
    return failures


def main(argv):
    if len(argv) < 3 or argv[1] not in ("structure", "scan"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    check = check_structure if argv[1] == "structure" else check_signatures
    failed = 0
    for path in argv[2:]:
        try:
            failures = check(path)
        except (OSError, PeError) as error:
            failures = [str(error)]
        for failure in failures:
            print("FAIL %s: %s" % (path, failure))
        failed += bool(failures)
    print("%s: %d passed, %d failed" % (argv[1], len(argv) - 2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
