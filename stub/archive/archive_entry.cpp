// archive: the data of one entry, from the archive to its file: blocks read
// and decrypted by the archive input, copied as they are (stored) or through
// the decoder (deflated), and passed on whole to the output file with their
// CRC, then reported. Nothing is allocated on the way. Includes archive/ (and
// what it includes), inflate/ and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"
#include "crc32/crc32.h"
#include "inflate/inflate.h"

OutputStageState OutputStage;
static InflateState EntryDecoder;

// The damaged-data message, with the CRC of what was written so far.
[[noreturn]] static void FailDamaged() {
  FailWith(MSG_BAD_CRC, Entry.shownPath, OutputStage.crc, ReadU32(Entry.header + LOCAL_CRC));
}

void WriteOutput(const u8* data, u32 length) {
  if (length > OutputStage.left) FailDamaged();
  OutputStage.left -= length;
  OutputStage.crc = Crc32Update(OutputStage.crc, data, length);
  UINT written = _lwrite(OutputStage.file, (LPCCH)data, length);
  if (written == (UINT)HFILE_ERROR || written != length) FailWith(MSG_WRITE_ERROR, Entry.shownPath);
  ReportOutput(length);
}

static bool RefillFromEntry(InflateSource* source) {
  source->next = ArchiveInput.buffer;
  source->available = RefillInput();
  return source->available != 0;
}

static bool TakeIntoFile(InflateSink*, const u8* data, u32 length) {
  WriteOutput(data, length);
  return true;
}

// Decodes the entry's deflated data into its file; false when the stream is
// damaged. The stream must use the entry's data exactly: one that needs more,
// or ends with bytes of it left over (where another entry could hide, unseen
// by any listing), is damaged too.
static bool InflateEntry() {
  InflateSource source = {0, 0, RefillFromEntry};
  InflateSink sink = {TakeIntoFile};
  InflateResult result = Inflate(&EntryDecoder, &source, &sink);
  return result == InflateResult::Ok && source.available == 0 && ArchiveInput.remaining == 0;
}

void ExtractEntry() {
  OutputStage.crc = 0;
  OutputStage.left = Entry.uncompressedSize;
  CreateOutputFile();
  bool damaged = false;
  if (ArchiveInput.remaining > 0) {
    u16 method = ReadU16(Entry.header + LOCAL_METHOD);
    if (method != METHOD_STORED && method != METHOD_DEFLATED) FailWith(MSG_UNSUPPORTED_METHOD);
    ReportEntryStarted();
    if (method == METHOD_STORED) {
      while (u32 got = RefillInput()) WriteOutput(ArchiveInput.buffer, got);
    } else {
      damaged = !InflateEntry();
    }
  }
  FinishDecryption();
  ReportEntryDone();
  SetEntryTime();
  _lclose(OutputStage.file);
  OutputStage.file = 0;
  // A damaged stream, or one shorter than declared, is reported as a damaged
  // file whatever its CRC says: the CRC field of an encrypted entry is
  // anybody's choice.
  if (damaged || OutputStage.left != 0 || OutputStage.crc != ReadU32(Entry.header + LOCAL_CRC)) FailDamaged();
}
