// app: the application, the top layer: the process entry, wWinMain, the
// start-up checks of the program's own file and its configuration, the
// switches, and the run of one extraction. Its files' shared parts; nothing
// outside app/ includes this. Includes every layer below.
#pragma once
#include "archive/archive.h"
#include "base/recovery.h"
#include "ui/ui.h"
#include "zip/sfx_layout.h"

// The configuration's texts that only start-up shows.
struct StartupState {
  wchar_t infoText[SFX_INFO_ROOM];    // shown by "-info"
  wchar_t startupPrompt[SFX_PROMPT_ROOM];  // asked before the dialog; empty for none
};
extern StartupState Startup;

// The program the builder named to start after a full unzip: read from the
// configuration block at start-up, run by wWinMain once the dialog is gone.
struct RunAfterState {
  wchar_t program[SFX_RUN_PROGRAM_ROOM];   // its stored name, in UTF-16; empty: nothing to start
  wchar_t arguments[SFX_RUN_ARGUMENTS_ROOM];  // passed as they are
  bool inTemp;          // unzip into a new folder under %TEMP%, removed after the program
  bool tempFolderMade;  // Settings.unzipFolder is that folder, made by this run
  bool unzipped;        // the last extraction ended whole
  // The temporary folder's paths while it is removed, in the long form: the
  // program may have left them as long as the system allows.
  wchar_t removing[PROGRAM_PATH_ROOM];
};
extern RunAfterState RunAfter;

// The checks of the program's own file (its CRC, the entry point, the end
// record), the message table, and the configuration block (app_checks.cpp).
// Each failure leaves through the recovery point.
void PrepareArchive();
// True when the entry point is the one the builder recorded; after PrepareArchive.
bool CheckEntryPoint();
// "AUTO folder" and "NOAUTO" on the command line (app_switches.cpp).
void ParseSwitches(wchar_t* tail);
// One extraction with the recovery point armed; its abort code (app_extraction.cpp).
int RunExtraction();
// The program after a full unzip and the temporary folder (app_run.cpp).
// MakeTempFolder leaves through the recovery point when no name can be had;
// RunProgram returns the program's exit code, or ABORT_FAILED after the box
// that says why it could not start; RemoveTempFolder keeps silent about what
// it cannot remove.
void MakeTempFolder();
int RunProgram();
void RemoveTempFolder();
