"""Makes the test archives that Info-ZIP zip cannot make: make_archive.py KIND OUT."""
import base64
import io
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from written_names import written_names  # noqa: E402

TEXT = b"The quick brown fox jumps over the lazy dog.\n" * 40


class Unseekable(io.RawIOBase):
    """A sink without seek, so zipfile writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def plain(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", TEXT)
        z.writestr("docs/", b"")
        z.writestr(zipfile.ZipInfo("docs/b.txt"), b"stored bytes\n")


def streamed(out):
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", TEXT)
        z.writestr("c.txt", b"second\n")
    open(out, "wb").write(sink.data)


def unsigned_descriptor(out):
    """One stored entry with bit 3 and a descriptor without its signature."""
    name, data = b"u.txt", b"unsigned descriptor\n"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
    descriptor = struct.pack("<III", crc, len(data), len(data))
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 0, 0, 0x21, crc, len(data), len(data),
                          len(name), 0, 0, 0, 0, 0, 0) + name
    body = local + data + descriptor
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def bzip2(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_BZIP2) as z:
        z.writestr("a.txt", TEXT)


def named(length):
    def make(out):
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("n" * (length - 4) + ".txt", b"long name\n")
    return make


def folder_with_data(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("full/", b"x")


def empty_name(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo(""), b"nameless")


def forced_zip64(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("big.txt", "w", force_zip64=True) as f:
            f.write(TEXT)


def empty(out):
    zipfile.ZipFile(out, "w").close()


def utf8_names(out):
    """zipfile flags non-ASCII names as UTF-8 (bit 11)."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("caf\u00e9/na\u00efve.txt", TEXT)
        z.writestr("plain.txt", b"plain\n")
        z.writestr("dossier \u00e9t\u00e9/", b"")


def long_utf8_name(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("\u00e9" * 120 + ".txt", b"long in UTF-8, short in code page 1252\n")


# Names of many scripts: Greek, Cyrillic, Hebrew, Chinese and Japanese, an
# emoji, and "cafe" with a combining acute accent beside the precomposed one.
SCRIPT_NAMES = ["\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt", "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430.txt",
                "\u05e2\u05d1\u05e8\u05d9\u05ea.txt", "\u65e5\u672c\u8a9e/\u4e2d\u6587.txt", "\U0001f600.txt",
                "cafe\u0301.txt", "caf\u00e9.txt"]


def script_names(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in SCRIPT_NAMES:
            z.writestr(name, name.encode() + b"\n")


def omega_name(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("\u03a9.txt", b"omega\n")


def one_stored_entry(out, name, made_by, extra=b"", data=b"one entry\n", flags=0):
    """A stored entry with the name bytes as given and no flags but those given."""
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, flags, 0, 0, 0x21, crc, len(data), len(data), len(name),
                        len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, 10, flags, 0, 0, 0x21, crc, len(data), len(data),
                          len(name), len(extra), 0, 0, 0, 0x20, 0) + name + extra
    body = local + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def over_4gib_unpacked(out):
    """Two deflated entries whose headers claim 2.25 GiB each: 4.5 GiB unpacked."""
    data, claimed = zlib.compress(b"", 9)[2:-4], 0x90000000
    body, central = b"", b""
    for name in (b"a.bin", b"b.bin"):
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, 0x12345678, len(data),
                               claimed, len(name), 0, 0, 0, 0, 0x20, len(body)) + name
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, 0x12345678, len(data), claimed,
                            len(name), 0) + name + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def unicode_path(out):
    """The name in code page 437 and, in Info-ZIP's Unicode path field, in UTF-8."""
    stored = "caf\u00e9.txt".encode("cp437")
    utf8 = "caf\u00e9.txt".encode()
    extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(stored)) + utf8
    one_stored_entry(out, stored, 0x0014, extra)


def unicode_path_for_ascii(version, crc_of):
    """An ASCII stored name from a Unix host, and a Unicode path field giving
    another name, with the version and the CRC (of crc_of) as given."""
    def make(out):
        utf8 = "caf\u00e9.txt".encode()
        extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), version, zlib.crc32(crc_of)) + utf8
        one_stored_entry(out, b"plain.txt", 0x031E, extra)
    return make


