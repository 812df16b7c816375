#include "crypt/crypt.h"
#include "extract/archive.h"
#include "extract/entry.h"
#include "extract/input.h"
#include "startup/startup.h"

char* Password;

int CheckEncryptionHeader() {
  if (!Password) return 0;
  u8 header[ENCRYPTION_HEADER_SIZE];
  // An entry too short to hold its header would have its count of bytes left
  // wrap round and read on into the records after it.
  if (ArchiveInput.remaining < ENCRYPTION_HEADER_SIZE || !ReadRecord(header, ENCRYPTION_HEADER_SIZE))
    ReadError(READ_ENCRYPTION_HEADER);
  ArchiveInput.remaining -= ENCRYPTION_HEADER_SIZE;
  InitKeys(&ArchiveInput.keys, Password);
  DecryptBytes(&ArchiveInput.keys, header, ENCRYPTION_HEADER_SIZE);
  // With a data descriptor the CRC is not known when the header is written,
  // so the check byte comes from the modification time instead.
  u8 check = EntryHasDescriptor ? EntryHeader[LH_TIME + 1] : EntryHeader[LH_CRC + 3];
  int fits = header[ENCRYPTION_HEADER_SIZE - 1] == check;
  WipeBytes(header, ENCRYPTION_HEADER_SIZE);
  return fits;
}
