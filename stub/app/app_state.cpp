/*
 * Holds the program's shared state as plain globals: the caption text, path and folder buffers,
 * text pointers, flags, cursors and bound function pointers.
 */
#include "app/app.h"

const char SfxCaption[] = "Tolvar Self-Extractor";
char ModulePath[MODULE_PATH_ROOM];
char UnzipFolder[SFX_FOLDER_ROOM];
char* MessageBuffer;
char* CustomCaption;
char* InfoText;
char* StartupPrompt;
void* MainWindow;
void* ModuleInstance;
bool Unattended;
bool OverwriteWithoutPrompting;
bool SpannedSet;
bool ExeDiskNames;
bool NewShell;
bool UseCodePageFont;
void* CodePageFont;
void* WaitCursor;
void* ArrowCursor;
u8 EntryEncrypted;
u8 EntryHasDescriptor;
// As static storage, these pointers start out null until code elsewhere sets them.
void* BoundBrowseForFolder;
void* BoundGetMalloc;
void* BoundGetPathFromIDList;
u8 ZipSignatures[SIG_COUNT][4];
