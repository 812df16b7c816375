// Unpacking of the packed texts and dialog templates, and the message lookup.
// Both packed blocks go through the decoder from memory into memory.
#include <windows.h>

#include "inflate/inflate.h"
#include "packed_resources.h"
#include "resources/messages.h"
#include "startup/recovery.h"

static_assert(int(UNPACKED_MESSAGES_SIZE) <= int(MESSAGE_TABLE_SIZE), "the unpacked messages must fit the table");
static_assert(int(PASSWORD_TEMPLATE_SIZE) <= int(PASSWORD_TEMPLATE_AREA),
              "the password template must fit its area");
static_assert(int(MESSAGE_OFFSET_COUNT) == int(MSG_MAIN_DIALOG) + 1,
              "one offset per message and the template");

char* MessageTable;
static InflateState ResourceDecoder;

// The decoder's output laid out in a memory area, refused once it is full.
struct AreaSink {
  InflateSink sink;
  u8* next;
  u8* end;
};

static bool TakeIntoArea(InflateSink* sink, const u8* data, u32 length) {
  AreaSink* area = (AreaSink*)sink;
  if (length > (u32)(area->end - area->next)) return false;
  CopyBytes(area->next, data, length);
  area->next += length;
  return true;
}

// The packed bytes are all in memory from the start.
static bool NoMoreInput(InflateSource*) { return false; }

// Unpacks a packed block into an area of room bytes; false unless the stream
// is whole and gives exactly size bytes.
static bool Unpack(const u8* packed, u32 packedSize, u8* area, u32 room, u32 size) {
  InflateSource source = {packed, packedSize, NoMoreInput};
  AreaSink sink = {{TakeIntoArea}, area, area + room};
  return Inflate(&ResourceDecoder, &source, &sink.sink) == InflateResult::Ok && sink.next == area + size;
}

void UnpackMessages() {
  char* table = (char*)GlobalAlloc(GPTR, MESSAGE_TABLE_SIZE);
  if (!table) FatalHeaderCorrupt();
  if (!Unpack(PackedMessages, PACKED_MESSAGES_SIZE, (u8*)table, MESSAGE_TABLE_SIZE, UNPACKED_MESSAGES_SIZE)) {
    GlobalFree(table);
    FatalHeaderCorrupt();
  }
  // The texts are kept in the OEM code page; the template after them is binary.
  OemToCharBuffA(table, table, MessageOffsets[MSG_MAIN_DIALOG]);
  MessageTable = table;
}

const char* GetMessageText(int number) { return MessageTable + MessageOffsets[number]; }

void UnpackPasswordTemplate(u8* area) {
  if (!Unpack(PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE, area, PASSWORD_TEMPLATE_AREA,
              PASSWORD_TEMPLATE_SIZE))
    FatalHeaderCorrupt();
}
