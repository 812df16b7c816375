#include "extract/input.h"

ArchiveInputState ArchiveInput;

void BeginMemorySource(const u8* data, s32 count) {
  ArchiveInput.readPos = data;
  ArchiveInput.available = count;
  // Nothing of an entry may be left to read, or the pull would fall through
  // to the archive file once the packed bytes run out.
  ArchiveInput.remaining = 0;
  ArchiveInput.pullsPastEnd = 0;
}

void EndMemorySource() {
  ArchiveInput.readPos = 0;
  ArchiveInput.available = 0;
}
