#!/usr/bin/env python3
"""Compares the tree a self-extractor unpacked with the one unzip unpacked:

  compare_trees.py EXPECTED ACTUAL

The same files and folders, every file byte for byte and with the same
modification time (folders' times are left out: unzip sets them, Windows
programs need not). Prints each difference; exit code 0 when there is none.
"""

import filecmp
import os
import sys
import time


def listing(root):
    """Relative path -> "folder" or "file"."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            found[os.path.relpath(os.path.join(folder, name), root)] = "file"
    return found


def shown_time(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds)) + " UTC"


def differences(expected, actual):
    want, got = listing(expected), listing(actual)
    found = []
    for path in sorted(want.keys() - got.keys()):
        found.append("missing %s %s" % (want[path], path))
    for path in sorted(got.keys() - want.keys()):
        found.append("unexpected %s %s" % (got[path], path))
    for path in sorted(want.keys() & got.keys()):
        if want[path] != got[path]:
            found.append("%s is a %s, expected a %s" % (path, got[path], want[path]))
            continue
        if want[path] != "file":
            continue
        a, b = os.path.join(expected, path), os.path.join(actual, path)
        if not filecmp.cmp(a, b, shallow=False):
            found.append("%s: the bytes differ (%d bytes, expected %d)" % (path, os.path.getsize(b), os.path.getsize(a)))
        want_time, got_time = int(os.path.getmtime(a)), int(os.path.getmtime(b))
        if want_time != got_time:
            found.append("%s: modified %s, expected %s" % (path, shown_time(got_time), shown_time(want_time)))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_trees.py EXPECTED ACTUAL")
    found = differences(sys.argv[1], sys.argv[2])
    for line in found:
        print("compare_trees: " + line)
    if not found:
        print("compare_trees: %d entries alike" % len(listing(sys.argv[1])))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
