// ui: the layer's private parts, shared by its files: the progress of an
// extraction, the meter's timer and messages, and the functions
// one file of ui/ gives the others. Nothing outside ui/ includes this.
// Includes ui.h (and what it includes) and resources/.
#pragma once
#include "resources/dialog_controls.h"
#include "resources/messages.h"
#include "ui/ui.h"

// An extraction as the dialog follows it; reset by Unzip for each one.
struct ProgressState {
  ExtractFunction extract;  // what Unzip runs, given to RunMainDialog
  u64 bytesDone;            // output bytes reported since Unzip
  u32 lastShownTick;        // GetTickCount when the status line or meter last followed
  bool entryShown;          // the current entry's name has been put on show
  s32 filesUnzipped;        // entries extracted in this run
  bool meterShown;          // the meter has replaced the status line
  bool extracting;          // an extraction is running
  uptr meterTimer;          // running 500 ms timer, 0 when none
  u32 lastPollTick;         // GetTickCount at the last drain of the queue
  bool closeRequested;      // the dialog was asked to close while extracting
  u8 outcome;               // exit code of the last Unzip; Close ends the program with it
};
extern ProgressState Progress;

enum {
  METER_TIMER_ID = 69,
  // The most that wsprintf writes, its NUL included, whatever its arguments.
  FORMATTED_ROOM = 1024,
  CAPTION_ROOM = 64,  // the program's own caption, widened
};

enum {
  METER_SETRANGE = 0x400,
  METER_GETRANGE = 0x401,
  METER_SETPOS = 0x402,
  METER_GETPOS = 0x403,
};

void CentreOnScreen(HWND window);

// The meter (ui_meter.cpp).
// The meter's font for one extraction: made at its start, freed at its end.
void OpenMeterFont();
void CloseMeterFont();
void RefreshMeter();
// "Unzipping <file name>" into dest (room bytes): the meter's text, and the
// status line's while the meter is hidden.
void FormatUnzipping(wchar_t* dest, u32 room);

// Brings the status line (or the meter, while it shows) up to the present at
// once, as before a question, rather than when its time comes (ui_progress.cpp).
void ShowProgressNow();

// The abort poll (ui_poll.cpp): drains the queue when some time has passed
// since the last drain; true when the user has confirmed the abort.
bool PollUserAbort();

// The target folder (ui_folder.cpp).
bool GetDefaultFolder(wchar_t* output);
void BrowseUnzipFolder(HWND dialog);

bool LaunchArchiveManager();  // ui_launch.cpp
// Asks for the password when the archive (or the last entry read) is
// encrypted; true to go on with the extraction (ui_password.cpp).
bool AskPassword(HWND owner);
