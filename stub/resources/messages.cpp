// resources: the unpacking of the packed texts and dialog templates, and the
// message lookup (messages.h). Both packed blocks go through the decoder
// from memory into memory. Includes base/, inflate/, resources/, the
// generated headers and <windows.h>.
#include <windows.h>

#include "inflate/inflate.h"
#include "resources/messages.h"

static_assert(int(MESSAGE_OFFSET_COUNT) == int(MSG_MAIN_DIALOG) + 1, "one offset per message and the template");

const char SfxCaption[] = "Tolvar Self-Extractor";
const char HeaderCorruptText[] =
    "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// The texts, then the main dialog template; made once and kept for the run.
static char MessageTable[MESSAGE_TABLE_SIZE];
static InflateState ResourceDecoder;

// The packed bytes are all in memory from the start.
static bool NoMoreInput(InflateSource*) { return false; }

// Unpacks a packed block straight into an area of exactly size bytes; false
// unless the stream is whole and fills it.
static bool Unpack(const u8* packed, u32 packedSize, u8* area, u32 size) {
  InflateSource source = {packed, packedSize, NoMoreInput};
  u32 length;
  return InflateToArea(&ResourceDecoder, &source, area, size, &length) == InflateResult::Ok && length == size;
}

bool UnpackMessages() {
  if (!Unpack(PackedMessages, PACKED_MESSAGES_SIZE, (u8*)MessageTable, MESSAGE_TABLE_SIZE)) return false;
  // The texts are kept in the OEM code page; the template after them is binary.
  OemToCharBuffA(MessageTable, MessageTable, MESSAGE_TEXT_SIZE);
  return true;
}

const char* GetMessageText(int number) { return MessageTable + MessageOffsets[number]; }

bool UnpackPasswordTemplate(u8* area) {
  return Unpack(PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE, area, PASSWORD_TEMPLATE_SIZE);
}
