#!/usr/bin/env python3
"""Checks that every include of the stub and of mksfx points down, never up.

    check_layers.py [ROOT]

Reads the `#include "..."` lines of every source and header under ROOT/stub
and ROOT/mksfx (ROOT defaults to the repository) and fails, naming each
offence, when a file includes:
  - a layer above its own, or a sibling on its own level;
  - another folder's private header (a name ending in _int.h);
  - from mksfx, a part of the stub other than the layers the two share;
  - a folder this script does not know (a new layer must be placed here).
The layers are those of docs/design.md, lowest first. Angle-bracket includes
(the system's and the libraries') are not looked at.
"""
import pathlib
import re
import sys

# The stub: folder -> level. Folders on one level must not include each other.
STUB_LEVELS = {
    "base": 1,
    "zip": 2,
    "crc32": 3,
    "inflate": 3,
    "crypt": 4,  # steps its keys through the CRC table
    "archive": 5,
    "resources": 6,
    "ui": 7,
    "app": 8,
}
# Files that resgen generates into the build folder, included by bare name.
GENERATED_LEVELS = {
    "message_ids.h": 2,  # the message numbers: names any layer may use
    "packed_resources.h": STUB_LEVELS["resources"],
}
# mksfx by stage: cli -> layout, folder -> zipfile -> common.
MKSFX_LEVELS = {"common": 1, "zipfile": 2, "folder": 3, "layout": 3, "cli": 4}
# The stub's layers that mksfx compiles too, below all of its own stages: the
# decoder among them, with which it tests an archive's entries.
SHARED_WITH_MKSFX = {"base", "zip", "crc32", "inflate", "crypt"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cpp"}


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def check_folder(where, own, levels, target, included, offences):
    """An include of target/ (a folder of levels) from own/: down, or private
    to its own folder."""
    if target != own and levels[target] >= levels[own]:
        offences.append(f"{where}: includes \"{included}\": {own}/ (level {levels[own]}) may not include "
                        f"{target}/ (level {levels[target]})")
    check_private(where, target, included, offences)


def check_private(where, target, included, offences):
    if included.endswith("_int.h") and target != where.parent.name:
        offences.append(f"{where}: includes \"{included}\", the private header of {target}/")


def check_stub_file(path, root, offences):
    rel = path.relative_to(root)
    layer = rel.parts[1]
    if layer not in STUB_LEVELS:
        offences.append(f"{rel}: stub/{layer}/ is not a known layer")
        return
    level = STUB_LEVELS[layer]
    for included in INCLUDE.findall(path.read_text(errors="replace")):
        parts = included.split("/")
        if len(parts) == 1:
            if included not in GENERATED_LEVELS:
                offences.append(f"{rel}: includes \"{included}\", which names no layer")
            elif GENERATED_LEVELS[included] > level:
                offences.append(f"{rel}: includes \"{included}\" from a higher layer")
            continue
        target = parts[0]
        if target not in STUB_LEVELS:
            offences.append(f"{rel}: includes \"{included}\" from {target}/, which is no layer of the stub")
            continue
        check_folder(rel, layer, STUB_LEVELS, target, included, offences)


def check_mksfx_file(path, root, offences):
    rel = path.relative_to(root)
    if len(rel.parts) < 3:
        offences.append(f"{rel}: mksfx's sources belong in a stage folder")
        return
    stage = rel.parts[1]
    if stage not in MKSFX_LEVELS:
        offences.append(f"{rel}: mksfx/{stage}/ is not a known stage")
        return
    for included in INCLUDE.findall(path.read_text(errors="replace")):
        target = included.split("/")[0] if "/" in included else ""
        if target in SHARED_WITH_MKSFX:
            check_private(rel, target, included, offences)
            continue
        if target in STUB_LEVELS or included in GENERATED_LEVELS:
            offences.append(f"{rel}: includes \"{included}\", a part of the stub that mksfx does not share")
            continue
        if target not in MKSFX_LEVELS:
            offences.append(f"{rel}: includes \"{included}\", which names no stage")
            continue
        check_folder(rel, stage, MKSFX_LEVELS, target, included, offences)


def check(root):
    root = pathlib.Path(root)
    offences = []
    files = 0
    for path in sources(root / "stub"):
        check_stub_file(path, root, offences)
        files += 1
    for path in sources(root / "mksfx"):
        check_mksfx_file(path, root, offences)
        files += 1
    return files, offences


def main(argv):
    root = argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    files, offences = check(root)
    for offence in offences:
        print(f"layers: {offence}")
    print(f"layers: {files} files read, {len(offences)} includes against the layers")
    return 1 if offences or files == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
