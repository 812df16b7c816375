#!/usr/bin/python3
"""The resources of the built stubs and of self-extractors, read back with
pefile (Debian's python3-pefile), a reader that shares nothing with ours.

  check_resources.py manifest STUB.exe...   the application manifest of each
                                            stub
  check_resources.py sfx MKSFX STUB.exe...  self-extractors built from each
                                            stub with --icon and --version-info

The manifest is resource type 24, id 1, in US English or neutral, and the
only one; it asks to run as the invoker, names Vista, 7, 8, 8.1 and 10/11 as
supported, depends on Common Controls 6 and is aware of the system's DPI.

A self-extractor built with make_icon.py's file and every version key holds
an icon group that lists each image of the file (sizes, bit counts, bytes)
as an icon resource of exactly its bytes, the version strings and the fixed
part's numbers as given, the translation of its string table, and still
the stub's manifest. pefile finds the base relocations whole where they
moved, and the checksum it computes is the one in the header. Built without
the options, the stub's own icon group and no version come out.

Exit code 0 when every check passes, 1 otherwise. Runs under Debian's own
interpreter, which has pefile.
"""

import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_icon  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
US_ENGLISH = 1033
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                   "publicKeyToken": "6595b64144ccf1df"}
VERSION_STRINGS = (
    ("FileVersion", "1.2.3.4"),
    ("ProductVersion", "65535.0.7.8"),
    ("ProductName", "Sample \u00dcbung \u65e5\u672c"),
    ("CompanyName", "Tolvar Tests"),
    ("FileDescription", "Sample self-extractor"),
    ("LegalCopyright", "\u00a9 nobody"),
    ("OriginalFilename", "sample.exe"),
)


def resources(pe):
    """(type, name, language, data) of every resource; names as numbers or strings."""
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                found.append((kind.id if kind.id is not None else str(kind.name),
                              name.id if name.id is not None else str(name.name), language.id, data))
    return found


def of_type(pe, kind):
    return [r for r in resources(pe) if r[0] == kind]


def check_manifest(pe):
    failures = []
    manifests = of_type(pe, RT_MANIFEST)
    if len(manifests) != 1:
        return ["%d manifest resources, not 1" % len(manifests)]
    _, name, language, text = manifests[0]
    if name != 1:
        failures.append("the manifest's id is %r, not 1" % name)
    if language not in (0, US_ENGLISH):
        failures.append("the manifest's language is %d, neither neutral nor US English" % language)
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return failures + ["the manifest is not well-formed XML: %s" % error]
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        failures.append("the root is %s manifestVersion %r" % (root.tag, root.get("manifestVersion")))
    levels = [e.get("level") for e in root.findall(
        "%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel" % ((ASM_V3,) * 4))]
    if levels != ["asInvoker"]:
        failures.append("requested execution levels %r, not asInvoker" % levels)
    systems = [e.get("Id") for e in root.findall("%scompatibility/%sapplication/%ssupportedOS"
                                                  % (COMPATIBILITY, COMPATIBILITY, COMPATIBILITY))]
    if sorted(systems) != sorted(SUPPORTED_OS):
        failures.append("supported systems %s, not Vista to 10/11" % systems)
    aware = root.findall("%sapplication/%swindowsSettings/%sdpiAware" % (ASM_V3, ASM_V3, WINDOWS_SETTINGS))
    if [e.text for e in aware] != ["true"]:
        failures.append("dpiAware is %r, not true (system aware)" % [e.text for e in aware])
    identities = [e.attrib for e in root.findall("%sdependency/%sdependentAssembly/%sassemblyIdentity"
                                                  % (ASM_V1, ASM_V1, ASM_V1))]
    if not any(all(i.get(k) == v for k, v in COMMON_CONTROLS.items()) and
               i.get("processorArchitecture") in ("*", None) for i in identities):
        failures.append("no dependency on Common Controls 6: %r" % identities)
    return failures


def icon_group(pe):
    """The first icon group's entries (width, height, colours, planes, bit count, bytes, id), or None."""
    groups = of_type(pe, RT_GROUP_ICON)
    if not groups:
        return None
    data = groups[0][3]
    count = int.from_bytes(data[4:6], "little")
    entries = []
    for i in range(count):
        e = data[6 + 14 * i:20 + 14 * i]
        entries.append((e[0], e[1], e[2], int.from_bytes(e[4:6], "little"), int.from_bytes(e[6:8], "little"),
                        int.from_bytes(e[8:12], "little"), int.from_bytes(e[12:14], "little")))
    return entries


