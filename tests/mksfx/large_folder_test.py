#!/usr/bin/env python3
"""A folder of more than 4 GiB made into a self-extractor, as the extractor
and other tools read it: two stored files of 2.2 GB (sparse, so they take
no disk) and a short text after them, whose local header lies past 4 GiB.
Its central header, and only its, carries the offset in a ZIP64 extra field;
the ZIP64 end record and locator come before the end record; the parameter
block is marked SFX_LARGE. unzip, Python's zipfile and mksfx --test read the
whole file back. The output takes about 4.4 GB of disk while the test runs.

  large_folder_test.py MKSFX STUB WORK
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile

BIG = 2_200_000_000  # each below 4 GiB, the two together beyond it
TEXT = b"after four gibibytes\n"


def fail(why):
    sys.exit(f"large_folder_test: FAILED: {why}")


def run(*args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"{' '.join(args)} exited {r.returncode}: {r.stdout}{r.stderr}")
    return r.stdout


def extra_fields(data):
    fields, at = {}, 0
    while at + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, at)
        fields[kind] = data[at + 4:at + 4 + length]
        at += 4 + length
    return fields


def main():
    mksfx, stub, work = sys.argv[1:4]
    if not os.path.isfile(stub):
        print(f"large_folder_test: skipped: no stub {stub}")
        sys.exit(77)
    shutil.rmtree(work, ignore_errors=True)
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    try:
        for name in ("a.bin", "b.bin"):
            with open(os.path.join(tree, name), "wb") as f:
                f.truncate(BIG)
        with open(os.path.join(tree, "c.txt"), "wb") as f:
            f.write(TEXT)
        out = os.path.join(work, "out.exe")
        run(mksfx, "--stub", stub, "-q", "-0", tree, "-o", out)

        dump = run(mksfx, "--dump", out)
        if "SFX_LARGE" not in dump:
            fail("the parameter block is not marked SFX_LARGE:\n" + dump)
        unzip = run("unzip", "-tq", out)
        if "No errors detected" not in unzip:
            fail("unzip -t: " + unzip)
        test = run(mksfx, "--test", out)
        if test != f"No errors detected in {out} (3 entries tested)\n":
            fail("mksfx --test: " + test)

        with zipfile.ZipFile(out) as z:
            entries = {i.filename: i for i in z.infolist()}
            if sorted(entries) != ["a.bin", "b.bin", "c.txt"]:
                fail(f"entries {sorted(entries)}")
            if z.read("c.txt") != TEXT:
                fail("c.txt reads back otherwise")
            if entries["c.txt"].header_offset <= 0xFFFFFFFF:
                fail(f"c.txt's header lies at {entries['c.txt'].header_offset}, not past 4 GiB")
            for name, info in entries.items():
                wide = 1 in extra_fields(info.extra)
                if wide != (info.header_offset > 0xFFFFFFFE):
                    fail(f"{name}: a ZIP64 extra field {'without' if wide else 'with'} an offset that needs one")
                if info.compress_type != zipfile.ZIP_STORED:
                    fail(f"{name} is not stored")
        with open(out, "rb") as f:
            f.seek(-22, os.SEEK_END)
            end = f.read(22)
            f.seek(-22 - 20, os.SEEK_END)
            locator = f.read(20)
        if end[:4] != b"PK\x05\x06" or struct.unpack_from("<I", end, 16)[0] != 0xFFFFFFFF:
            fail("the end record does not mark the directory's offset for ZIP64")
        if locator[:4] != b"PK\x06\x07":
            fail("no ZIP64 locator in front of the end record")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("large_folder_test: passed")


main()
