#!/usr/bin/env python3
"""Folders and an archive beyond 4 GiB made into self-extractors, as the
extractor and other tools read them back (unzip -t, Python's zipfile,
mksfx --test):

  folder  two stored files of 2.2 GB (sparse, so they take no disk) and a
          short text after them, whose local header lies past 4 GiB. Its
          central header, and only its, carries the offset in a ZIP64 extra
          field; the ZIP64 end record and locator come before the end
          record; the parameter block is marked SFX_LARGE. The output takes
          about 4.4 GB of disk while the test runs.
  file    one file of more than 4 GiB (sparse zeros, deflated with -1 in
          pieces) between two short texts. Its local header, written before
          the file is packed, marks both sizes and gives them in a ZIP64
          extra field; its central header only the size that needs it. Its
          CRC is checked over the whole entry. The output is a few MB.
  archive a ZIP archive in plain records (sparse: a stored entry of zeros
          16 KiB short of 4 GiB, then a stored and a deflated text) whose
          self-extractor passes 4 GiB: the texts' central headers, and only
          theirs, carry their offsets in ZIP64 extra fields, as in folder.
          The output takes about 4.3 GB of disk.
  aes     one file of more than 4 GiB (sparse zeros, stored) between two
          short texts, with --encrypt (AES-256), which encrypts it as it is
          written: an AE-2 entry whose sizes count the salt, the verifier and
          the code, tested whole by mksfx --test with the password and by 7z
          when there is one. The output takes about 4.3 GB of disk.
  zipcrypto the same file deflated with -1 and --encrypt-method zipcrypto:
          the encryption header is checked against the DOS time, the data
          descriptor after the data is in ZIP64 form; unzip -t reads it whole
          with the password, Python's zipfile its start. The output is a
          few MB.

  large_folder_test.py MKSFX STUB WORK [folder|file|archive|aes|zipcrypto]...

Without case names both run. A case is skipped (77) when WORK's disk has
too little room for it.
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

BIG = 2_200_000_000  # each below 4 GiB, the two together beyond it
TEXT = b"after four gibibytes\n"
HUGE = (1 << 32) + 1_000_000  # one file beyond 4 GiB
BEFORE = b"before the large file\n"
ZEROS = 0xFFFFC000  # below 4 GiB by 16 KiB, the archive with it too
TEXTS = {"after.txt": (TEXT, 0), "packed.txt": (b"packed " * 500, 8)}  # after the zeros: data, method
ROOM = {"folder": 4_600_000_000, "file": 100_000_000, "archive": 4_600_000_000,  # disk each case writes, and some
        "aes": 4_600_000_000, "zipcrypto": 100_000_000}
PASSWORD = "correct horse"
SKIPPED = 77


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


def read_back(mksfx, out, names, password_file=None):
    """The checks every case's self-extractor passes: marked SFX_LARGE,
    tested whole by unzip -t (with the password of password_file, unless its
    entries are AES ones, which unzip does not read) and mksfx --test,
    holding the names given. Returns its entries as Python's zipfile reads
    them, by name."""
    dump = run(mksfx, "--dump", out)
    if "SFX_LARGE" not in dump:
        fail("the parameter block is not marked SFX_LARGE:\n" + dump)
    with open(password_file or os.devnull) as f:
        password = f.read().rstrip("\n")
    with zipfile.ZipFile(out) as z:
        aes = any(i.compress_type == 99 for i in z.infolist())
    if not aes:
        unzip = run("unzip", "-tq", *(["-P", password] if password else []), out)
        if "No errors detected" not in unzip:
            fail("unzip -t: " + unzip)
    test = run(mksfx, "--test", out, *(["--password-file", password_file] if password_file else []))
    if test != f"No errors detected in {out} ({len(names)} entries tested)\n":
        fail("mksfx --test: " + test)
    with zipfile.ZipFile(out) as z:
        entries = {i.filename: i for i in z.infolist()}
    if sorted(entries) != names:
        fail(f"entries {sorted(entries)}")
    return entries


def folder_case(mksfx, stub, work):
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    for name in ("a.bin", "b.bin"):
        with open(os.path.join(tree, name), "wb") as f:
            f.truncate(BIG)
    with open(os.path.join(tree, "c.txt"), "wb") as f:
        f.write(TEXT)
    out = os.path.join(work, "out.exe")
    run(mksfx, "--stub", stub, "-q", "-0", tree, "-o", out)

    entries = read_back(mksfx, out, ["a.bin", "b.bin", "c.txt"])
    with zipfile.ZipFile(out) as z:
        if z.read("c.txt") != TEXT:
            fail("c.txt reads back otherwise")
        if entries["c.txt"].header_offset <= 0xFFFFFFFF:
            fail(f"c.txt's header lies at {entries['c.txt'].header_offset}, not past 4 GiB")
        for name, info in entries.items():
            if info.compress_type != zipfile.ZIP_STORED:
                fail(f"{name} is not stored")
    check_wide_offsets(out, entries)


def check_wide_offsets(out, entries):
    """A ZIP64 extra field in the central headers whose offset needs one and
    in no other; the end record marks the directory's offset for ZIP64, with
    a locator in front of it."""
    for name, info in entries.items():
        wide = 1 in extra_fields(info.extra)
        if wide != (info.header_offset > 0xFFFFFFFE):
            fail(f"{name}: a ZIP64 extra field {'without' if wide else 'with'} an offset that needs one")
    with open(out, "rb") as f:
        f.seek(-22, os.SEEK_END)
        end = f.read(22)
        f.seek(-22 - 20, os.SEEK_END)
        locator = f.read(20)
    if end[:4] != b"PK\x05\x06" or struct.unpack_from("<I", end, 16)[0] != 0xFFFFFFFF:
        fail("the end record does not mark the directory's offset for ZIP64")
    if locator[:4] != b"PK\x06\x07":
        fail("no ZIP64 locator in front of the end record")


def zeros_crc(size):
    crc, block = 0, bytes(1 << 24)
    while size:
        take = min(size, len(block))
        crc, size = zlib.crc32(block[:take], crc), size - take
    return crc


def huge_tree(work):
    """a.txt, huge.bin of HUGE sparse zeros, z.txt; and a password file."""
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "a.txt"), "wb") as f:
        f.write(BEFORE)
    with open(os.path.join(tree, "huge.bin"), "wb") as f:
        f.truncate(HUGE)
    with open(os.path.join(tree, "z.txt"), "wb") as f:
        f.write(TEXT)
    password_file = os.path.join(work, "pw.txt")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    return tree, password_file


def read_huge(z, info):
    """huge.bin read whole: zipfile checks the CRC at the end of the entry,
    which must be that of the file's zeros."""
    size = 0
    with z.open(info) as f:
        while block := f.read(1 << 24):
            size += len(block)
    if size != HUGE or info.CRC != zeros_crc(HUGE):
        fail(f"huge.bin: {size} bytes read, CRC {info.CRC:08x}")


