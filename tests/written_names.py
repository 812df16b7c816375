"""The table of stored names and the names the extractor writes for them
(written_names.txt beside this file), for the fixture scripts."""
import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "written_names.txt")


def written_names():
    """[(stored, written)] as str, in the table's order."""
    cases = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cases.append(tuple(re.findall(r'"([^"]*)"', line)))
    return cases
