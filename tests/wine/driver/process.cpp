// Starting programs under test and waiting for their end.
#include "driver.h"

#include <map>
#include <utility>

#include <gtest/gtest.h>

namespace driver {

namespace {
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryMs = 250;
}  // namespace

Process::Process(Process&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      id(std::exchange(other.id, 0)),
      threadId(std::exchange(other.threadId, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    this->~Process();
    handle = std::exchange(other.handle, nullptr);
    id = std::exchange(other.id, 0);
    threadId = std::exchange(other.threadId, 0);
  }
  return *this;
}

Process::~Process() {
  if (handle == nullptr) return;
  if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) {
    TerminateProcess(handle, 999);
    WaitForSingleObject(handle, 5000);
  }
  CloseHandle(handle);
  handle = nullptr;
}

// The driver's environment with the extra "NAME=value" entries laid over it,
// sorted by name as CreateProcess expects, double-NUL terminated.
static std::string MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  auto put = [&vars](const std::string& entry) {
    const size_t eq = entry.find('=', 1);  // "=C:=C:\" entries start with '='
    if (eq == std::string::npos) return;
    std::string key = entry.substr(0, eq);
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      if (lstrcmpiA(it->first.c_str(), key.c_str()) == 0) {
        vars.erase(it);
        break;
      }
    }
    vars[key] = entry.substr(eq + 1);
  };
  char* block = GetEnvironmentStringsA();
  for (const char* p = block; *p != '\0'; p += lstrlenA(p) + 1) put(p);
  FreeEnvironmentStringsA(block);
  for (const std::string& entry : extra) put(entry);

  std::string merged;
  for (const auto& [key, value] : vars) {
    merged += key + "=" + value;
    merged += '\0';
  }
  merged += '\0';
  return merged;
}

bool Start(Process& process, const std::string& program, const std::string& arguments,
           const StartOptions& options) {
  std::string commandLine = "\"" + program + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  std::string environment;
  if (!options.env.empty()) environment = MergedEnvironment(options.env);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  BOOL inherit = FALSE;
  if (options.output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = options.output;
    startup.hStdError = options.output;
    inherit = TRUE;
  }
  PROCESS_INFORMATION info = {};
  // Wine now and then fails a start with ERROR_INTERNAL_ERROR when the new
  // process ends during its own set-up, before any of the program runs
  // (seen once in all our runs, 25 ms after the call, with the same program
  // started many times before and after); such a start is tried again. Any
  // other error is the test's to report.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, inherit, 0,
                       environment.empty() ? nullptr : &environment[0],
                       options.workDir.empty() ? nullptr : options.workDir.c_str(), &startup, &info)) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      ADD_FAILURE() << "cannot start " << commandLine << " (error " << error << ", attempt " << attempt << ")";
      return false;
    }
    Sleep(kStartRetryMs);
  }
  CloseHandle(info.hThread);
  process = Process();
  process.handle = info.hProcess;
  process.id = info.dwProcessId;
  process.threadId = info.dwThreadId;
  return true;
}

bool IsRunning(const Process& process) {
  return process.handle != nullptr && WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT;
}

ExitResult WaitForExit(Process& process, DWORD timeoutMs) {
  ExitResult result;
  if (process.handle == nullptr) {
    ADD_FAILURE() << "no process to wait for";
    return result;
  }
  if (WaitForSingleObject(process.handle, timeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "process " << process.id << " still running after " << timeoutMs
                  << " ms; killed";
    TerminateProcess(process.handle, 999);
    WaitForSingleObject(process.handle, 5000);
    return result;
  }
  result.ended = true;
  GetExitCodeProcess(process.handle, &result.code);
  return result;
}

// Reads the pipe while the program runs, so that a program writing more than
// the pipe holds cannot stall.
ConsoleResult RunConsole(const std::string& program, const std::string& arguments,
                         StartOptions options, DWORD timeoutMs) {
  ConsoleResult result;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    ADD_FAILURE() << "cannot make a pipe";
    return result;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  options.output = writeEnd;
  Process process;
  const bool started = Start(process, program, arguments, options);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  const DWORD startTick = GetTickCount();
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // closed
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      result.output.append(buffer, got);
      continue;
    }
    if (!IsRunning(process)) {
      if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
      continue;
    }
    if (GetTickCount() - startTick > timeoutMs) break;
    Sleep(10);
  }
  CloseHandle(readEnd);
  const DWORD spent = GetTickCount() - startTick;
  const ExitResult exit = WaitForExit(process, spent < timeoutMs ? timeoutMs - spent : 0);
  result.ended = exit.ended;
  result.code = exit.code;
  return result;
}

}  // namespace driver
