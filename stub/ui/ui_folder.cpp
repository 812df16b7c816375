// ui: the target folder: the default one and the shell's folder browser,
// bound when Browse is first pressed. Folders are UTF-16 throughout, so a
// double-byte character whose second byte is that of '\\' is one character
// like any other, never a separator. Includes ui/ (and what it includes)
// and <shlobj.h>.
#include <windows.h>
#include <shlobj.h>

#include "ui/ui_int.h"

enum { CANDIDATE_ROOM = 264, WINDOWS_FOLDER_MAX = 249, TEMP_NAME_ROOM = 8, BROWSE_TITLE_ROOM = 64 };

typedef PIDLIST_ABSOLUTE(WINAPI* BrowseFunction)(LPBROWSEINFOW);
typedef HRESULT(WINAPI* GetMallocFunction)(IMalloc**);
typedef BOOL(WINAPI* PathFunction)(PCIDLIST_ABSOLUTE, LPWSTR);

// The shell's functions, each 0 when the system lacks it.
struct ShellFunctions {
  BrowseFunction browseForFolder;     // SHBrowseForFolderW
  GetMallocFunction getMalloc;        // SHGetMalloc
  PathFunction getPathFromIDList;     // SHGetPathFromIDListW
};
static ShellFunctions ShellBrowser;

// A variable that is missing, empty or too long for its room is passed over.
static bool TakeVariable(const wchar_t* name, wchar_t* candidate) {
  DWORD n = GetEnvironmentVariableW(name, candidate, SFX_FOLDER_ROOM);
  return n > 0 && n < SFX_FOLDER_ROOM;
}

static bool TakeWindowsTemp(wchar_t* candidate) {
  UINT n = GetWindowsDirectoryW(candidate, WINDOWS_FOLDER_MAX + 1);
  if (n == 0 || n > WINDOWS_FOLDER_MAX) return false;
  if (candidate[n - 1] != '\\' && candidate[n - 1] != '/') AppendText(candidate, L"\\", CANDIDATE_ROOM);
  wchar_t temp[TEMP_NAME_ROOM];
  WidenText(temp, GetMessageText(MSG_TEMP), TEMP_NAME_ROOM);
  AppendText(candidate, temp, CANDIDATE_ROOM);
  DWORD attributes = GetFileAttributesW(candidate);
  if (attributes == INVALID_FILE_ATTRIBUTES) return CreateDirectoryW(candidate, 0);
  return attributes & FILE_ATTRIBUTE_DIRECTORY;
}

bool GetDefaultFolder(wchar_t* output) {
  wchar_t candidate[CANDIDATE_ROOM];
  if (!TakeVariable(L"TMP", candidate) && !TakeVariable(L"TEMP", candidate) && !TakeWindowsTemp(candidate))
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
    ShellBrowser.browseForFolder = (BrowseFunction)(void*)GetProcAddress(shell32, "SHBrowseForFolderW");
    ShellBrowser.getMalloc = (GetMallocFunction)(void*)GetProcAddress(shell32, "SHGetMalloc");
    ShellBrowser.getPathFromIDList = (PathFunction)(void*)GetProcAddress(shell32, "SHGetPathFromIDListW");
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
  wchar_t displayName[MAX_PATH], title[BROWSE_TITLE_ROOM];
  WidenText(title, GetMessageText(MSG_BROWSE_TITLE), BROWSE_TITLE_ROOM);
  BROWSEINFOW info;
  FillBytes(&info, 0, sizeof info);
  info.hwndOwner = dialog;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  PIDLIST_ABSOLUTE chosen = ShellBrowser.browseForFolder(&info);
  if (chosen) {
    // The shell writes up to MAX_PATH characters: it gets a buffer of that size.
    wchar_t path[MAX_PATH];
    if (ShellBrowser.getPathFromIDList(chosen, path) && TextLength(path) < SFX_FOLDER_ROOM) {
      CopyText(Settings.unzipFolder, path, SFX_FOLDER_ROOM);
      SetDlgItemTextW(dialog, CTL_FOLDER, Settings.unzipFolder);
    }
    allocator->Free(chosen);
  }
  allocator->Release();
}
