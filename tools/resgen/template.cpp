// Classic in-memory dialog templates: a DLGTEMPLATE header, then one
// DLGITEMTEMPLATE per control, each starting on a 4-byte boundary. Strings are
// UTF-16 and NUL-terminated; all numbers are little-endian.
#include <stdexcept>

#include "resgen.h"

namespace {

constexpr uint16_t kAtomMarker = 0xFFFF;  // the next word is a class atom

void PutU16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, uint16_t(v));
  PutU16(out, uint16_t(v >> 16));
}

// The texts are plain ASCII, so each byte is its own UTF-16 unit.
void PutText(Bytes& out, const char* text) {
  for (const char* p = text; *p; p++) {
    if (uint8_t(*p) >= 0x80) throw std::runtime_error(std::string("non-ASCII dialog text: ") + text);
    PutU16(out, uint8_t(*p));
  }
  PutU16(out, 0);
}

void AlignToDword(Bytes& out) {
  while (out.size() % 4) out.push_back(0);
}

void PutHeader(Bytes& out, const DialogTemplate& d) {
  PutU32(out, d.style);
  PutU32(out, 0);  // extended style
  PutU16(out, uint16_t(d.controlCount));
  PutU16(out, uint16_t(d.x));
  PutU16(out, uint16_t(d.y));
  PutU16(out, uint16_t(d.cx));
  PutU16(out, uint16_t(d.cy));
  PutU16(out, 0);  // no menu
  PutU16(out, 0);  // the standard dialog class
  PutText(out, d.title);
  PutU16(out, d.pointSize);  // present because the style has DS_SETFONT
  PutText(out, d.font);
}

void PutControl(Bytes& out, const DialogControl& c) {
  AlignToDword(out);
  PutU32(out, c.style);
  PutU32(out, 0);  // extended style
  PutU16(out, uint16_t(c.x));
  PutU16(out, uint16_t(c.y));
  PutU16(out, uint16_t(c.cx));
  PutU16(out, uint16_t(c.cy));
  PutU16(out, c.id);
  if (c.className) {
    PutText(out, c.className);
  } else {
    PutU16(out, kAtomMarker);
    PutU16(out, c.classAtom);
  }
  PutText(out, c.text);
  PutU16(out, 0);  // no creation data
}

}  // namespace

Bytes LayOutDialog(const DialogTemplate& dialog) {
  Bytes out;
  PutHeader(out, dialog);
  for (int i = 0; i < dialog.controlCount; i++) PutControl(out, dialog.controls[i]);
  return out;
}