def file_case(mksfx, stub, work):
    tree, _ = huge_tree(work)
    out = os.path.join(work, "out.exe")
    run(mksfx, "--stub", stub, "-q", "-1", tree, "-o", out)

    entries = read_back(mksfx, out, ["a.txt", "huge.bin", "z.txt"])
    with zipfile.ZipFile(out) as z:
        if z.read("a.txt") != BEFORE or z.read("z.txt") != TEXT:
            fail("the short files read back otherwise")
        info = entries["huge.bin"]
        if info.compress_type != zipfile.ZIP_DEFLATED or info.file_size != HUGE or info.compress_size >= HUGE:
            fail(f"huge.bin: method {info.compress_type}, sizes {info.compress_size} of {info.file_size}")
        read_huge(z, info)
        # The central header gives in ZIP64 form only the size that needs it.
        if extra_fields(info.extra).get(1) != struct.pack("<Q", HUGE):
            fail(f"huge.bin: the central ZIP64 extra field is {extra_fields(info.extra).get(1)}")
        for name in ("a.txt", "z.txt"):
            if 1 in extra_fields(entries[name].extra):
                fail(f"{name}: a ZIP64 extra field without a number that needs one")
        with open(out, "rb") as f:
            f.seek(info.header_offset)
            local = f.read(30)
            fixed = struct.unpack("<IHHHHHIIIHH", local)
            extra = f.read(fixed[9] + fixed[10])[fixed[9]:]
    # The local header was written before the file was packed: both sizes
    # marked, both given, uncompressed first.
    if fixed[0] != 0x04034B50 or fixed[1] < 45 or fixed[7:9] != (0xFFFFFFFF, 0xFFFFFFFF):
        fail(f"huge.bin: the local header's fixed fields are {fixed}")
    if extra_fields(extra).get(1) != struct.pack("<QQ", HUGE, info.compress_size):
        fail(f"huge.bin: the local ZIP64 extra field is {extra_fields(extra).get(1)}")


