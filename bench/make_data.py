#!/usr/bin/env python3
"""Benchmark data, the same on every machine: text, source-like lines, noise
and tables of numbers, in files from a few bytes to several megabytes.

  make_data.py FOLDER MEGABYTES LAYOUT

LAYOUT "extract": a few dozen mostly large files in 7 folders, the four kinds
in turn (the archive that the self-extractor unpacks). LAYOUT "build": many
small and middling files in 60 folders, mostly text (the folder that mksfx
and zip pack). LAYOUT "many": text and source files of 100 bytes to 20 KB in
200 folders, 10 top folders of 20 each (a software tree: about 10,000 files
for 79 MB).
"""
import os
import random
import struct
import sys


class Maker:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.vocabulary = ["".join(self.rng.choice("etaoinshrdlucmfwypvbgkjqxz")
                                   for _ in range(self.rng.randint(1, 9)))
                           for _ in range(4000)]

    def text(self, n):
        words = self.rng.choices(self.vocabulary, k=n // 5 + 1)
        return "".join(w + ("\n" if i % 13 == 12 else " ") for i, w in enumerate(words)).encode()[:n]

    def source(self, n):
        lines, size = [], 0
        while size < n:
            a, b = self.rng.choice(self.vocabulary), self.rng.choice(self.vocabulary)
            line = "    %s_%s = compute(%s, %d, 0x%04x);\n" % (
                a, b, b, self.rng.randint(0, 999), self.rng.randint(0, 65535))
            lines.append(line)
            size += len(line)
        return "".join(lines).encode()[:n]

    def noise(self, n):
        return self.rng.randbytes(n)

    def table(self, n):
        value, rows = 0, []
        for _ in range(n // 8 + 1):
            value += self.rng.randint(0, 300)
            rows.append(struct.pack("<II", value, self.rng.randint(0, 15)))
        return b"".join(rows)[:n]


def extract_layout(m, n, left):
    make, ext = [(m.text, ".txt"), (m.source, ".c"), (m.noise, ".bin"), (m.table, ".dat")][n % 4]
    size = min(left, int(m.rng.choice([200, 3000, 40000, 700000, 4000000, 9000000]) * m.rng.uniform(0.5, 1.5)))
    return make, size, os.path.join("part%02d" % (n % 7), "file%04d%s" % (n, ext))


def build_layout(m, n, left):
    kinds = [(m.text, 0.45, ".txt"), (m.source, 0.15, ".c"), (m.noise, 0.20, ".bin"), (m.table, 0.20, ".dat")]
    make, _, ext = m.rng.choices(kinds, weights=[k[1] for k in kinds])[0]
    size = int(m.rng.choices([m.rng.uniform(10, 4000), m.rng.uniform(4000, 300000), m.rng.uniform(1e6, 8e6)],
                             weights=[50, 42, 8])[0])
    return make, min(size, left), os.path.join("part%02d" % (n % 12), "group%d" % (n % 5), "item%05d%s" % (n, ext))


def many_layout(m, n, left):
    make, ext = m.rng.choice([(m.text, ".txt"), (m.source, ".c")])
    size = m.rng.randint(100, 20000) if m.rng.random() < 0.7 else m.rng.randint(100, 4000)
    folder = m.rng.randrange(200)
    return make, min(size, left), os.path.join("lib%02d" % (folder // 20), "mod%02d" % (folder % 20),
                                               "unit%05d%s" % (n, ext))


LAYOUTS = {"extract": (1951, extract_layout), "build": (20240611, build_layout), "many": (1987, many_layout)}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in LAYOUTS:
        sys.exit("usage: make_data.py FOLDER MEGABYTES extract|build|many")
    root, total = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
    seed, layout = LAYOUTS[sys.argv[3]]
    maker = Maker(seed)
    made, n = 0, 0
    while made < total:
        make, size, name = layout(maker, n, total - made)
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(make(size))
        made += size
        n += 1
    print("data: %d files, %.1f MB" % (n, made / 1e6))


if __name__ == "__main__":
    main()
