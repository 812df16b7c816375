// ui: the progress of an extraction as the archive reports it: the status
// line, the meter's count, the count of files, and the abort poll after each
// block and each entry, by the clock. Includes ui/ (and what it includes).
#include "ui/ui_int.h"

enum { STATUS_ROOM = PATH_ROOM + 64 };

// Under Wine every change of the status line or the meter costs round trips
// to the wineserver and the display, with many small files more than writing
// them. So both follow the extraction at a rate the eye can take in, at most
// every SHOW_INTERVAL_MS: what they show is the state of that moment (the
// current name, the bytes written so far); the end of a run looks as always.
enum { SHOW_INTERVAL_MS = 30 };

ProgressState Progress;

void ShowProgressNow() {
  Progress.lastShownTick = GetTickCount();
  Progress.entryShown = true;
  if (Progress.meterShown) {
    RefreshMeter();  // the meter paints the name too
    return;
  }
  wchar_t text[STATUS_ROOM];
  FormatUnzipping(text, STATUS_ROOM);
  HWND status = GetDlgItem(Ui.mainWindow, CTL_STATUS);
  SetWindowTextW(status, text);
  InvalidateRect(status, 0, FALSE);
}

// The status line changes only for a new name; the meter whenever its look does.
static void ShowProgress() {
  if (!Progress.meterShown && Progress.entryShown) return;
  if (GetTickCount() - Progress.lastShownTick >= SHOW_INTERVAL_MS) ShowProgressNow();
}

void ReportEntryStarted() {
  Progress.entryShown = false;
  ShowProgress();
}

void ReportOutput(u32 count) {
  Progress.bytesDone += count;
  ShowProgress();
  if (PollUserAbort()) LeaveWithCode(ABORT_CANCELLED);
}

void ReportEntryDone() {
  Progress.filesUnzipped++;
  if (PollUserAbort()) LeaveWithCode(ABORT_CANCELLED);
}
