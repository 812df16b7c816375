// zip: the stub's own parameter block, in its writable data, which the
// builder finds by its marker and fills in. Read in place by every layer that
// needs a value of it; never written by the stub. Includes sfx_layout.h.
#pragma once
#include "zip/sfx_layout.h"

extern "C" volatile SfxParamsBlock SfxParams;

// The sum of the entries' sizes, with its high half when SFX_LARGE says so.
inline unsigned long long SfxTotalSize() {
  unsigned long long total = SfxParams.totalSize;
  if (SfxParams.flags & SFX_LARGE) total |= (unsigned long long)SfxParams.totalSizeHigh << 32;
  return total;
}
