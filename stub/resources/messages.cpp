// Unpacking of the packed texts and dialog templates, and the message lookup.
// Both packed blocks go through the inflater in memory mode.
#include <windows.h>

#include "extract/input.h"
#include "extract/stage.h"
#include "inflate/inflate.h"
#include "packed_resources.h"
#include "resources/messages.h"
#include "startup/recovery.h"

enum {
  GUARD_OFFSET = MESSAGE_TABLE_SIZE - 2,  // the unpacked block must end before this
  GUARD_FIRST = 0xDE,
  GUARD_SECOND = 0xAD,
};

static_assert(int(UNPACKED_MESSAGES_SIZE) <= int(GUARD_OFFSET),
              "the unpacked messages must fit before the guard bytes");
static_assert(int(PASSWORD_TEMPLATE_SIZE) <= int(PASSWORD_TEMPLATE_AREA),
              "the password template must fit its area");
static_assert(int(MESSAGE_OFFSET_COUNT) == int(MSG_MAIN_DIALOG) + 1,
              "one offset per message and the template");

char* MessageTable;

// Inflates count packed bytes to [start, end); false when the output was cut.
static bool UnpackToArea(const u8* packed, s32 count, u8* start, u8* end) {
  BeginMemorySource(packed, count);
  BeginMemoryOutput(start, end);
  Inflate();  // a damaged stream shows in the checks of the callers
  bool whole = !OutputStage.memoryOverflow;
  EndMemoryOutput();
  EndMemorySource();
  return whole;
}

void UnpackMessages() {
  u8* work = (u8*)AllocLocal(MESSAGE_TABLE_SIZE);
  if (!work) FatalHeaderCorrupt();
  work[GUARD_OFFSET] = GUARD_FIRST;
  work[GUARD_OFFSET + 1] = GUARD_SECOND;
  bool whole = UnpackToArea(PackedMessages, PACKED_MESSAGES_SIZE, work, work + GUARD_OFFSET);
  if (!whole || work[GUARD_OFFSET] != GUARD_FIRST || work[GUARD_OFFSET + 1] != GUARD_SECOND) {
    FreeLocal(work);
    FatalHeaderCorrupt();
  }
  // The texts are kept in the OEM code page; the template after them is binary.
  OemToCharBuffA((LPCSTR)work, (LPSTR)work, MessageOffsets[MSG_MAIN_DIALOG]);
  char* table = (char*)GlobalAlloc(GPTR, MESSAGE_TABLE_SIZE);
  if (!table) {
    FreeLocal(work);
    FatalHeaderCorrupt();
  }
  CopyBytes(table, work, MESSAGE_TABLE_SIZE);
  MessageTable = table;
  FreeLocal(work);
}

const char* GetMessageText(int number) { return MessageTable + MessageOffsets[number]; }

void UnpackPasswordTemplate(u8* area) {
  UnpackToArea(PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE, area,
               area + PASSWORD_TEMPLATE_AREA);
}
