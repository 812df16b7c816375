// zip: the ZIP signatures as the stub holds them: made whole at start-up
// from the two bytes of each that zip_layout.h keeps, so that the program's
// own bytes never hold one. The stub's alone (the builder uses the values
// of zip_layout.h). Includes base/ and zip_layout.h.
#pragma once
#include "base/base.h"
#include "zip/zip_layout.h"

extern u8 ZipSignatures[SIG_COUNT][ZIP_SIGNATURE_SIZE];

// Fills ZipSignatures; called once, before the archive is read.
void AssembleZipSignatures();

inline bool IsZipSignature(const u8* bytes, ZipSignatureKind kind) {
  return !CompareBytes(bytes, ZipSignatures[kind], ZIP_SIGNATURE_SIZE);
}
