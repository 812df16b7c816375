// The message table: texts numbered 0 to 51 and the main dialog template as
// entry 52, unpacked at start-up from packed data in the program.
#pragma once
#include "base/base.h"

enum {
  MSG_INCOMPLETE = 0,
  MSG_INSERT_DISK = 1,
  MSG_INSERT_LAST_DISK = 2,
  MSG_BAD_DISK_LABEL = 4,
  MSG_NO_PASSWORD = 5,
  MSG_WRONG_PASSWORD = 6,
  MSG_NOAUTO = 7,
  MSG_SETUP = 8,
  MSG_AUTO = 9,
  MSG_NEEDS_WIN95 = 10,
  MSG_ASK_ABORT = 11,
  MSG_ABORTED = 13,
  MSG_ASK_OVERWRITE = 16,
  MSG_NO_FOLDER = 17,
  MSG_UNZIPPED_COUNT = 21,
  MSG_DESCRIPTION = 22,
  MSG_NO_ARCHIVE_MANAGER = 27,
  MSG_CANNOT_CREATE = 28,
  MSG_UNSUPPORTED_METHOD = 29,
  MSG_BAD_CRC = 30,
  MSG_INVALID_HEADER = 31,
  MSG_CANNOT_CREATE_FOLDER = 32,
  MSG_UNZIPPING = 34,
  MSG_WRITE_ERROR = 35,
  MSG_READ_ERROR = 36,
  MSG_IO_ERROR = 37,
  MSG_HELP = 38,
  MSG_DAMAGED = 39,
  MSG_UNSAFE_NAME = 40,
  MSG_PATH_TOO_LONG = 41,
  MSG_ABOUT = 43,
  MSG_INVALID_DRIVE = 45,
  MSG_BROWSE_TITLE = 48,
  MSG_TEMP = 49,
  MSG_NAME_TOO_LONG = 50,
  MSG_THIS_FILE = 51,
  MSG_MAIN_DIALOG = 52,
};

enum {
  MESSAGE_TABLE_SIZE = 5619,
  PASSWORD_TEMPLATE_AREA = 600,
};

extern char* MessageTable;  // MESSAGE_TABLE_SIZE bytes, or 0 before start-up made it

// Unpacks the texts and the main dialog template; a packed block that does
// not unpack whole and to its size ends the run with FatalHeaderCorrupt.
void UnpackMessages();
const char* GetMessageText(int number);
// Unpacks the password dialog template into the caller's area of
// PASSWORD_TEMPLATE_AREA bytes, the same way.
void UnpackPasswordTemplate(u8* area);
