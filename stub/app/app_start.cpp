// app: the process entry. The stub has no C runtime: the linker enters here,
// and wWinMain, which never returns, ends the process. The command line is
// read in UTF-16: a folder after AUTO may be outside the ANSI code page.
// Includes app/ (and what it includes) and <windows.h>.
#include <windows.h>

#include "app/app.h"

// The command-line tail: after the program name, which ends at the closing
// quote when it is quoted, else at the first blank.
static wchar_t* CommandTail(wchar_t* line) {
  wchar_t* p = line;
  wchar_t end = (*p == '"') ? '"' : ' ';
  if (*p) p++;
  while (*p && *p != end) p++;
  return *p ? p + 1 : p;
}

extern "C" void SfxEntry() { wWinMain(GetModuleHandleA(0), 0, CommandTail(GetCommandLineW()), 0); }
