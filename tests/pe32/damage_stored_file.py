#!/usr/bin/env python3
"""Changes one byte of a stored file's data inside a self-extractor and
prints the text of the error box that the extraction must end with.

  damage_stored_file.py SFX OUT TREE NAME TARGET

NAME is the file's path in the archive, TREE a folder holding the file as it
was packed (its bytes must occur exactly once in SFX), TARGET the folder the
damaged program unzips to, as the program sees it.
"""

import os
import sys
import zlib


def main():
    sfx, out, tree, name, target = sys.argv[1:6]
    data = open(sfx, "rb").read()
    original = open(os.path.join(tree, name), "rb").read()
    at = data.find(original)
    if at < 0 or data.find(original, at + 1) >= 0:
        sys.exit("%s: the bytes of %s do not occur exactly once" % (sfx, name))
    damaged = bytearray(original)
    damaged[len(damaged) // 2] ^= 0x01
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(data[:at] + bytes(damaged) + data[at + len(original):])
    print("ZIP damaged: file %s\\%s: Bad CRC %08x (should be %08x).  Possible cause: file transfer error."
          % (target, name.replace("/", "\\"), zlib.crc32(damaged), zlib.crc32(original)))


if __name__ == "__main__":
    main()
