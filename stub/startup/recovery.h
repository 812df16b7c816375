// The recovery point: the one process-wide non-local exit. Fatal errors and user
// cancels leave through it with an abort code; it is armed by WinMain for the
// start-up checks and re-armed by RunExtraction for every extraction.
#pragma once
#include "base/base.h"

// The abort codes are also the process's exit codes: 0 when the run did what
// was asked (a full unzip, "-info", the hand-over to the archive manager),
// 1 when the user stopped it, 2 after an error.
enum { ABORT_NONE = 0, ABORT_CANCELLED = 1, ABORT_FAILED = 2 };

struct RecoveryPointState {
  void* jump[5];  // __builtin_setjmp buffer
  bool armed;     // false: nobody to return to; leaving ends the process
  int code;       // the abort code carried back
};
extern RecoveryPointState RecoveryPoint;

// Arms the recovery point in the calling function and yields 0 on the first
// pass, or the abort code when control comes back. The caller must not return
// while it stays armed: call DisarmRecoveryPoint first.
#define ARM_RECOVERY_POINT()                                              \
  (RecoveryPoint.armed = true, RecoveryPoint.code = 0,                    \
   __builtin_setjmp(RecoveryPoint.jump) ? RecoveryPoint.code : 0)

inline void DisarmRecoveryPoint() { RecoveryPoint.armed = false; }

// Leaves through the recovery point with the code; never returns. When nothing
// is armed (the dialog is up and no extraction runs) the process ends with it.
[[noreturn]] void LeaveWithCode(int code);
// The one way the process ends: the secrets are wiped, then it exits with code.
[[noreturn]] void EndProcess(int code);

// Error box with the caption, the stop icon and OK, owned by MainWindow, then
// leaves with ABORT_FAILED (FatalError is declared in base/base.h).
[[noreturn]] void FatalHeaderCorrupt();
// OK/Cancel box, no icon; true only for OK.
bool AskOkCancel(const char* text);
// Leaves with ABORT_CANCELLED and no box: the user gave up on a disk.
[[noreturn]] void AbortSilently();