def unix_utf8_name(out):
    """As zip on Linux makes it: UTF-8 bytes, from a Unix host, nothing flagged."""
    one_stored_entry(out, "caf\u00e9.txt".encode(), 0x031E)


def utf8_name_full_extra(out):
    """A name to convert whose extra field is full already: no room for the Unicode path field."""
    extra = struct.pack("<HH", 0xCAFE, 0xFFFF - 4) + bytes(0xFFFF - 4)
    one_stored_entry(out, "caf\u00e9.txt".encode(), 0x031E, extra)


def windows_ansi_name(out):
    """As some Windows tools make it: bytes of code page 1252, from a FAT host."""
    one_stored_entry(out, "caf\u00e9.txt".encode("cp1252"), 0x0014)


def oem_name(name, made_by, code_page="cp437"):
    """As MS-DOS and Windows tools make it: bytes of the OEM code page, nothing flagged."""
    def make(out):
        one_stored_entry(out, name.encode(code_page), made_by)
    return make


def unix_latin1_name(out):
    """Bytes of ISO 8859-1 from a Unix host: not UTF-8, so nothing says what they are."""
    one_stored_entry(out, "caf\u00e9.txt".encode("latin-1"), 0x031E)


def descriptor_left_out(out):
    """Bit 3 set, zeros in the local header, and no data descriptor after the data."""
    name, data = b"d.txt", b"no descriptor follows\n"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 0, 0, 0x21, crc, len(data), len(data),
                          len(name), 0, 0, 0, 0, 0, 0) + name
    body = local + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def zip64_over_4gib(out):
    """A ZIP64 entry whose uncompressed size, 5 GiB, needs its 64 bits."""
    name, data, size = b"big.bin", b"x", 5 << 30
    crc = zlib.crc32(data)
    local_extra = struct.pack("<HHQQ", 1, 16, size, len(data))
    central_extra = struct.pack("<HHQ", 1, 8, size)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                        len(local_extra)) + name + local_extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc, len(data), 0xFFFFFFFF,
                          len(name), len(central_extra), 0, 0, 0, 0x20, 0) + name + central_extra
    body = local + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def records_archive(out, records):
    """Entries written as given: (name bytes, method, CRC, uncompressed size,
    data as stored, flags), each header declaring just that."""
    body, central = b"", b""
    for name, method, crc, size, data, flags in records:
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0x21, crc, len(data), size,
                               len(name), 0, 0, 0, 0, 0x20, len(body)) + name
        body += local_header(name, method, crc, size, len(data), flags) + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(records), len(records), len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def local_header(name, method, crc, size, compressed, flags=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc, compressed, size, len(name),
                       0) + name


def hidden_entry(out):
    """readme.txt's data: the deflate stream of "notes\n", zeros up to 4 KiB,
    then a whole local record of another setup.exe; its compressed size covers
    all of it, and the central directory lists only the two entries."""
    good, evil, notes = b"GOOD program\n", b"EVIL replacement", b"notes\n"
    hidden = local_header(b"setup.exe", 0, zlib.crc32(evil), len(evil), len(evil)) + evil
    stream = raw_deflate(notes)
    data = stream + bytes(4096 - len(stream)) + hidden
    records_archive(out, [(b"setup.exe", 0, zlib.crc32(good), len(good), good, 0),
                          (b"readme.txt", 8, zlib.crc32(notes), len(notes), data, 0)])


def size_understated(out):
    """small.txt declares 16 bytes; its data unpacks to 20 MiB of zeros, whose
    CRC its headers hold."""
    zeros = bytes(20 << 20)
    records_archive(out, [(b"small.txt", 8, zlib.crc32(zeros), 16, raw_deflate(zeros), 0)])


def size_overstated(out):
    data = b"six b\n"
    records_archive(out, [(b"short.txt", 8, zlib.crc32(data), 100, raw_deflate(data), 0)])


def stream_cut(out):
    """The compressed size ends three bytes before the deflate stream does."""
    stream = raw_deflate(TEXT)
    records_archive(out, [(b"cut.txt", 8, zlib.crc32(TEXT), len(TEXT), stream[:-3], 0)])


