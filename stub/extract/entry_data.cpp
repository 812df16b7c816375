// The data of one entry, from the archive to its file: blocks read and
// decrypted by the archive input, copied as they are (stored) or through
// the decoder (deflated), and passed on whole to the output file with their
// CRC and progress. Nothing is allocated on the way.
#include <windows.h>

#include "extract/archive.h"
#include "extract/crc32.h"
#include "extract/entry.h"
#include "extract/input.h"
#include "extract/stage.h"
#include "inflate/inflate.h"
#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum { METHOD_STORED = 0, METHOD_DEFLATED = 8 };

OutputStageState OutputStage;
static InflateState EntryDecoder;

void WriteOutput(const u8* data, u32 length) {
  AdvanceProgress(length);
  OutputStage.crc = Crc32Update(OutputStage.crc, data, length);
  CheckWrite(_lwrite(OutputStage.file, (LPCCH)data, length), length);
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
    u16 method = ReadU16(EntryHeader + LH_METHOD);
    if (method != METHOD_STORED && method != METHOD_DEFLATED) FatalError(GetMessageText(MSG_UNSUPPORTED_METHOD));
    UpdateStatusLine();
    if (method == METHOD_STORED) {
      while (u32 got = RefillInput()) WriteOutput(ArchiveInput.buffer, got);
    } else {
      damaged = !InflateEntry();
    }
  }
  ProgressState.FilesUnzipped++;
  if (PollUserAbortNow()) LeaveWithCode(ABORT_CANCELLED);
  SetEntryTime();
  _lclose(OutputStage.file);
  OutputStage.file = 0;
  // A damaged stream is reported as a damaged file whatever its CRC says:
  // the CRC field of an encrypted entry is anybody's choice.
  u32 expected = ReadU32(EntryHeader + LH_CRC);
  if (damaged || OutputStage.crc != expected) {
    wsprintfA(MessageBuffer, GetMessageText(MSG_BAD_CRC), CurrentPath, OutputStage.crc, expected);
    FatalError(MessageBuffer);
  }
}
