// ui: the progress of an extraction as the archive reports it: the status
// line, the meter's count, the count of files, and the abort poll after each
// block and each entry. Includes ui/ (and what it includes).
#include "ui/ui_int.h"

enum { STATUS_ROOM = PATH_ROOM + 64, METER_REPORT_STEP = 0x10000 };

ProgressState Progress;

void ReportEntryStarted() {
  if (Progress.meterShown) return;  // the meter paints the same text
  char text[STATUS_ROOM];
  FormatUnzipping(text, STATUS_ROOM);
  HWND status = GetDlgItem(Ui.mainWindow, CTL_STATUS);
  SetWindowTextA(status, text);
  InvalidateRect(status, 0, FALSE);
}

void ReportOutput(u32 count) {
  Progress.bytesDone += count;
  if (Progress.bytesDone - Progress.bytesReported >= METER_REPORT_STEP) {
    Progress.bytesReported = Progress.bytesDone;
    RefreshMeter();
  }
  if (PollUserAbort()) LeaveWithCode(ABORT_CANCELLED);
}

void ReportEntryDone() {
  Progress.filesUnzipped++;
  if (PollUserAbortNow()) LeaveWithCode(ABORT_CANCELLED);
}