def make_plain_archive(path):
    """The zeros written by seeking past them, then TEXTS; plain records."""
    entries = [("zeros.bin", 0, zeros_crc(ZEROS), ZEROS, ZEROS, None)]
    for name, (text, method) in TEXTS.items():
        data = text if method == 0 else zlib.compress(text, 9)[2:-4]
        entries.append((name, method, zlib.crc32(text), len(data), len(text), data))
    central = b""
    with open(path, "wb") as f:
        for name, method, crc, packed, size, data in entries:
            offset = f.tell()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, packed, size, len(name), 0))
            f.write(name.encode())
            if data is None:
                f.seek(packed, os.SEEK_CUR)
            else:
                f.write(data)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, packed, size,
                                   len(name), 0, 0, 0, 0, 0x20, offset) + name.encode()
        start = f.tell()
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start, 0))
        if f.tell() > 0xFFFFFFFF:
            fail("the input archive itself passes 4 GiB")


def archive_case(mksfx, stub, work):
    os.makedirs(work)
    archive = os.path.join(work, "in.zip")
    make_plain_archive(archive)
    out = os.path.join(work, "out.exe")
    run(mksfx, "--stub", stub, "-q", archive, "-o", out)

    entries = read_back(mksfx, out, ["after.txt", "packed.txt", "zeros.bin"])
    with zipfile.ZipFile(out) as z:
        for name, (text, method) in TEXTS.items():
            if z.read(name) != text or entries[name].compress_type != method:
                fail(f"{name} reads back otherwise, or is not of method {method}")
            if entries[name].header_offset <= 0xFFFFFFFF:
                fail(f"{name}'s header lies at {entries[name].header_offset}, not past 4 GiB")
        with z.open("zeros.bin") as zeros:
            zeros.seek(ZEROS - 16)
            if zeros.read() != bytes(16):
                fail("zeros.bin does not end in zeros")
    check_wide_offsets(out, entries)


def local_header(out, info):
    """The fixed fields of info's local header, its ZIP64 field's data, and
    where its data begins."""
    with open(out, "rb") as f:
        f.seek(info.header_offset)
        fixed = struct.unpack("<IHHHHHIIIHH", f.read(30))
        extra = f.read(fixed[9] + fixed[10])[fixed[9]:]
    return fixed, extra_fields(extra).get(1), info.header_offset + 30 + fixed[9] + fixed[10]


