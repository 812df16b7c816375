// The program from start to exit: start-up state, the start-up checks, the
// switches and prompt, the main dialog, and the teardown.
#include <windows.h>

#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum { LONG_MODULE_PATH = 512, DIALOG_BLOCK = 1024 };

static HMODULE Shell32;

static void PrepareCodePageFont() {
  UINT cp = GetACP();
  if (cp != 874 && cp != 932 && cp != 936 && cp != 949 && cp != 950) return;
  UseCodePageFont = true;
  LOGFONTA font;
  FillBytes(&font, 0, sizeof font);
  font.lfHeight = 14;
  font.lfCharSet = 128;
  font.lfClipPrecision = 0x12;
  font.lfQuality = 2;
  font.lfPitchAndFamily = 2;
  CopyText(font.lfFaceName, "Helv", LF_FACESIZE);
  CodePageFont = CreateFontIndirectA(&font);
}

// Relative folder names resolve against the folder that holds the program.
static void EnterProgramFolder() {
  char path[LONG_MODULE_PATH];
  DWORD n = GetModuleFileNameA(0, path, LONG_MODULE_PATH);
  if (n == 0 || n >= LONG_MODULE_PATH) return;
  char* cut = 0;
  for (char* p = path; *p; p++)
    if (*p == '\\') cut = p;
  if (!cut) return;
  // In a drive's root the backslash stays: "C:" alone names the drive's
  // current folder, which need not be its root.
  if (cut == path + 2 && path[1] == ':') cut++;
  *cut = 0;
  SetCurrentDirectoryA(path);
}

// Shell32 is loaded by its full path in the system folder, never by a bare
// name that a DLL planted beside a downloaded program could answer.
static void BindShellFunctions() {
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  AppendText(path, "\\Shell32.dll", sizeof path);
  Shell32 = LoadLibraryA(path);
  if (!Shell32) return;
  BoundBrowseForFolder = (void*)GetProcAddress(Shell32, "SHBrowseForFolder");
  BoundGetMalloc = (void*)GetProcAddress(Shell32, "SHGetMalloc");
  BoundGetPathFromIDList = (void*)GetProcAddress(Shell32, "SHGetPathFromIDList");
}

static void FindModulePath() {
  DWORD n = GetModuleFileNameA(0, ModulePath, MODULE_PATH_ROOM);
  if (n >= MODULE_PATH_ROOM) ModulePath[MODULE_PATH_ROOM - 1] = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(ModulePath, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  char* last = ModulePath;
  for (char* p = ModulePath; *p; p++)
    if (*p == '\\' || *p == '/') last = p + 1;
  u32 used = (u32)(last - ModulePath);
  if (used + TextLength(found.cFileName) < MODULE_PATH_ROOM)
    CopyText(last, found.cFileName, MODULE_PATH_ROOM - used);
}

static char* AllocText(u32 size) {
  char* block = (char*)GlobalAlloc(GPTR, size);
  if (!block) FatalHeaderCorrupt();  // nothing is armed yet: the run ends
  return block;
}

static bool HasInfoSwitch(const char* tail) {
  for (u32 left = TextLength(tail); left >= 5; left--, tail++)
    if (!CompareBytes(tail, "-info", 5)) return true;
  return false;
}

// True when the user's answer ends the program.
static bool ShowStartupPrompt() {
  u32 flags = SfxParams.flags;
  const char* caption = ((flags & SFX_CAPTION) && CustomCaption[0]) ? CustomCaption : SfxCaption;
  UINT buttons = MB_OK;
  int ending = 0;
  if (flags & SFX_PROMPT_ASK) {
    buttons = (flags & SFX_PROMPT_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
    ending = (flags & SFX_PROMPT_OKCANCEL) ? IDCANCEL : IDNO;
  }
  int answer = MessageBoxA(0, StartupPrompt, caption, buttons | MB_TASKMODAL);
  if (ending && answer == ending) return true;
  FreeLocal(StartupPrompt);
  StartupPrompt = 0;
  return false;
}

// The dialog ends with the exit code of what the user did in it; a dialog
// that cannot be made is an error.
static int RunMainDialog() {
  INT_PTR code = -1;
  HGLOBAL handle = GlobalAlloc(GHND, DIALOG_BLOCK);
  void* block = handle ? GlobalLock(handle) : 0;
  if (block) {
    // The template sits at an odd offset in the table; dialogs need it aligned.
    CopyBytes(block, GetMessageText(MSG_MAIN_DIALOG), DIALOG_BLOCK);
    code = DialogBoxIndirectParamA((HINSTANCE)ModuleInstance, (LPCDLGTEMPLATEA)block, 0, MainDlgProc, 0);
    GlobalUnlock(handle);
  }
  if (handle) GlobalFree(handle);
  return code < 0 ? ABORT_FAILED : (int)code;
}

static void Teardown() {
  ReleaseArchive();
  GlobalFree(CustomCaption);
  GlobalFree(InfoText);
  GlobalFree(MessageBuffer);
  if (MessageTable) GlobalFree(MessageTable);
  if (Shell32) FreeLibrary(Shell32);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int) {
  PrepareCodePageFont();
  WaitCursor = LoadCursorA(0, (LPCSTR)IDC_WAIT);
  ArrowCursor = LoadCursorA(0, (LPCSTR)IDC_ARROW);
  EnterProgramFolder();
  ModuleInstance = instance;
  SetErrorMode(0x8001);
  DWORD version = GetVersion();
  BindShellFunctions();
  CustomCaption = AllocText(SFX_CAPTION_ROOM);
  InfoText = AllocText(SFX_INFO_ROOM);
  MessageBuffer = AllocText(MESSAGE_BUFFER_SIZE);
  FindModulePath();

  // Start-up ends here on its errors (2) and on a refused first disk (1).
  int code = ARM_RECOVERY_POINT();
  if (code) return code;
  PrepareArchive();
  if (!CheckEntryPoint()) {
    MessageBoxA(0, GetMessageText(MSG_DAMAGED), SfxCaption, MB_OK | MB_ICONSTOP);
    return ABORT_FAILED;
  }
  if (HasInfoSwitch(tail)) {
    MessageBoxA(0, InfoText, SfxCaption, MB_OK);
    return ABORT_NONE;
  }
  BYTE major = LOBYTE(LOWORD(version));
  if ((version & 0x80000000) && major < 4) {
    MessageBoxA(0, GetMessageText(MSG_NEEDS_WIN95), SfxCaption, MB_OK);
    return ABORT_FAILED;
  }
  NewShell = major >= 4;
  if (SfxParams.completeMark == 0) {
    MessageBoxA((HWND)MainWindow, GetMessageText(MSG_INCOMPLETE), SfxCaption, MB_OK | MB_ICONSTOP);
    return ABORT_FAILED;
  }
  OverwriteWithoutPrompting = (SfxParams.flags & SFX_OVERWRITE) != 0;
  EntryEncrypted = (SfxParams.flags & SFX_PASSWORD) ? 1 : 0;
  RegisterMeterClass(instance);
  if (StartupPrompt && ShowStartupPrompt()) return ABORT_CANCELLED;
  if (SfxParams.flags & SFX_UNATTENDED) Unattended = true;
  ParseSwitches(tail);

  DisarmRecoveryPoint();
  code = RunMainDialog();
  Teardown();
  return code;
}
