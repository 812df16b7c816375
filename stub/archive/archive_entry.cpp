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

void WriteOutput(const u8* data, u32 length) {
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
// damaged. Data that ends before the stream does is a read error.
static bool InflateEntry() {
  InflateSource source = {0, 0, RefillFromEntry};
  InflateSink sink = {TakeIntoFile};
  InflateResult result = Inflate(&EntryDecoder, &source, &sink);
  if (result == InflateResult::InputEnded) ReadError(READ_ENTRY_DATA);
  return result == InflateResult::Ok;
}

void ExtractEntry() {
  OutputStage.crc = 0;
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
  // A damaged stream is reported as a damaged file whatever its CRC says:
  // the CRC field of an encrypted entry is anybody's choice.
  u32 expected = ReadU32(Entry.header + LOCAL_CRC);
  if (damaged || OutputStage.crc != expected) FailWith(MSG_BAD_CRC, Entry.shownPath, OutputStage.crc, expected);
}
