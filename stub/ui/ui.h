// The user interface: main dialog and extraction driver, progress meter,
// target folder, abort polling, archive-manager hand-over.
#pragma once
#include "base/base.h"

#ifdef _WIN32
#include <windows.h>
INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MeterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterMeterClass(HINSTANCE instance);
// The meter's font for one extraction: made at its start, freed at its end.
void OpenMeterFont();
void CloseMeterFont();
void BrowseUnzipFolder(HWND dialog);
void CentreOnScreen(HWND window);
#endif

struct ProgressStateRec {
  u32 BytesDone;      // output bytes counted by the stage flush since Unzip
  u32 BytesReported;  // BytesDone at the last meter report
  s32 FilesUnzipped;  // entries extracted in this run
  bool MeterShown;    // the meter has replaced the status line
  bool Extracting;    // the extraction driver is running
  uptr MeterTimer;    // running 500 ms timer, 0 when none
  u32 LastPollTick;   // GetTickCount at the last drain of the queue
  bool CloseRequested;  // the dialog was asked to close while extracting
  u8 Outcome;         // exit code of the last Unzip; Close ends the program with it
};
extern ProgressStateRec ProgressState;

enum {
  CTL_DESCRIPTION = 101,
  CTL_OVERWRITE = 102,
  CTL_HELP = 104,
  CTL_FOLDER_LABEL = 105,
  CTL_FOLDER = 106,
  CTL_STATUS = 109,
  CTL_ABOUT = 112,
  CTL_RUN_MANAGER = 113,
  CTL_BROWSE = 115,
  CTL_METER = 201,
  METER_TIMER_ID = 69,
};

enum {
  METER_SETRANGE = 0x400,
  METER_GETRANGE = 0x401,
  METER_SETPOS = 0x402,
  METER_GETPOS = 0x403,
};

int RunExtraction();
void UpdateStatusLine();
void RefreshMeter();
// Drains the queue when some time has passed since the last drain; true when
// the user has confirmed the abort. The Now form drains at once (the end of
// an entry).
bool PollUserAbort();
bool PollUserAbortNow();
bool LaunchArchiveManager();
bool HasDbcsSeparatorByte(const char* path);
bool GetDefaultFolder(char* output);
