#!/usr/bin/env python3
"""Puts another archive into a self-extractor that mksfx built:

  splice_sfx.py BASE.exe ARCHIVE.zip OUT.exe

OUT is BASE up to its archive, then ARCHIVE as it is, byte for byte, with
the parameter block's end record offset and total size made ARCHIVE's. BASE
must be built with --no-crc (the block is part of the checked range) and
without --span. So the program meets names exactly as another tool stored
them, whatever mksfx would make of them.
"""

import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from sfx_layout import CONSTANTS, FIELDS, MARKER  # noqa: E402


def main():
    base_path, archive_path, out_path = sys.argv[1:4]
    base = open(base_path, "rb").read()
    archive = open(archive_path, "rb").read()
    at = base.find(MARKER)
    if at < 0 or base.find(MARKER, at + 1) >= 0:
        sys.exit("splice_sfx: no single parameter block in " + base_path)

    def field(name):
        return at + FIELDS[name][0]

    crc, offset, flags = (struct.unpack_from("<I", base, field(name))[0]
                          for name in ("expectedCrc", "archiveOffset", "flags"))
    if crc != 0 or flags & CONSTANTS["SFX_LARGE"]:
        sys.exit("splice_sfx: %s is checked by its CRC or large" % base_path)
    end = archive.rfind(b"PK\x05\x06")
    total = sum(info.file_size for info in zipfile.ZipFile(archive_path).infolist())
    out = bytearray(base[:offset] + archive)
    struct.pack_into("<I", out, field("eocdOffset"), offset + end)
    struct.pack_into("<I", out, field("totalSize"), total)
    open(out_path, "wb").write(out)


if __name__ == "__main__":
    main()
