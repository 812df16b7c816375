// What the default-folder, Browse and archive-manager tests share: a
// self-extractor of the small fixture archive (made without --folder, so the
// dialog offers the default folder), the started program and its dialog,
// environment variables for the programs started, and plain file reading
// through the ANSI functions, so that double-byte names work under code
// page 932 as the program under test sees them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"

namespace folder_launch {

inline constexpr char kCaption[] = "Tolvar Self-Extractor";
enum : int {
  kDescriptionId = 101,
  kFolderId = 106,
  kBrowseId = 115,
  kRunManagerId = 113,
  kAboutId = 112,
  kStatusId = 109,
};

// mksfx.exe on folder/small.zip, written to folder\exeName; empty (and a
// test failure) when mksfx fails. Made once per program and copied from
// then on.
std::string SelfExtractor(const std::string& folder, const std::string& exeName);

// Sets and clears bits of the parameter block's flags, with the stub CRC
// made right again, as if the builder had written them.
void ChangeFlags(const std::string& exePath, std::uint32_t set, std::uint32_t clear);

// "Z:\a\b.exe" gives "b.exe".
std::string FileName(const std::string& path);

// A started self-extractor and its main dialog.
struct Sfx {
  driver::Process process;
  HWND dialog = nullptr;
};
// Starts exe and waits for the dialog titled "Tolvar Self-Extractor - <name>".
bool Launch(Sfx& run, const std::string& exe);
// The text of a control read in one go into a buffer of its own: the length
// the system reports for another process's control counts characters, not
// the bytes of a double-byte text.
std::string FieldText(HWND dialog, int id);
// Closes the dialog with Close and expects the end with the exit code: by
// default that of a user who stopped without unzipping.
void CloseAndExpectEnd(Sfx& run, DWORD exitCode = driver::kExitCancelled);

// Variables of this process's environment, which the programs it starts
// inherit: set to a value (which may be empty) or removed (nullopt). The
// old values come back at the end of the scope.
class ScopedVariables {
 public:
  ScopedVariables() = default;
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;
  ~ScopedVariables();
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
std::optional<std::string> Variable(const std::string& name);

template <typename Condition>
bool Eventually(Condition condition, DWORD timeoutMs = 10000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(driver::kPollMs)) {
    if (condition()) return true;
  }
  return condition();
}

// Waits for the next message box of the process, reads it and answers it.
driver::MessageBoxInfo AnswerBox(const driver::Process& process, int button);
// The message boxes the process shows now.
std::vector<HWND> MessageBoxes(const driver::Process& process);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::optional<std::string> ReadFileText(const std::string& path);
bool WriteFileText(const std::string& path, const std::string& text);
// Files and folders below root, relative, "\"-separated, sorted; folders end in "\".
std::vector<std::string> Below(const std::string& root);

}  // namespace folder_launch
