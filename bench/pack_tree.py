#!/usr/bin/env python3
"""The pack that bench/write_floor.cpp writes out: every entry of a ZIP
archive in its order, with its name, DOS date and time, and data.

  pack_tree.py ARCHIVE PACK

Each record: name length (2 bytes), the name with backslashes, DOS date and
time (2 bytes each), data size (4 bytes), the data; all little-endian.
"""
import struct
import sys
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pack_tree.py ARCHIVE PACK")
    with zipfile.ZipFile(sys.argv[1]) as archive, open(sys.argv[2], "wb") as pack:
        for info in archive.infolist():
            name = info.filename.replace("/", "\\").encode("cp437")
            y, mo, d, h, mi, s = info.date_time
            date = (y - 1980) << 9 | mo << 5 | d
            time = h << 11 | mi << 5 | s // 2
            data = b"" if info.is_dir() else archive.read(info)
            pack.write(struct.pack("<H", len(name)) + name + struct.pack("<HHI", date, time, len(data)) + data)


if __name__ == "__main__":
    main()
