#include <windows.h>

#include "crypt/crypt.h"
#include "crypt/password.h"
#include "extract/input.h"
#include "startup/recovery.h"
#include "startup/startup.h"

RecoveryPointState RecoveryPoint;

static const char HeaderCorruptText[] =
    "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

void LeaveWithCode(int code) {
  // Nobody armed: the dialog is up between extractions. Jumping back into
  // WinMain would cross the dialog manager's frames, so the run ends here.
  if (!RecoveryPoint.armed) EndProcess(code);
  RecoveryPoint.code = code;
  __builtin_longjmp(RecoveryPoint.jump, 1);
}

void EndProcess(int code) {
  WipeKeys(&ArchiveInput.keys);
  ForgetPassword();
  ExitProcess((UINT)code);
}

void FatalError(const char* text) {
  MessageBoxA((HWND)MainWindow, text, SfxCaption, MB_OK | MB_ICONSTOP);
  LeaveWithCode(ABORT_FAILED);
}

void FatalHeaderCorrupt() { FatalError(HeaderCorruptText); }

bool AskOkCancel(const char* text) {
  return MessageBoxA((HWND)MainWindow, text, SfxCaption, MB_OKCANCEL) == IDOK;
}

void AbortSilently() { LeaveWithCode(ABORT_CANCELLED); }

void* AllocLocal(u32 size) { return (void*)LocalAlloc(LPTR, size); }

void FreeLocal(void* block) {
  if (block) LocalFree((HLOCAL)block);
}
