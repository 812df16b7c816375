#!/usr/bin/env python3
"""Writes a sample .ico file for the tests of mksfx --icon.

  make_icon.py OUT.ico

Four images, each one solid colour with a transparent top-left corner, so
that a test can tell which one the system picked: 16x16, 32x32 and 48x48 as
32-bit bitmaps with an AND mask, and 256x256 as a PNG picture. IMAGES lists
them. Standard library only.
"""

import struct
import sys
import zlib

# Side, colour as red, green, blue, and whether the image is a PNG picture.
IMAGES = (
    (16, (255, 0, 0), False),
    (32, (0, 160, 0), False),
    (48, (0, 0, 255), False),
    (256, (255, 128, 0), True),
)
CORNER = 4  # the transparent square at the top left, in pixels


def transparent(x, y):
    return x < CORNER and y < CORNER


def bitmap(side, rgb):
    """BITMAPINFOHEADER, BGRA rows and AND-mask rows, both bottom-up."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    colour, mask = bytearray(), bytearray()
    mask_row = (side + 31) // 32 * 4
    for y in reversed(range(side)):
        row = bytearray(mask_row)
        for x in range(side):
            if transparent(x, y):
                colour += bytes(4)
                row[x // 8] |= 0x80 >> (x % 8)
            else:
                colour += bytes((rgb[2], rgb[1], rgb[0], 255))
        mask += row
    return header + bytes(colour) + bytes(mask)


def png(side, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(
        b"\0" + b"".join(bytes(4) if transparent(x, y) else bytes(rgb) + b"\xff" for x in range(side))
        for y in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icon_file(images=IMAGES):
    datas = [png(side, rgb) if is_png else bitmap(side, rgb) for side, rgb, is_png in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (side, _, _), data in zip(images, datas):
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(datas)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[1], "wb") as f:
        f.write(icon_file())
