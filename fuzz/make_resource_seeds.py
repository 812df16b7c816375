#!/usr/bin/env python3
"""Seeds of mksfx_resource_fuzzer: each is the reader's choice byte, then
its input. An .ico file of four images (make_icon.py), a small resource
section with an icon group and a version resource, and version settings.

  make_resource_seeds.py OUT_DIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "pe"))
import make_icon  # noqa: E402

SECTION_ADDRESS = 0x1000


def node(key, value=b"", value_length=0, text=True, children=()):
    """One node of a version resource, its parts on 4-byte boundaries."""
    out = bytearray(struct.pack("<HHH", 0, value_length, 1 if text else 0))
    out += (key + "\0").encode("utf-16-le")
    out += bytes(-len(out) % 4) + value
    for child in children:
        out += bytes(-len(out) % 4) + child
    struct.pack_into("<H", out, 0, len(out))
    return bytes(out)


def version_resource():
    strings = [node(k, (v + "\0").encode("utf-16-le"), len(v) + 1)
               for k, v in (("FileVersion", "1.2.3.4"), ("ProductName", "Seed"))]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10002, 0x30004, 0, 0, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    return node("VS_VERSION_INFO", fixed, 52, False, [
        node("StringFileInfo", children=[node("040904B0", children=strings)]),
        node("VarFileInfo", children=[node("Translation", struct.pack("<I", 0x04B00409), 4, False)]),
    ])


def resource_section(resources):
    """resources: (type, name, language, data), numbers only, one name per type."""
    count = len(resources)
    root = 16 + 8 * count
    types_at = [root + i * 24 for i in range(count)]
    names_at = [root + count * 24 + i * 24 for i in range(count)]
    entries_at = root + 2 * count * 24
    data_at = entries_at + 16 * count
    out = bytearray(struct.pack("<IIHHHH", 0, 0, 0, 0, 0, count))
    for i, (kind, _, _, _) in enumerate(resources):
        out += struct.pack("<II", kind, 0x80000000 | types_at[i])
    for i, (_, name, _, _) in enumerate(resources):
        out += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", name, 0x80000000 | names_at[i])
    for i, (_, _, language, _) in enumerate(resources):
        out += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", language, entries_at + 16 * i)
    blobs = bytearray()
    for _, _, _, data in resources:
        out += struct.pack("<IIII", SECTION_ADDRESS + data_at + len(blobs), len(data), 0, 0)
        blobs += data + bytes(-len(data) % 8)
    return bytes(out + blobs)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    icon = make_icon.icon_file(make_icon.IMAGES[:2])
    group = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 16, 16, 0, 0, 1, 32, 10, 1)
    seeds = {
        "icon": b"\0" + icon,
        "version": b"\1" + version_resource(),
        "tree": b"\2" + resource_section([(3, 1, 1033, b"\0" * 10), (14, 1, 1033, group),
                                          (16, 1, 1033, version_resource())]),
        "settings": b"\3FileVersion=1.2.3.4\nProductName=Seed\nLegalCopyright=\xc2\xa9 nobody",
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1])