def block_type_3(out):
    records_archive(out, [(b"bad.txt", 8, 0, 1, b"\x07\x00", 0)])


def deflated_without_data(out):
    """Deflated entries with no data at all: an empty file, and one that
    claims 5 bytes."""
    records_archive(out, [(b"empty.txt", 8, 0, 0, b"", 0), (b"claims.txt", 8, 0, 5, b"", 0)])


def stored_sizes_differ(out):
    data = b"stored data\n"
    records_archive(out, [(b"s.txt", 0, zlib.crc32(data), len(data) - 2, data, 0)])


def encrypted_too_short(out):
    records_archive(out, [(b"e.txt", 0, 0, 0, b"\x01\x02\x03\x04\x05", 1)])


def stored_names(*names):
    """Stored entries of the names as given (bytes); a name that ends in a
    separator is an empty folder."""
    def make(out):
        records = []
        for name in names:
            data = b"" if name[-1:] in (b"/", b"\\") else b"one entry\n"
            records.append((name, 0, zlib.crc32(data), len(data), data, 0))
        records_archive(out, records)
    return make


def name_table(out):
    """The stored names of the table the extractor's tests read too, UTF-8
    flagged as such where they are not ASCII."""
    records = []
    for stored, _ in written_names():
        name = stored.encode("utf-8")
        data = b"" if stored.endswith("/") else name + b"\n"
        records.append((name, 0, zlib.crc32(data), len(data), data, 0 if name.isascii() else 0x800))
    records_archive(out, records)


def unicode_path_ascii(out):
    """A Unicode path field that names readme.txt setup.exe, in plain ASCII."""
    utf8 = b"setup.exe"
    extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(b"readme.txt")) + utf8
    one_stored_entry(out, b"readme.txt", 0x031E, extra)


# Inputs on which the builder's fuzzer found a fault, in its own format (two
# choice bytes, then the archive); its seeds too.
FUZZ_FINDINGS = {
    # A file whose Unicode path field names a folder ("caf\u00e9.tx\\", "caf\u00e9.tx/").
    "unicode-path-folder-backslash":
        "AAhQSwMECgAAAAAAAAAhAG8NStMKAAAACgAAAAgAEgBjYWaCLnR4dHVwDgABj26XoGNhZsOpLnR4XAAAACBlbnRyeQpQSwECFAAKAAAAAAAA"
        "ACEAbw1K0woAAAAKAAAACAASAAAAAAAAACAAAAAAAAAAY2Fmgi50eHR1cAAAYQEAAFr1YWbDqS50eHRQSwUGAAAAAAEAAQBIAAAAQgAAAAAA",
    "unicode-path-folder-slash":
        "cwAIUEsDBAoAAAAAAAAAIQBvDUrTCgAAAAoAAAAIABIAY2Fmgi50eHR1cA4AAY9ul6BjYWbDqS50eC9vbmUgZW50cnkKUEsBAhQACgAAAAAA"
        "AAAhAG8NStMKAAAACgAAAAgAEgAAAAAAAAAgAAAAAAAAAGNhZoIudHh0dXAOAAGPbJegY8N0YWZ4qS50UEsFBgAAAAABAAEASAAAAEIAAAAAAA==",
    # A central extra field whose length runs past the extra data: the AES
    # field that --encrypt added after it was lost to the reader.
    "aes-field-after-a-long-field":
        "J3MACFBLAwQKAAAAAAAAACEAbw1K0woAAAAKAAAACAASAGNhZoIudHh0dXAOAAGXj26gY2Fmw6kudHgvb25lIGVudHJ5ClBLAQIUAAoAAAAA"
        "AAAAIQBvDUrTCgAAAAoAAAAIABIAAAAAAAAAIAAAAAAAAABjYWaCLnR4dHUOcAABj2yXoGPDdGFmeKkudFBLBQYAAAAAAQABAEgAAABCAAAAAAA=",
}


def many_entries(out):
    """70,000 empty stored entries: Python writes a ZIP64 end record for them."""
    with zipfile.ZipFile(out, "w") as z:
        for i in range(70000):
            z.writestr(zipfile.ZipInfo("e%05d.txt" % i, (2021, 1, 1, 0, 0, 0)), b"")