def check_icons(pe, icon_bytes):
    """The group lists the file's images in its order, each icon resource holding the image's bytes."""
    failures = []
    images = []
    for i in range(int.from_bytes(icon_bytes[4:6], "little")):
        e = icon_bytes[6 + 16 * i:22 + 16 * i]
        size, offset = int.from_bytes(e[8:12], "little"), int.from_bytes(e[12:16], "little")
        images.append((e[0], e[1], e[2], int.from_bytes(e[4:6], "little"), int.from_bytes(e[6:8], "little"),
                       icon_bytes[offset:offset + size]))
    if len(of_type(pe, RT_GROUP_ICON)) != 1:
        failures.append("%d icon groups, not 1" % len(of_type(pe, RT_GROUP_ICON)))
    group = icon_group(pe) or []
    icons = {name: data for _, name, _, data in of_type(pe, RT_ICON)}
    if len(group) != len(images) or len(icons) != len(images):
        return failures + ["the group lists %d images and there are %d icons; the file has %d"
                           % (len(group), len(icons), len(images))]
    for (w, h, colours, planes, bits, size, ident), (iw, ih, icolours, iplanes, ibits, data) in zip(group, images):
        if (w, h, colours, planes, bits, size) != (iw, ih, icolours, iplanes, ibits, len(data)):
            failures.append("group entry %d: %r, the file's %r" % (ident, (w, h, colours, planes, bits, size),
                                                                   (iw, ih, icolours, iplanes, ibits, len(data))))
        if icons.get(ident) != data:
            failures.append("icon %d does not hold the %dx%d image's bytes" % (ident, w or 256, h or 256))
    return failures


def check_version(pe):
    failures = []
    if len(of_type(pe, RT_VERSION)) != 1:
        return ["%d version resources, not 1" % len(of_type(pe, RT_VERSION))]
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS)
    if numbers != (0x00010002, 0x00030004, 0xFFFF0000, 0x00070008):
        failures.append("fixed versions %s" % ["0x%08x" % n for n in numbers])
    if (fixed.Signature, fixed.FileOS, fixed.FileType) != (0xFEEF04BD, 0x40004, 1):
        failures.append("fixed signature, OS, type 0x%x 0x%x %d" % (fixed.Signature, fixed.FileOS, fixed.FileType))
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            tables.append((table.LangID, {k.decode("utf-8"): v.decode("utf-8") for k, v in table.entries.items()}))
        for var in getattr(info, "Var", []):
            translations.append(var.entry)
    if tables != [(b"040904B0", dict(VERSION_STRINGS))]:
        failures.append("string tables %r" % tables)
    if translations != [{b"Translation": "0x0409 0x04b0"}]:
        failures.append("translations %r" % translations)
    return failures


def check_layout(pe, stub):
    """The relocations read whole, the same as the stub's; the header's checksum is the file's."""
    failures = []
    def relocations(image):
        return [(b.struct.VirtualAddress, [e.rva for e in b.entries])
                for b in getattr(image, "DIRECTORY_ENTRY_BASERELOC", [])]
    if not relocations(pe) or relocations(pe) != relocations(stub):
        failures.append("the base relocations are not found whole, as in the stub")
    if pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
        failures.append("checksum 0x%x, the file's is 0x%x" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
    return failures


def check_sfx_of(mksfx, stub_path, folder):
    stub = pefile.PE(stub_path)
    icon = os.path.join(folder, "sample.ico")
    with open(icon, "wb") as f:
        f.write(make_icon.icon_file())
    archive = os.path.join(folder, "sample.zip")
    with open(os.path.join(folder, "readme.txt"), "w") as f:
        f.write("Unpacked by the resource check.\n")
    subprocess.run(["zip", "-q", "-X", archive, "readme.txt"], cwd=folder, check=True)
    failures = []
    for options, name in ((["--icon", icon] + sum((["--version-info", "%s=%s" % kv] for kv in VERSION_STRINGS), []),
                           "with.exe"), ([], "without.exe")):
        output = os.path.join(folder, name)
        run = subprocess.run([mksfx, "--stub", stub_path] + options + [archive, "-o", output], capture_output=True)
        if run.returncode != 0:
            failures.append("mksfx failed: %s" % run.stderr.decode("utf-8", "replace").strip())
            continue
        pe = pefile.PE(output)
        found = check_layout(pe, stub) + check_manifest(pe)
        if options:
            with open(icon, "rb") as f:
                found += check_icons(pe, f.read()) + check_version(pe)
        else:
            if icon_group(pe) != icon_group(stub) or [r[3] for r in of_type(pe, RT_ICON)] != \
                    [r[3] for r in of_type(stub, RT_ICON)]:
                found.append("the stub's icons did not come through unchanged")
            if of_type(pe, RT_VERSION):
                found.append("a version resource that nobody asked for")
        failures += ["%s: %s" % (name, f) for f in found]
    return failures


def main(argv):
    if len(argv) < 3 or argv[1] not in ("manifest", "sfx") or (argv[1] == "sfx" and len(argv) < 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failed, paths = 0, argv[2:] if argv[1] == "manifest" else argv[3:]
    for path in paths:
        try:
            if argv[1] == "manifest":
                failures = check_manifest(pefile.PE(path))
            else:
                with tempfile.TemporaryDirectory() as folder:
                    failures = check_sfx_of(argv[2], path, folder)
        except (OSError, pefile.PEFormatError, subprocess.CalledProcessError) as error:
            failures = [str(error)]
        for failure in failures:
            print("FAIL %s: %s" % (path, failure))
        print("%s: %s" % (path, "failed" if failures else "passed"))
        failed += bool(failures)
    print("%s: %d passed, %d failed" % (argv[1], len(paths) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
