// Stands in for the archive manager: writes the command line it was started
// with, byte for byte, beside itself as "<name>.cmdline" ("tol var.exe"
// writes "tol var.cmdline"), then ends. The file appears whole: it is
// written under a temporary name and renamed.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char module[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::string base(module, n);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > base.find_last_of('\\')) base.resize(dot);
  const std::string temporary = base + ".partial";
  const std::string record = base + ".cmdline";

  const char* line = GetCommandLineA();
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line, lstrlenA(line), &written, nullptr);
  CloseHandle(file);
  if (!ok || !MoveFileExA(temporary.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;
  return 0;
}