def fuzz_finding(name):
    def make(out):
        open(out, "wb").write(base64.b64decode(FUZZ_FINDINGS[name])[2:])
    return make


KINDS = {
    "python": plain,
    "python-streamed": streamed,
    "unsigned-descriptor": unsigned_descriptor,
    "bzip2": bzip2,
    "name-200": named(200),
    "name-201": named(201),
    "folder-with-data": folder_with_data,
    "empty-name": empty_name,
    "forced-zip64": forced_zip64,
    "empty": empty,
    "utf8-names": utf8_names,
    "long-utf8-name": long_utf8_name,
    "omega-name": omega_name,
    "unicode-path": unicode_path,
    "unix-utf8-name": unix_utf8_name,
    "unicode-path-version-1": unicode_path_for_ascii(1, b"plain.txt"),
    "unicode-path-version-2": unicode_path_for_ascii(2, b"plain.txt"),
    "unicode-path-of-another-name": unicode_path_for_ascii(1, b"other.txt"),
    "windows-ansi-name": windows_ansi_name,
    "windows-oem-name": oem_name("Gr\u00fc\u00dfe.txt", 0x0014),
    "ntfs-oem-name": oem_name("Gr\u00fc\u00dfe.txt", 0x0B14),
    "oem-850-name": oem_name("s\u00f8ren.txt", 0x0014, "cp850"),
    "unix-latin1-name": unix_latin1_name,
    "oem-932-lead-byte-alone": lambda out: one_stored_entry(out, b"\x81.txt", 0x0014),
    # 0x81 is no character in code page 1252 either.
    "unix-byte-without-character": lambda out: one_stored_entry(out, b"\x81.txt", 0x031E),
    "utf8-flag-on-latin1": lambda out: one_stored_entry(out, b"caf\xe9.txt", 0x031E, flags=0x800),
    "script-names": script_names,
    "descriptor-left-out": descriptor_left_out,
    "zip64-over-4gib": zip64_over_4gib,
    "utf8-name-full-extra": utf8_name_full_extra,
    "over-4gib-unpacked": over_4gib_unpacked,
    "many-entries": many_entries,
    "hidden-entry": hidden_entry,
    "size-understated": size_understated,
    "size-overstated": size_overstated,
    "stream-cut": stream_cut,
    "block-type-3": block_type_3,
    "stored-sizes-differ": stored_sizes_differ,
    "deflated-without-data": deflated_without_data,
    "encrypted-too-short": encrypted_too_short,
    "unicode-path-ascii": unicode_path_ascii,
    # Names the extractor refuses or cannot write.
    "name-leads-out": stored_names(b"../evil.txt"),
    "name-dots-and-blanks": stored_names(b"a/. ./b.txt"),
    "name-with-nul": stored_names(b"a\0b.txt"),
    "name-absolute": stored_names(b"/abs.txt"),
    "name-server-share": stored_names(b"//server/share/x.txt"),
    "name-absolute-folder": stored_names(b"/lead/"),
    "name-drive": stored_names(b"c:x.txt"),
    "name-left-empty": stored_names(b". /"),
    "name-file-of-dots": stored_names(b"a/."),
    "name-with-escape": stored_names(b"esc\x1b[2J.txt"),
    "name-with-pipe": stored_names(b"a|b.txt"),
    "names-twice": stored_names(b"a.txt", b"a.txt"),
    "names-differ-in-case": stored_names(b"Read.txt", b"read.TXT"),
    "names-differ-in-dots": stored_names(b"trail", b"trail."),
    "names-file-and-folder": stored_names(b"a", b"a/b.txt"),
    # Names the extractor writes otherwise than stored.
    "name-doubled-separator": stored_names(b"a//b.txt"),
    "name-trailing-dot-blank": stored_names(b"x. /y.txt"),
    "name-devices": stored_names(b"CON", b"aux.txt", b"sub\\com1.log", b"ab:c.txt"),
    "name-table": name_table,
}

KINDS.update({"finding-" + name: fuzz_finding(name) for name in FUZZ_FINDINGS})

if __name__ == "__main__":
    KINDS[sys.argv[1]](sys.argv[2])
