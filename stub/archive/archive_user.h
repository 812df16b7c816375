// archive: what the archive tells its user and asks of it while it unzips:
// progress, the questions (overwrite, next disk) and the errors. Declared
// here and defined by ui/, the stub's one user interface: plain functions
// bound by the linker rather than a table of pointers, since there is no other
// user to choose; direct calls need no table, no relocations and no
// indirect calls. A function that ends the extraction leaves through the
// recovery point and never returns. Includes base/ and the message numbers.
#pragma once
#include "base/base.h"
#include "message_ids.h"

// ---- Progress ----------------------------------------------------------

// The data of Entry begins: the status line names it, when its time comes.
void ReportEntryStarted();
// count more bytes were written; the meter follows, and a click on the dialog
// may ask to abort (a Yes leaves with ABORT_CANCELLED).
void ReportOutput(u32 count);
// Entry is unzipped; a click on the dialog may ask to abort, as after a block.
void ReportEntryDone();

// ---- Questions ---------------------------------------------------------

// path exists: true to overwrite it, false to skip the entry; Cancel leaves.
bool AskOverwrite(const wchar_t* path);
// Disk number's label is missing or wrong: true to read it again (Retry),
// false to take the disk as it is (Ignore); Abort leaves.
bool AskDiskLabelAgain(u16 number);
// The disk in the volume ("A:", "\\server\share") is not number (0: the
// last): OK to look again; Cancel leaves.
void AskForDisk(u16 number, const wchar_t* volume);

// ---- Errors ------------------------------------------------------------

// The message, formatted with the arguments (every string UTF-16), in the
// error box; then leaves.
[[noreturn]] void FailWith(int message, ...);
// A read of file came up short, at the place that code names.
[[noreturn]] void FailReading(const wchar_t* file, int code);
// The program's own file cannot be opened: the plain header-corrupt text.
[[noreturn]] void FatalHeaderCorrupt();
