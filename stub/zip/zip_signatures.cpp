// zip: the signatures assembled at start-up (zip_signatures.h). Includes
// base/ and zip/.
#include "zip/zip_signatures.h"

// A writable copy that the compiler cannot see through: folded into the code,
// the table and "PK" would make whole signatures there.
ZipSignatureTails SignatureTails = ZIP_SIGNATURE_TAILS;
u8 ZipSignatures[SIG_COUNT][ZIP_SIGNATURE_SIZE];

void AssembleZipSignatures() {
  for (int i = 0; i < SIG_COUNT; i++) {
    ZipSignatures[i][0] = 'P';
    ZipSignatures[i][1] = 'K';
    CopyBytes(&ZipSignatures[i][2], SignatureTails.kind[i], 2);
  }
}
