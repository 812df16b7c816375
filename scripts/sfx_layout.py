"""The self-extractor's layout around its archive, for the Python tools and
tests: read from the header that the stub and the builder share
(stub/zip/sfx_layout.h), so that the parameter block's marker, its fields
and its flag bits are written in one place only.

  MARKER          the block's first bytes
  FIELDS          field name -> (offset, size) inside the block
  PARAMS_SIZE     the block's size
  CONSTANTS       every SFX_* number of the header, by name (flag bits too)
"""

import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stub", "zip", "sfx_layout.h")
_SIZES = {"unsigned char": 1, "unsigned short": 2, "unsigned int": 4}


def _read(text):
    marker = re.search(r"#define SFX_MARKER_BYTES \{([^}]*)\}", text)
    if not marker:
        raise ValueError("%s: no SFX_MARKER_BYTES" % HEADER)
    items = [item.strip() for item in marker.group(1).split(",")]
    marker_bytes = bytes(ord(item[1]) if item.startswith("'") else int(item, 0) for item in items)

    block = re.search(r"struct SfxParamsBlock \{(.*?)\};", text, re.S)
    if not block:
        raise ValueError("%s: no struct SfxParamsBlock" % HEADER)
    fields, at = {}, 0
    for kind, name, count in re.findall(r"^\s*(unsigned (?:char|short|int)) (\w+)(?:\[(\d+)\])?;", block.group(1), re.M):
        size = _SIZES[kind] * int(count or 1)
        fields[name] = (at, size)
        at += size

    constants = {name: int(value, 0) for name, value in re.findall(r"\b(SFX_\w+) = (0x[0-9A-Fa-f]+|\d+)\b", text)}
    if constants.get("SFX_PARAMS_SIZE") != at or len(marker_bytes) != constants.get("SFX_MARKER_SIZE"):
        raise ValueError("%s: the block's fields or marker do not add up to its sizes" % HEADER)
    return marker_bytes, fields, at, constants


with open(HEADER, encoding="utf-8") as _file:
    MARKER, FIELDS, PARAMS_SIZE, CONSTANTS = _read(_file.read())
