// Single-byte code pages held in the program, so that names convert the same
// on every system.
#pragma once
#include <cstdint>

enum { SINGLE_BYTE_CODE_PAGE_COUNT = 5, SINGLE_BYTE_HIGH_HALF = 128 };

struct SingleByteCodePage {
  unsigned number;
  std::uint16_t high[SINGLE_BYTE_HIGH_HALF];  // characters of bytes 0x80..0xFF; 0 = none
};

extern const SingleByteCodePage SINGLE_BYTE_CODE_PAGES[SINGLE_BYTE_CODE_PAGE_COUNT];
