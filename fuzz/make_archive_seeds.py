"""Writes the seed corpus of mksfx_archive_fuzzer: make_archive_seeds.py ZIP_PROGRAM OUT_DIR.

Each seed is two choice bytes (see mksfx_archive_fuzzer.cpp) and then the
bytes of an archive, or of something shaped like a finished self-extractor.
The inputs of earlier findings are seeds as they were found.
"""
import base64
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

# The builder tests' hand-made archives, which Info-ZIP zip cannot make, are
# seeds too; so is their sink that makes zipfile write data descriptors.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mksfx"))
import make_archive  # noqa: E402
from make_archive import Unseekable  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from sfx_layout import CONSTANTS, FIELDS, MARKER, PARAMS_SIZE  # noqa: E402

TEXT = b"The quick brown fox jumps over the lazy dog.\n" * 20

# First choice byte: bit 0 encrypts, bits 1-3 pick the code page, bit 4 the
# PE32+ stub, bits 5-6 a spanned set.
PLAIN, ENCRYPT, CODE_PAGE_437, SPANNED_EXE, SPANNED_ZIP = 0x00, 0x01, 0x02, 0x40, 0x60


def with_zipfile(method, entries, sink=None, force_zip64=False):
    out = sink if sink is not None else io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            if force_zip64:
                with z.open(name, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(name, data)
    return bytes(out.data if sink is not None else out.getvalue())


def with_info_zip(zip_program, options, files):
    with tempfile.TemporaryDirectory() as work:
        for name, data in files:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        subprocess.run([zip_program, "-q", "-X"] + options + ["out.zip"] + [n for n, _ in files], cwd=work,
                       check=True)
        with open(os.path.join(work, "out.zip"), "rb") as f:
            return f.read()


def with_info_zip_from_stdin(zip_program, options, data, through_pipe):
    """zip reading standard input writes ZIP64 records; writing to a pipe, data
    descriptors too (with -P, junk in the local CRC)."""
    with tempfile.TemporaryDirectory() as work:
        out = "-" if through_pipe else "out.zip"
        made = subprocess.run([zip_program, "-q"] + options + [out, "-"], cwd=work, input=data, check=True,
                              stdout=subprocess.PIPE).stdout
        if through_pipe:
            return made
        with open(os.path.join(work, out), "rb") as f:
            return f.read()


def looks_like_self_extractor(zip_bytes):
    """A parameter block and configuration block in front of an archive, as
    --list and --dump read them; the PE headers do not matter to either."""
    head = bytearray(b"MZ" + bytes(126))
    params_at = len(head)
    head += bytes(PARAMS_SIZE)
    config = b"C:\\out\0\0Go on?\0Caption\0Info text\0"
    config_offset = len(head)
    archive_offset = config_offset + len(config)
    eocd = archive_offset + zip_bytes.rfind(b"PK\x05\x06")
    head[params_at:params_at + len(MARKER)] = MARKER
    flags = CONSTANTS["SFX_OVERWRITE"] | CONSTANTS["SFX_CAPTION"] | CONSTANTS["SFX_PASSWORD"]
    for name, value in (("archiveOffset", archive_offset), ("configOffset", config_offset), ("eocdOffset", eocd),
                        ("totalSize", len(TEXT)), ("flags", flags), ("completeMark", 0xFFFF)):
        at, size = FIELDS[name]
        struct.pack_into({2: "<H", 4: "<I"}[size], head, params_at + at, value)
    return bytes(head) + config + zip_bytes


def seeds(zip_program):
    deflated = with_zipfile(zipfile.ZIP_DEFLATED, [("a.txt", TEXT), ("docs/", b""), ("docs/b.txt", b"second\n")])
    yield "stored", PLAIN, with_zipfile(zipfile.ZIP_STORED, [("a.txt", TEXT), ("c.txt", b"short\n")])
    yield "deflated", PLAIN, deflated
    yield "deflated-encrypt", ENCRYPT, deflated
    yield "deflated-span-exe", SPANNED_EXE, deflated
    yield "descriptors", PLAIN, with_zipfile(zipfile.ZIP_DEFLATED, [("a.txt", TEXT), ("c.txt", b"x\n")], Unseekable())
    yield "descriptors-span-zip", SPANNED_ZIP | ENCRYPT, \
        with_zipfile(zipfile.ZIP_STORED, [("a.txt", TEXT), ("c.txt", b"x\n")], Unseekable())
    yield "zip64-extra", PLAIN, with_zipfile(zipfile.ZIP_DEFLATED, [("big.txt", TEXT)], force_zip64=True)
    yield "utf8-names", CODE_PAGE_437, \
        with_zipfile(zipfile.ZIP_DEFLATED, [("caf\u00e9.txt", TEXT), ("\u00fcber/", b""), ("\u00fcber/x", b"1")])
    yield "info-zip", PLAIN, with_info_zip(zip_program, [], [("a.txt", TEXT), ("sub/c.txt", b"c\n")])
    yield "info-zip-descriptor", PLAIN, with_info_zip(zip_program, ["-fd"], [("a.txt", TEXT)])
    yield "info-zip-encrypted", PLAIN, with_info_zip(zip_program, ["-P", "secret"], [("a.txt", TEXT), ("b.txt", b"b\n")])
    yield "info-zip-zip64", PLAIN, with_info_zip(zip_program, ["-fz"], [("a.txt", TEXT), ("sub/c.txt", b"c\n")])
    yield "info-zip-stdin", PLAIN, with_info_zip_from_stdin(zip_program, [], TEXT, False)
    yield "info-zip-stdin-pipe", PLAIN, with_info_zip_from_stdin(zip_program, [], TEXT, True)
    yield "info-zip-stdin-pipe-encrypted", PLAIN, with_info_zip_from_stdin(zip_program, ["-P", "secret"], TEXT, True)
    yield "self-extractor", PLAIN, looks_like_self_extractor(deflated)
    yield "self-extractor-cut", PLAIN, looks_like_self_extractor(deflated)[:150]
    for name, data in make_archive.FUZZ_FINDINGS.items():
        yield "finding-" + name, None, base64.b64decode(data)
    with tempfile.TemporaryDirectory() as work:
        for kind, make in make_archive.KINDS.items():
            path = os.path.join(work, kind)
            make(path)
            with open(path, "rb") as f:
                yield "tests-" + kind, PLAIN, f.read()


def main():
    zip_program, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, choice, data in seeds(zip_program):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data if choice is None else bytes([choice, 8]) + data)


main()
