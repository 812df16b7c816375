#!/usr/bin/python3
"""The manifest check against a built stub and copies of it whose manifest
says something else, each byte for byte as long, so that nothing but the
text changes.

  test_check_resources.py STUB.exe [unittest options]
"""

import os
import sys
import tempfile
import unittest

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_resources  # noqa: E402

STUB = None


class ManifestCheckTest(unittest.TestCase):
    def failures_with(self, old, new):
        """The check's failures for the stub with old replaced by new in its manifest."""
        self.assertEqual(len(old), len(new))
        with open(STUB, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(old), 1, old)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "stub.exe")
            with open(path, "wb") as f:
                f.write(data.replace(old, new))
            return check_resources.check_manifest(pefile.PE(path))

    def test_the_built_stub_passes(self):
        self.assertEqual(self.failures_with(b"asInvoker", b"asInvoker"), [])

    def test_each_element_is_checked(self):
        cases = (
            (b'level="asInvoker"', b'level="highestAv"', "requested execution levels ['highestAv'], not asInvoker"),
            (b"8e0f7a12-bfb3", b"8e0f7a12-bfb4", "supported systems"),
            (b">true</dpiAware>", b">fals</dpiAware>", "dpiAware is ['fals'], not true (system aware)"),
            (b'version="6.0.0.0"', b'version="5.8.0.0"', "no dependency on Common Controls 6"),
            (b"<assembly ", b"<assemblx ", "the manifest is not well-formed XML"),
        )
        for old, new, message in cases:
            with self.subTest(new=new):
                failures = self.failures_with(old, new)
                self.assertEqual(len(failures), 1, failures)
                self.assertTrue(failures[0].startswith(message), failures)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    STUB = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
