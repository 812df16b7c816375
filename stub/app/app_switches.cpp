// app: the switches of the command line, after a "/" or "-": "AUTO [folder]"
// unzips without waiting for the user, "NOAUTO" waits although the builder
// said not to. In the installer mode the folder is not taken.
// Includes app/ (and what it includes) and resources/.
#include "app/app.h"
#include "resources/messages.h"

static bool StartsWith(const char* text, const char* word) {
  u32 n = TextLength(word);
  for (u32 i = 0; i < n; i++)
    if (text[i] != word[i]) return false;  // also stops at the end of text
  return true;
}

void ParseSwitches(char* tail) {
  char* p = tail;
  while (*p && *p != '-' && *p != '/') p++;
  if (!*p) return;
  char* rest = p + 1;
  if (TextLength(rest) < TextLength(GetMessageText(MSG_AUTO))) return;

  for (char* c = rest; *c && *c != ' '; c++) *c = (char)(*c & ~0x20);
  if (StartsWith(rest, GetMessageText(MSG_NOAUTO))) {
    Ui.unattended = false;
    return;
  }
  if (!StartsWith(rest, GetMessageText(MSG_AUTO))) return;

  Ui.unattended = true;
  if (RunAfter.inTemp) return;  // the folder is made under %TEMP%
  char* arg = rest + TextLength(GetMessageText(MSG_AUTO));
  while (*arg == ' ') arg++;
  if (!*arg) return;

  bool quoted = *arg == '"';
  if (quoted) arg++;
  u32 length = 0;
  while (arg[length] && !(quoted && arg[length] == '"')) length++;
  // A folder that does not fit is refused: a cut name could point anywhere.
  if (length >= SFX_FOLDER_ROOM) FailWith(MSG_AUTO_FOLDER_TOO_LONG);
  arg[length] = 0;
  WidenText(Settings.unzipFolder, arg, SFX_FOLDER_ROOM);
}
