// app: the process entry. The stub has no C runtime: the linker enters here,
// and WinMain, which never returns, ends the process. Includes app/ (and what
// it includes) and <windows.h>.
#include <windows.h>

#include "app/app.h"

// The command-line tail: after the program name, which ends at the closing
// quote when it is quoted, else at the first blank.
static char* CommandTail(char* line) {
  char* p = line;
  char end = (*p == '"') ? '"' : ' ';
  if (*p) p++;
  while (*p && *p != end) p++;
  return *p ? p + 1 : p;
}

extern "C" void SfxEntry() { WinMain(GetModuleHandleA(0), 0, CommandTail(GetCommandLineA()), 0); }
