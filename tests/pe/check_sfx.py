#!/usr/bin/env python3
"""Checks of finished self-extractors, read straight from their bytes.

  check_sfx.py make MKSFX STUB       builds self-extractors of a small archive
                                     from STUB with MKSFX (several option
                                     sets, one with an icon file and version
                                     information) and checks each
  check_sfx.py check MKSFX SFX.exe...  checks the given self-extractors

Every file is checked without trusting the builder: a PE32 for i386 with the
GUI subsystem; its last section is "_tolvar_" with the flags 0xE2000040,
starts at a multiple of 512 and holds zeros and the configuration block,
which ends the section at archiveOffset, a multiple of 512; the archive
follows the section and ends the file; the parameter block's offsets lead to
the end of the configuration block (five NUL-terminated strings), to the
first local header and to the end record; the archive's own offsets count
from the start of the file; the
total size is the sum of the entries' sizes; the completion mark is set; the
expected entry point is the one in the PE header; the expected CRC is the
CRC-32 of the covered range with its own four bytes taken as zero (0 fails:
these files are meant to check themselves). Then `MKSFX --dump` must print
the same values and `unzip -t` must accept the file without a warning.

Exit code 0 when every check passes, 1 otherwise. Standard library only.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_pe import MACHINE_I386, PE32_MAGIC, SUBSYSTEM_WINDOWS_GUI, PARAMS_MARKER, PeError, PeImage  # noqa: E402
import make_icon  # noqa: E402
from sfx_layout import CONSTANTS, FIELDS  # noqa: E402 (on the path through check_pe)

SECTION_NAME = b"_tolvar_"
SECTION_FLAGS = 0xE2000040
ALIGNMENT = 512
CRC_FROM_SECTIONS = CONSTANTS["SFX_CRC_FROM_SECTIONS"]
CRC_START_FROM_PE = CONSTANTS["SFX_SECTION_TABLE_FROM_PE"]  # as the extractor computes it
CONFIG_STRINGS = ("folder", "skipped", "prompt", "caption", "info")

LOCAL_HEADER = b"PK\x03\x04"
CENTRAL_HEADER = b"PK\x01\x02"
END_RECORD = b"PK\x05\x06"

# The parameter block fields the checks read: name, offset, struct format.
PARAM_FIELDS = tuple((name, FIELDS[name][0], {2: "<H", 4: "<I"}[FIELDS[name][1]]) for name in (
    "expectedCrc", "archiveOffset", "configOffset", "eocdOffset", "totalSize", "flags",
    "completeMark", "expectedEntryPoint"))


class SfxFile:
    """What the checks read from one self-extractor."""

    def __init__(self, data):
        self.data = data
        self.pe = PeImage(data)
        self.pe_offset = self.pe.u32(0x3C)
        coff = self.pe_offset + 4
        optional = coff + 20
        self.entry_point = self.pe.u32(optional + 16)
        self.size_of_image = self.pe.u32(optional + 56)
        self.section_alignment = self.pe.u32(optional + 32)
        section_count = self.pe.u16(coff + 2)
        self.last_section_at = optional + self.pe.u16(coff + 16) + 40 * (section_count - 1)
        if section_count == 0:
            raise PeError("no sections")
        self.params_at = data.find(PARAMS_MARKER)
        if self.params_at < 0:
            raise PeError("no parameter block")
        self.params = {name: struct.unpack_from(fmt, data, self.params_at + at)[0]
                       for name, at, fmt in PARAM_FIELDS}

    def last_section(self):
        at = self.last_section_at
        name = self.data[at:at + 8]
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, at + 8)
        flags = self.pe.u32(at + 36)
        return name, virtual_size, rva, raw_size, raw_offset, flags

    def config_strings(self):
        """The five strings and the offset after the fifth NUL (None when fewer)."""
        strings, at = [], self.params["configOffset"]
        for _ in CONFIG_STRINGS:
            end = self.data.find(b"\0", at)
            if end < 0:
                return strings, None
            strings.append(self.data[at:end].decode("latin-1"))
            at = end + 1
        return strings, at

    def stub_crc(self):
        p = self.params
        start = self.pe_offset + CRC_START_FROM_PE if p["flags"] & CRC_FROM_SECTIONS else 0
        covered = bytearray(self.data[:p["archiveOffset"]])
        crc_at, crc_size = FIELDS["expectedCrc"]
        covered[self.params_at + crc_at:self.params_at + crc_at + crc_size] = bytes(crc_size)
        return zlib.crc32(bytes(covered[start:]))


def check_headers(sfx):
    failures = []
    pe = sfx.pe
    if pe.machine != MACHINE_I386:
        failures.append("machine is 0x%x, not i386 (0x14c)" % pe.machine)
    if pe.magic != PE32_MAGIC:
        failures.append("optional header magic is 0x%x, not PE32 (0x10b)" % pe.magic)
    if pe.subsystem != SUBSYSTEM_WINDOWS_GUI:
        failures.append("subsystem is %d, not Windows GUI (2)" % pe.subsystem)
    return failures


def check_section(sfx):
    failures = []
    name, virtual_size, rva, raw_size, raw_offset, flags = sfx.last_section()
    size = len(sfx.data)
    config = sfx.params["configOffset"]
    if name != SECTION_NAME:
        failures.append("last section is %r, not %r" % (name, SECTION_NAME))
    if flags != SECTION_FLAGS:
        failures.append("last section flags are 0x%08x, not 0x%08x" % (flags, SECTION_FLAGS))
    archive = sfx.params["archiveOffset"]
    if raw_offset % ALIGNMENT:
        failures.append("last section starts at %d, not a multiple of %d" % (raw_offset, ALIGNMENT))
    if raw_offset > config:
        failures.append("last section starts at %d, after configOffset %d" % (raw_offset, config))
    elif sfx.data[raw_offset:config] != bytes(config - raw_offset):
        failures.append("bytes other than zeros before the configuration block")
    if raw_offset + raw_size != archive:
        failures.append("last section ends at %d, archiveOffset is %d" % (raw_offset + raw_size, archive))
    if virtual_size < raw_size:
        failures.append("last section's virtual size %d is below its raw size %d" % (virtual_size, raw_size))
    image_end = rva + -(-virtual_size // sfx.section_alignment) * sfx.section_alignment
    if sfx.size_of_image != image_end:
        failures.append("SizeOfImage is 0x%x, the last section ends at 0x%x" % (sfx.size_of_image, image_end))
    if archive % ALIGNMENT:
        failures.append("archiveOffset %d is not a multiple of %d" % (archive, ALIGNMENT))
    return failures


def check_params(sfx):
    failures = []
    p, data = sfx.params, sfx.data
    strings, config_end = sfx.config_strings()
    if config_end is None:
        failures.append("the configuration block holds %d strings, not 5" % len(strings))
    elif p["archiveOffset"] != config_end:
        failures.append("archiveOffset is %d, the configuration block ends at %d" % (p["archiveOffset"], config_end))
    if data[p["archiveOffset"]:p["archiveOffset"] + 4] != LOCAL_HEADER:
        failures.append("no local header at archiveOffset %d" % p["archiveOffset"])
    if data[p["eocdOffset"]:p["eocdOffset"] + 4] != END_RECORD:
        failures.append("no end record signature at eocdOffset %d" % p["eocdOffset"])
    if data.count(PARAMS_MARKER, 0, p["archiveOffset"]) != 1:
        failures.append("the marker occurs %d times in the covered range, not once"
                        % data.count(PARAMS_MARKER, 0, p["archiveOffset"]))
    if p["completeMark"] == 0:
        failures.append("completeMark is 0")
    if p["expectedEntryPoint"] != sfx.entry_point:
        failures.append("expectedEntryPoint is 0x%x, AddressOfEntryPoint 0x%x" % (p["expectedEntryPoint"], sfx.entry_point))
    crc = sfx.stub_crc()
    if p["expectedCrc"] != crc:
        failures.append("expectedCrc is 0x%08x, the covered range gives 0x%08x" % (p["expectedCrc"], crc))
    return failures


def check_archive(sfx):
    """The end record, the central directory and the file's end, with offsets from the file's start."""
    failures = []
    p, data = sfx.params, sfx.data
    eocd = p["eocdOffset"]
    if data[eocd:eocd + 4] != END_RECORD or eocd + 22 > len(data):
        return failures  # told by check_params
    entries, directory_size, directory_at, comment_length = struct.unpack_from("<HIIH", data, eocd + 10)
    end = eocd + 22 + comment_length
    if directory_at + directory_size != eocd:
        failures.append("the central directory (%d + %d) does not end at the end record %d"
                        % (directory_at, directory_size, eocd))
    if end != len(data):
        failures.append("after the archive's end at %d come %d bytes" % (end, len(data) - end))
    total, at, first_local = 0, directory_at, None
    for _ in range(entries):
        if data[at:at + 4] != CENTRAL_HEADER:
            failures.append("no central directory header at %d" % at)
            return failures
        size = struct.unpack_from("<I", data, at + 24)[0]
        name_length, extra_length, comment = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        if data[local:local + 4] != LOCAL_HEADER:
            failures.append("entry %r: no local header at %d" % (data[at + 46:at + 46 + name_length], local))
        first_local = local if first_local is None else min(first_local, local)
        total += size
        at += 46 + name_length + extra_length + comment
    if first_local is not None and first_local != p["archiveOffset"]:
        failures.append("the first local header is at %d, archiveOffset is %d" % (first_local, p["archiveOffset"]))
    if total != p["totalSize"]:
        failures.append("totalSize is %d, the entries hold %d bytes" % (p["totalSize"], total))
    return failures


def read_dump(mksfx, path):
    """The values that `mksfx --dump` prints: numbers, flags and the five strings."""
    run = subprocess.run([mksfx, "--dump", path], capture_output=True)
    if run.returncode != 0:
        raise PeError("mksfx --dump failed: %s" % run.stderr.decode("latin-1").strip())
    return run.stdout.decode("latin-1")


def check_dump(sfx, dump):
    failures = []
    seen = {}
    for line in dump.splitlines():
        name, _, value = line.partition(": ")
        seen.setdefault(name, value)
    expected = dict(sfx.params, **{"parameter block": sfx.params_at})
    for name, value in expected.items():
        words = seen.get(name, "").split()
        if not words or int(words[0], 0) != value:
            failures.append("dump gives %s %r, the file %d (0x%x)" % (name, seen.get(name), value, value))
    flag_words = seen.get("flags", "").split()[1:]
    named = 0
    for word in flag_words:
        named |= CONSTANTS[word] if word in CONSTANTS else int(word, 0)
    if named != sfx.params["flags"]:
        failures.append("dump names the flags %r, the file has 0x%08x" % (" ".join(flag_words), sfx.params["flags"]))
    strings, _ = sfx.config_strings()
    for name, text in zip(CONFIG_STRINGS, strings):
        if '%s: "%s"\n' % (name, shown(text)) not in dump:
            failures.append("dump does not give %s as %r" % (name, shown(text)))
    return failures


def shown(text):
    """text (bytes as latin-1) as mksfx prints it: control characters, DEL
    and the UTF-8 of U+0080 to U+009F as \\xHH, so that one line stays one."""
    out, i = "", 0
    while i < len(text):
        c = ord(text[i])
        if c == 0xC2 and i + 1 < len(text) and 0x80 <= ord(text[i + 1]) <= 0x9F:
            out += "\\x%02X\\x%02X" % (c, ord(text[i + 1]))
            i += 2
            continue
        out += "\\x%02X" % c if c < 0x20 or c == 0x7F else text[i]
        i += 1
    return out


def check_unzip(path):
    run = subprocess.run(["unzip", "-t", path], capture_output=True)
    if run.returncode != 0:
        output = (run.stdout + run.stderr).decode("latin-1").strip()
        return ["unzip -t ends with code %d: %s" % (run.returncode, output)]
    return []


def check_file(mksfx, path, expect=None):
    """Failure messages for one self-extractor; expect maps parameter or string names to values."""
    with open(path, "rb") as f:
        sfx = SfxFile(f.read())
    failures = check_headers(sfx) + check_section(sfx) + check_params(sfx) + check_archive(sfx)
    # mksfx refuses to dump a file it finds damaged: that is a failure to
    # list beside the checker's own, which name the damage.
    try:
        failures += check_dump(sfx, read_dump(mksfx, path))
    except PeError as error:
        failures.append(str(error))
    failures += check_unzip(path)
    strings = dict(zip(CONFIG_STRINGS, sfx.config_strings()[0]))
    for name, value in (expect or {}).items():
        actual = sfx.params.get(name, strings.get(name))
        if actual != value:
            failures.append("%s is %r, the build asked for %r" % (name, actual, value))
    p = sfx.params
    print("%s: %d bytes, config %d, archive %d, end record %d, flags 0x%x, crc 0x%08x"
          % (path, len(sfx.data), p["configOffset"], p["archiveOffset"], p["eocdOffset"], p["flags"], p["expectedCrc"]))
    return failures


# Option sets for `make`: mksfx options, then what the file must then carry.
BUILDS = (
    ("plain", [], {"flags": CRC_FROM_SECTIONS, "folder": "", "prompt": "", "caption": "", "info": ""}),
    ("crc-from-start", ["--crc-from-start"], {"flags": 0}),
    ("texts", ["--folder", "C:\\Program Files\\Sample", "--prompt", "Unpack now?  Two blanks.",
               "--prompt-okcancel", "--caption", "Sample Setup", "--title-caption", "--info",
               "Sample 1.0\nsecond line", "--overwrite", "--unattended"],
     {"flags": sum(CONSTANTS[name] for name in (
         "SFX_CRC_FROM_SECTIONS", "SFX_OVERWRITE", "SFX_CAPTION", "SFX_UNATTENDED", "SFX_TITLE_CAPTION",
         "SFX_PROMPT_ASK", "SFX_PROMPT_OKCANCEL")),
      "folder": "C:\\Program Files\\Sample", "prompt": "Unpack now?  Two blanks.", "caption": "Sample Setup",
      "info": "Sample 1.0\nsecond line", "skipped": ""}),
    # The resource section rebuilt, the relocations moved: the same checks hold.
    ("resources", ["--icon", "{icon}", "--version-info", "FileVersion=1.2.3.4"], {"flags": CRC_FROM_SECTIONS}),
)


def make_archive(folder):
    """A small archive by Info-ZIP zip: a stored file, a deflated one in a folder."""
    os.makedirs(os.path.join(folder, "in", "docs"))
    with open(os.path.join(folder, "in", "readme.txt"), "wb") as f:
        f.write(b"Unpacked by the self-extractor check.\r\n")
    with open(os.path.join(folder, "in", "docs", "list.txt"), "wb") as f:
        f.write(b"".join(b"line %d of the list\n" % i for i in range(1, 2001)))
    archive = os.path.join(folder, "sample.zip")
    subprocess.run(["zip", "-q", "-X", "-r", archive, "readme.txt", "docs"],
                   cwd=os.path.join(folder, "in"), check=True)
    return archive


def build(mksfx, stub, archive, options, output):
    run = subprocess.run([mksfx, "--stub", stub] + options + [archive, "-o", output], capture_output=True)
    if run.returncode != 0:
        raise PeError("mksfx %s failed: %s" % (" ".join(options), run.stderr.decode("latin-1").strip()))


def run_checks(items):
    """items: (label, function giving failures). Prints failures and a summary."""
    failed = 0
    for label, check in items:
        try:
            failures = check()
        except (OSError, ValueError, PeError, struct.error, subprocess.CalledProcessError) as error:
            failures = [str(error)]
        for failure in failures:
            print("FAIL %s: %s" % (label, failure))
        failed += bool(failures)
    print("check_sfx: %d passed, %d failed" % (len(items) - failed, failed))
    return 1 if failed else 0


def main(argv):
    if len(argv) < 4 or argv[1] not in ("make", "check") or (argv[1] == "make" and len(argv) != 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    mksfx = argv[2]
    if argv[1] == "check":
        return run_checks([(path, lambda path=path: check_file(mksfx, path)) for path in argv[3:]])
    stub = argv[3]
    with tempfile.TemporaryDirectory() as folder:
        archive = make_archive(folder)
        icon = os.path.join(folder, "sample.ico")
        with open(icon, "wb") as f:
            f.write(make_icon.icon_file())

        def made(name, options, expect):
            output = os.path.join(folder, name + ".exe")
            build(mksfx, stub, archive, [o.replace("{icon}", icon) for o in options], output)
            return check_file(mksfx, output, expect)

        return run_checks([(name, lambda b=(name, options, expect): made(*b)) for name, options, expect in BUILDS])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
