// The extraction driver and the status line.
#include <windows.h>

#include "crypt/crypt.h"
#include "extract/archive.h"
#include "extract/entry.h"
#include "extract/input.h"
#include "extract/stage.h"
#include "startup/recovery.h"
#include "startup/startup.h"
#include "ui/ui.h"

ProgressStateRec ProgressState;

int RunExtraction() {
  ProgressState.Extracting = true;
  int code = ARM_RECOVERY_POINT();
  SetCursor((HCURSOR)WaitCursor);
  if (code == 0) {
    PositionArchive();
    WalkArchive();
  } else if (OutputStage.file) {
    // The partly written file stays on disk.
    _lclose(OutputStage.file);
    OutputStage.file = 0;
  }
  DisarmRecoveryPoint();
  WipeKeys(&ArchiveInput.keys);
  SetCursor((HCURSOR)ArrowCursor);
  ProgressState.Extracting = false;
  return code;
}

enum { STATUS_ROOM = PATH_ROOM + 64 };

void UpdateStatusLine() {
  if (ProgressState.MeterShown) return;  // the meter paints the same text
  char text[STATUS_ROOM];
  FormatUnzipping(text, STATUS_ROOM);
  HWND status = GetDlgItem((HWND)MainWindow, CTL_STATUS);
  SetWindowTextA(status, text);
  InvalidateRect(status, 0, FALSE);
}
