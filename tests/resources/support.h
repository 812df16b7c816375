// Helpers for the resource tests: raw inflation with zlib and a reader of
// classic in-memory dialog templates.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Inflates a raw DEFLATE stream with zlib; fails the test on a bad stream.
Bytes InflateWithZlib(const uint8_t* packed, size_t size);

Bytes ReadWholeFile(const char* path);

struct ControlRecord {
  uint32_t style, exStyle;
  int16_t x, y, cx, cy;
  uint16_t id;
  uint16_t classAtom;     // 0 when the class is given by name
  std::string className;  // empty when the class is an atom
  std::string text;
  uint16_t creationBytes;
  size_t start;  // offset of the item in the template
};

struct DialogRecord {
  uint32_t style, exStyle;
  uint16_t controlCount;
  int16_t x, y, cx, cy;
  uint16_t menu, windowClass;
  std::string title;
  uint16_t pointSize;
  std::string font;
  std::vector<ControlRecord> controls;
  size_t end;  // offset just past the last item
};

// Reads a classic DLGTEMPLATE with its items. Strings must be plain ASCII in
// UTF-16; anything else, or a read past the end, throws.
DialogRecord ReadDialog(const Bytes& bytes);
