// ui: the target folder: the default one, the check for double-byte
// characters that hold a separator byte, and the shell's folder browser,
// bound when Browse is first pressed. Includes ui/ (and what it includes)
// and <shlobj.h>.
#include <windows.h>
#include <shlobj.h>

#include "ui/ui_int.h"

enum { CANDIDATE_ROOM = 264, WINDOWS_FOLDER_MAX = 249 };

typedef PIDLIST_ABSOLUTE(WINAPI* BrowseFunction)(LPBROWSEINFOA);
typedef HRESULT(WINAPI* GetMallocFunction)(IMalloc**);
typedef BOOL(WINAPI* PathFunction)(PCIDLIST_ABSOLUTE, LPSTR);

// The shell's functions, each 0 when the system lacks it.
struct ShellFunctions {
  BrowseFunction browseForFolder;     // SHBrowseForFolderA
  GetMallocFunction getMalloc;        // SHGetMalloc
  PathFunction getPathFromIDList;     // SHGetPathFromIDListA
};
static ShellFunctions ShellBrowser;

bool HasDbcsSeparatorByte(const char* path) {
  if (!path) return false;
  for (const char* p = path; *p;) {
    const char* next = CharNextA(p);
    if (next - p > 1 && (p[0] == '/' || p[0] == '\\' || p[1] == '/' || p[1] == '\\')) return true;
    if (next == p) break;
    p = next;
  }
  return false;
}

// A variable that is missing, empty or too long for its room is passed over.
static bool TakeVariable(const char* name, char* candidate) {
  DWORD n = GetEnvironmentVariableA(name, candidate, SFX_FOLDER_ROOM);
  return n > 0 && n < SFX_FOLDER_ROOM && !HasDbcsSeparatorByte(candidate);
}

static bool TakeWindowsTemp(char* candidate) {
  UINT n = GetWindowsDirectoryA(candidate, WINDOWS_FOLDER_MAX + 1);
  if (n == 0 || n > WINDOWS_FOLDER_MAX) return false;
  if (candidate[n - 1] != '\\' && candidate[n - 1] != '/') AppendText(candidate, "\\", CANDIDATE_ROOM);
  AppendText(candidate, GetMessageText(MSG_TEMP), CANDIDATE_ROOM);
  DWORD attributes = GetFileAttributesA(candidate);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!CreateDirectoryA(candidate, 0)) return false;
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  return !HasDbcsSeparatorByte(candidate);
}

bool GetDefaultFolder(char* output) {
  char candidate[CANDIDATE_ROOM];
  if (!TakeVariable("TMP", candidate) && !TakeVariable("TEMP", candidate) && !TakeWindowsTemp(candidate))
    return false;
  u32 n = TextLength(candidate);
  if (n > 2 && candidate[n - 1] == '\\' && candidate[n - 2] != '\\' && candidate[n - 2] != ':')
    candidate[n - 1] = 0;
  CopyText(output, candidate, SFX_FOLDER_ROOM);
  return true;
}

// Shell32 is loaded from the system folder (LoadSystemLibrary), never by a
// bare name that a DLL planted beside a downloaded program could answer. It
// is loaded when Browse is first pressed, not at start-up: under Wine it and
// the libraries it brings cost tens of milliseconds, a good part of the
// start. True when the shell has all three functions.
static bool BindShellFunctions() {
  if (!ShellBrowser.browseForFolder) {
    HMODULE shell32 = (HMODULE)LoadSystemLibrary("Shell32.dll");
    if (!shell32) return false;
    ShellBrowser.browseForFolder = (BrowseFunction)(void*)GetProcAddress(shell32, "SHBrowseForFolder");
    ShellBrowser.getMalloc = (GetMallocFunction)(void*)GetProcAddress(shell32, "SHGetMalloc");
    ShellBrowser.getPathFromIDList = (PathFunction)(void*)GetProcAddress(shell32, "SHGetPathFromIDList");
  }
  return ShellBrowser.browseForFolder && ShellBrowser.getMalloc && ShellBrowser.getPathFromIDList;
}

// A shell without the browser loses the button, as one that never had it.
void BrowseUnzipFolder(HWND dialog) {
  if (!BindShellFunctions()) {
    DestroyWindow(GetDlgItem(dialog, CTL_BROWSE));
    return;
  }
  IMalloc* allocator;
  if (ShellBrowser.getMalloc(&allocator) != S_OK) return;
  char displayName[MAX_PATH];
  BROWSEINFOA info;
  FillBytes(&info, 0, sizeof info);
  info.hwndOwner = dialog;
  info.pszDisplayName = displayName;
  info.lpszTitle = GetMessageText(MSG_BROWSE_TITLE);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  PIDLIST_ABSOLUTE chosen = ShellBrowser.browseForFolder(&info);
  if (chosen) {
    // The shell writes up to MAX_PATH characters: it gets a buffer of that size.
    char path[MAX_PATH];
    if (ShellBrowser.getPathFromIDList(chosen, path) && TextLength(path) < SFX_FOLDER_ROOM) {
      CopyText(Settings.unzipFolder, path, SFX_FOLDER_ROOM);
      SetDlgItemTextA(dialog, CTL_FOLDER, Settings.unzipFolder);
    }
    allocator->Free(chosen);
  }
  allocator->Release();
}
