// Stands in for the setup program a self-extractor starts after its unzip.
// It writes what it saw into the file named by SFX_RUN_RECORD (whole: under a
// temporary name, then renamed):
//
//   cmdline=<its command line, byte for byte>
//   cwd=<its current folder>
//   module=<its own path>
//   junction=<made|failed N>     only with SFX_RUN_JUNCTION
//
// and ends with the exit code in SFX_RUN_EXIT (0 without it); with
// SFX_RUN_WAIT=PATH, once the record is written, it first waits until PATH
// exists (at most 30 seconds), so that a test can look at the self-extractor
// while it waits for this program. On request it
// leaves things behind in its current folder for the removal to meet:
//   SFX_RUN_JUNCTION=FOLDER   a junction "link" that points to FOLDER
//   SFX_RUN_HOLD=N            a file "held.txt" kept open, without sharing, for
//                             N seconds by a child process (this program,
//                             started as "run_recorder.exe hold N" from
//                             SFX_RUN_HOLDER) that outlives this one
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kWaitLimitMs = 30000, kWaitStepMs = 50;

std::string Variable(const char* name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n && n < sizeof value ? std::string(value, n) : std::string();
}

// A junction by its reparse point (a mount point), as "mklink /J" makes it.
bool MakeJunction(const std::string& link, const std::string& target, DWORD& error) {
  if (!CreateDirectoryA(link.c_str(), nullptr)) return error = GetLastError(), false;
  HANDLE dir = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return error = GetLastError(), false;
  std::wstring substitute = L"\\??\\";
  for (char c : target) substitute += static_cast<wchar_t>(c);
  std::wstring print;
  for (char c : target) print += static_cast<wchar_t>(c);
  const USHORT subBytes = static_cast<USHORT>(substitute.size() * 2), printBytes = static_cast<USHORT>(print.size() * 2);
  std::string buffer(8 + 8 + subBytes + 2 + printBytes + 2, '\0');
  auto put16 = [&](size_t at, USHORT v) { buffer[at] = static_cast<char>(v), buffer[at + 1] = static_cast<char>(v >> 8); };
  *reinterpret_cast<DWORD*>(&buffer[0]) = IO_REPARSE_TAG_MOUNT_POINT;
  put16(4, static_cast<USHORT>(buffer.size() - 8));
  put16(8, 0);
  put16(10, subBytes);
  put16(12, static_cast<USHORT>(subBytes + 2));
  put16(14, printBytes);
  memcpy(&buffer[16], substitute.data(), subBytes);
  memcpy(&buffer[16 + subBytes + 2], print.data(), printBytes);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                            &returned, nullptr);
  error = ok ? 0 : GetLastError();
  CloseHandle(dir);
  if (!ok) RemoveDirectoryA(link.c_str());
  return ok;
}

// The child's part: hold the inherited handle (it is simply kept) for N seconds.
int Hold(int seconds) {
  Sleep(static_cast<DWORD>(seconds) * 1000);
  return 0;
}

bool StartHolder(const std::string& seconds) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE held = CreateFileA("held.txt", GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(held, "held\n", 5, &written, nullptr);
  std::string line = "\"" + Variable("SFX_RUN_HOLDER") + "\" hold " + seconds;
  STARTUPINFOA startup = {sizeof startup};
  PROCESS_INFORMATION child;
  BOOL ok = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  CloseHandle(held);
  if (!ok) return false;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR tail, int) {
  if (strncmp(tail, "hold ", 5) == 0) return Hold(atoi(tail + 5));

  char cwd[MAX_PATH] = {}, module[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string text = std::string("cmdline=") + GetCommandLineA() + "\ncwd=" + cwd + "\nmodule=" + module + "\n";
  const std::string junctionTarget = Variable("SFX_RUN_JUNCTION");
  if (!junctionTarget.empty()) {
    DWORD error = 0;
    text += MakeJunction(std::string(cwd) + "\\link", junctionTarget, error) ? "junction=made\n"
                                                                             : "junction=failed " + std::to_string(error) + "\n";
  }
  const std::string hold = Variable("SFX_RUN_HOLD");
  if (!hold.empty() && !StartHolder(hold)) text += "hold=failed\n";

  const std::string record = Variable("SFX_RUN_RECORD");
  if (!record.empty()) {
    const std::string partial = record + ".partial";
    HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 100;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!MoveFileExA(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 101;
  }
  const std::string release = Variable("SFX_RUN_WAIT");
  for (int waited = 0; !release.empty() && waited < kWaitLimitMs; waited += kWaitStepMs) {
    if (GetFileAttributesA(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(kWaitStepMs);
  }
  return atoi(Variable("SFX_RUN_EXIT").c_str());
}
