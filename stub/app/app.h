// Start-up state, global for the run, and the start-up entry points.
#pragma once
#include "base/base.h"
#include "zip/sfx_layout.h"

// Filled in by the builder; read in place, never written by the stub.
extern "C" volatile SfxParamsBlock SfxParams;

enum {
  MODULE_PATH_ROOM = 261,
  MESSAGE_BUFFER_SIZE = 500,
};

extern const char SfxCaption[];         // "Tolvar Self-Extractor"
extern char ModulePath[MODULE_PATH_ROOM];
extern char UnzipFolder[SFX_FOLDER_ROOM];
extern char* MessageBuffer;             // MESSAGE_BUFFER_SIZE bytes
extern char* CustomCaption;             // SFX_CAPTION_ROOM bytes
extern char* InfoText;                  // SFX_INFO_ROOM bytes
extern char* StartupPrompt;             // SFX_PROMPT_ROOM bytes, or 0
extern void* MainWindow;                // HWND; 0 until the dialog is up
extern void* ModuleInstance;            // HINSTANCE
extern bool Unattended;
extern bool OverwriteWithoutPrompting;
extern bool SpannedSet;
extern bool ExeDiskNames;
extern bool NewShell;
extern bool UseCodePageFont;
extern void* CodePageFont;              // HFONT, may be 0
extern void* WaitCursor;                // HCURSOR
extern void* ArrowCursor;               // HCURSOR
extern u8 EntryEncrypted;               // archive marked encrypted / current entry encrypted
extern u8 EntryHasDescriptor;           // bit 3 of the current local header

// Shell functions bound at run time; each may be 0.
extern void* BoundBrowseForFolder;      // SHBrowseForFolderA
extern void* BoundGetMalloc;            // SHGetMalloc
extern void* BoundGetPathFromIDList;    // SHGetPathFromIDListA

// ZipSignatures, assembled at start-up; the stub's bytes never hold them whole.
enum { SIG_LOCAL, SIG_CENTRAL, SIG_END, SIG_SPAN_ONE, SIG_DESCRIPTOR, SIG_COUNT };
extern u8 ZipSignatures[SIG_COUNT][4];

void PrepareArchive();
bool CheckEntryPoint();
void ReadConfig();
void ReleaseArchive();
void ParseSwitches(char* tail);
