// base: the recovery point, the one non-local exit of the process. app/ arms
// it (wWinMain for the start-up checks, RunExtraction for each extraction);
// ui/, whose boxes and answers end a run, leaves through it. Part of the
// runtime, as setjmp is of a C library. Includes base.h only.
#pragma once
#include "base/base.h"

// The codes a run ends with are also the process's exit codes: 0 when it did
// what was asked (a full unzip, "-info", the hand-over to the archive
// manager), 1 when the user stopped it, 2 after an error.
enum { ABORT_NONE = 0, ABORT_CANCELLED = 1, ABORT_FAILED = 2 };

struct RecoveryPointState {
  void* jump[5];  // __builtin_setjmp buffer
  bool armed;     // false: nobody to return to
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

// Goes back to where the armed point was set, which then yields code.
[[noreturn]] inline void JumpToRecoveryPoint(int code) {
  RecoveryPoint.code = code;
  __builtin_longjmp(RecoveryPoint.jump, 1);
}
