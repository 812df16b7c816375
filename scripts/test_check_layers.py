#!/usr/bin/env python3
"""Self-test of check_layers.py: a small tree that keeps to the layers
passes, and each kind of include against them, planted in a copy, fails
with the offending file named.

    test_check_layers.py
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parent / "check_layers.py"

# A tree whose every include points down or stays in its folder.
CLEAN_TREE = {
    "stub/base/base.h": "",
    "stub/zip/zip_layout.h": "",
    "stub/crc32/crc32.h": '#include "base/base.h"\n',
    "stub/inflate/inflate_int.h": '#include "inflate/inflate.h"\n',
    "stub/inflate/inflate.cpp": '#include "inflate/inflate_int.h"\n',
    "stub/crypt/crypt.h": '#include "zip/zip_layout.h"\n#include "crc32/crc32.h"\n',
    "stub/archive/archive_user.h": '#include "message_ids.h"\n',
    "stub/archive/archive_walk.cpp": '#include <windows.h>\n#include "archive/archive_user.h"\n',
    "stub/resources/messages.cpp": '#include "packed_resources.h"\n#include "inflate/inflate.h"\n',
    "stub/ui/ui.h": '#include "archive/archive.h"\n#include "resources/messages.h"\n',
    "stub/app/app.h": '#include "ui/ui.h"\n',
    "mksfx/common/bytes.h": "",
    "mksfx/zipfile/zip_reader.cpp": '#include "common/bytes.h"\n#include "zip/zip_layout.h"\n',
    "mksfx/layout/pe_image.cpp": '#include "zipfile/zip_reader.h"\n#include "zip/sfx_layout.h"\n',
    "mksfx/cli/main.cpp": '#include "layout/pe_image.h"\n#include "crypt/crypt.h"\n',
}

# file -> (an include planted into it, words the failure must show)
PLANTED = {
    "upward include": ("stub/archive/archive_walk.cpp", '#include "ui/ui.h"', "archive/ (level 5) may not include ui/"),
    "decoder upward to the archive": ("stub/inflate/inflate.cpp", '#include "archive/archive.h"', "inflate/"),
    "sibling on one level": ("stub/inflate/inflate.cpp", '#include "crc32/crc32.h"', "inflate/ (level 3) may not include crc32/"),
    "base includes the top": ("stub/base/base.h", '#include "app/app.h"', "base/ (level 1) may not include app/"),
    "another folder's private header": ("stub/ui/ui.h", '#include "inflate/inflate_int.h"', "the private header of inflate/"),
    "packed data below resources": ("stub/archive/archive_walk.cpp", '#include "packed_resources.h"', "from a higher layer"),
    "an unknown folder": ("stub/app/app.h", '#include "startup/startup.h"', "no layer of the stub"),
    "a builder stage upward": ("mksfx/zipfile/zip_reader.cpp", '#include "layout/pe_image.h"', "zipfile/ (level 2) may not include layout/"),
    "the builder takes the stub's ui": ("mksfx/cli/main.cpp", '#include "ui/ui.h"', "that mksfx does not share"),
}


def write_tree(root, files):
    for name, text in files.items():
        path = pathlib.Path(root) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_layers_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN_TREE)
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn(f"{len(CLEAN_TREE)} files read, 0 includes against the layers", result.stdout)

    def test_each_planted_include_fails_naming_its_file(self):
        for case, (name, line, words) in PLANTED.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as root:
                files = dict(CLEAN_TREE)
                files[name] = files[name] + line + "\n"
                write_tree(root, files)
                result = run_check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"layers: {name}: ", result.stdout)
                self.assertIn(words, result.stdout)
                self.assertIn("1 includes against the layers", result.stdout)

    def test_an_empty_tree_is_no_pass(self):
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(run_check(root).returncode, 1)


if __name__ == "__main__":
    unittest.main()