def aes_case(mksfx, stub, work):
    tree, password_file = huge_tree(work)
    out = os.path.join(work, "out.exe")
    run(mksfx, "--stub", stub, "-q", "-0", "--encrypt", "--encrypt-method", "aes256", "--password-file",
        password_file, tree, "-o", out)

    entries = read_back(mksfx, out, ["a.txt", "huge.bin", "z.txt"], password_file)
    info = entries["huge.bin"]
    sealed = HUGE + 16 + 2 + 10  # salt, verifier, code
    if info.compress_type != 99 or info.file_size != HUGE or info.compress_size != sealed or info.CRC != 0:
        fail(f"huge.bin: method {info.compress_type}, sizes {info.compress_size} of {info.file_size}, CRC {info.CRC}")
    fixed, zip64, _ = local_header(out, info)
    if fixed[1] < 51 or fixed[2] & 9 != 1 or fixed[6] != 0 or fixed[7:9] != (0xFFFFFFFF, 0xFFFFFFFF):
        fail(f"huge.bin: the local header's fixed fields are {fixed}")
    if zip64 != struct.pack("<QQ", HUGE, sealed):
        fail(f"huge.bin: the local ZIP64 extra field is {zip64}")
    if shutil.which("7z"):
        seven = run("7z", "t", "-tzip", "-p" + PASSWORD, out)
        if "Everything is Ok" not in seven:
            fail("7z t: " + seven)


def zipcrypto_case(mksfx, stub, work):
    tree, password_file = huge_tree(work)
    out = os.path.join(work, "out.exe")
    run(mksfx, "--stub", stub, "-q", "-1", "--encrypt", "--encrypt-method", "zipcrypto", "--password-file",
        password_file, tree, "-o", out)

    entries = read_back(mksfx, out, ["a.txt", "huge.bin", "z.txt"], password_file)
    info = entries["huge.bin"]
    if info.compress_type != zipfile.ZIP_DEFLATED or info.file_size != HUGE or info.flag_bits & 9 != 9:
        fail(f"huge.bin: method {info.compress_type}, size {info.file_size}, flags {info.flag_bits:#x}")
    fixed, zip64, data = local_header(out, info)
    if fixed[2] & 9 != 9 or fixed[6] != info.CRC or fixed[7:9] != (0xFFFFFFFF, 0xFFFFFFFF):
        fail(f"huge.bin: the local header's fixed fields are {fixed}")
    if zip64 != struct.pack("<QQ", HUGE, info.compress_size):
        fail(f"huge.bin: the local ZIP64 extra field is {zip64}")
    with open(out, "rb") as f:
        f.seek(data + info.compress_size)
        descriptor = f.read(24)
    if descriptor != struct.pack("<IIQQ", 0x08074B50, info.CRC, info.compress_size, HUGE):
        fail(f"huge.bin: the data descriptor is {descriptor.hex()}")
    for name in ("a.txt", "z.txt"):
        if entries[name].flag_bits & 9 != 1:
            fail(f"{name}: flags {entries[name].flag_bits:#x}, not encrypted without a descriptor")
    # Python checks the header against the time and decrypts the start of
    # the data; unzip -t and mksfx --test have checked the whole of it.
    with zipfile.ZipFile(out) as z:
        z.setpassword(PASSWORD.encode())
        if z.read("a.txt") != BEFORE or z.read("z.txt") != TEXT:
            fail("the short files read back otherwise")
        with z.open(info) as f:
            if f.read(1 << 24) != bytes(1 << 24):
                fail("huge.bin does not start with zeros")


CASES = {"folder": folder_case, "file": file_case, "archive": archive_case, "aes": aes_case,
         "zipcrypto": zipcrypto_case}


def main():
    mksfx, stub, work = sys.argv[1:4]
    cases = sys.argv[4:] or list(CASES)
    if not os.path.isfile(stub):
        print(f"large_folder_test: skipped: no stub {stub}")
        sys.exit(SKIPPED)
    os.makedirs(work, exist_ok=True)
    need = max(ROOM[c] for c in cases)
    if shutil.disk_usage(work).free < need:
        print(f"large_folder_test: skipped: {work} has less than {need} bytes free")
        sys.exit(SKIPPED)
    for case in cases:
        shutil.rmtree(work, ignore_errors=True)
        try:
            CASES[case](mksfx, stub, os.path.join(work, case))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print(f"large_folder_test: {case}: passed")


main()
