"""Writes code_page_tables.cpp: the characters of bytes 0x80 to 0xFF in the
single-byte Windows and DOS code pages that mksfx converts names to.

Not run by the build: its output is kept beside it. Run from this folder:
  python3 make_code_page_tables.py > code_page_tables.cpp
"""
CODE_PAGES = (437, 850, 1250, 1251, 1252)


def high_half(number):
    chars = []
    for b in range(0x80, 0x100):
        try:
            chars.append(ord(bytes([b]).decode("cp%d" % number)))
        except UnicodeDecodeError:
            chars.append(0)
    return chars


def main():
    print("// Made by make_code_page_tables.py from Python's codecs: the character of")
    print("// each byte from 0x80 to 0xFF, 0 where the code page has none. Bytes below")
    print("// 0x80 are ASCII in all of them.")
    print('#include "zipfile/code_page_tables.h"')
    print()
    print("const SingleByteCodePage SINGLE_BYTE_CODE_PAGES[SINGLE_BYTE_CODE_PAGE_COUNT] = {")
    for number in CODE_PAGES:
        chars = high_half(number)
        print("    {%d," % number)
        print("     {")
        for row in range(0, 128, 8):
            print("         " + " ".join("0x%04X," % c for c in chars[row:row + 8]))
        print("     }},")
    print("};")


if __name__ == "__main__":
    main()
