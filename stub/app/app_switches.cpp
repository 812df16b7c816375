// app: the switches of the command line, after a "/" or "-": "AUTO [folder]"
// unzips without waiting for the user, "NOAUTO" waits although the builder
// said not to. In the installer mode the folder is not taken.
// Includes app/ (and what it includes) and resources/.
#include "app/app.h"
#include "resources/messages.h"

// The switch words are capital ASCII letters: a letter of either case
// matches, and nothing else does (the end of text neither).
static bool StartsWith(const wchar_t* text, const char* word) {
  u32 n = TextLength(word);
  for (u32 i = 0; i < n; i++)
    if ((text[i] & ~0x20) != word[i]) return false;
  return true;
}

void ParseSwitches(wchar_t* tail) {
  wchar_t* p = tail;
  while (*p && *p != '-' && *p != '/') p++;
  if (!*p) return;
  wchar_t* rest = p + 1;
  if (StartsWith(rest, GetMessageText(MSG_NOAUTO))) {
    Ui.unattended = false;
    return;
  }
  if (!StartsWith(rest, GetMessageText(MSG_AUTO))) return;

  Ui.unattended = true;
  if (RunAfter.inTemp) return;  // the folder is made under %TEMP%
  wchar_t* arg = rest + TextLength(GetMessageText(MSG_AUTO));
  while (*arg == ' ') arg++;
  if (!*arg) return;

  bool quoted = *arg == '"';
  if (quoted) arg++;
  u32 length = 0;
  while (arg[length] && !(quoted && arg[length] == '"')) length++;
  // A folder that does not fit is refused: a cut name could point anywhere.
  if (length >= SFX_FOLDER_ROOM) FailWith(MSG_AUTO_FOLDER_TOO_LONG);
  arg[length] = 0;
  CopyText(Settings.unzipFolder, arg, SFX_FOLDER_ROOM);
}
