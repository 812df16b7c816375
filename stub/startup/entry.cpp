#include <windows.h>

#include "startup/recovery.h"
#include "startup/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int);

// The command-line tail: after the program name, which ends at the closing
// quote when it is quoted, else at the first blank.
static char* CommandTail(char* line) {
  char* p = line;
  char end = (*p == '"') ? '"' : ' ';
  if (*p) p++;
  while (*p && *p != end) p++;
  return *p ? p + 1 : p;
}

extern "C" void SfxEntry() {
  char* tail = CommandTail(GetCommandLineA());
  EndProcess(WinMain(GetModuleHandleA(0), 0, tail, 0));
}
