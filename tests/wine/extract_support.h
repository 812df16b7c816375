// What the extraction tests share: self-extractors made from the fixture
// archives, runs of them with the status line recorded, and comparisons of
// the trees they leave with the expected ones.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver.h"

namespace extract {

// The time zone the tests run in (TZ=IST-5:30, set by CTest): UTC+5:30, no
// daylight saving. The fixtures hold local times of that zone.
constexpr LONG kTestZoneBias = -330;  // minutes, as GetTimeZoneInformation gives it
constexpr char kCaption[] = "Tolvar Self-Extractor";
constexpr int kStatusLine = 109;
constexpr int kFolderField = 106;
constexpr int kOverwriteBox = 102;

// Z:\ path of a file made by the extraction fixtures.
std::string Fixture(const std::string& relative);
// An empty folder under the build tree, or under C:\ when a short path is needed.
std::string ScratchFolder(const std::string& name);
std::string ShortFolder(const std::string& name);

// Builds a self-extractor from a ZIP archive with mksfx; fails the test and
// returns "" if mksfx refuses.
std::string BuildSelfExtractor(const std::string& zip, const std::string& exe,
                               const std::vector<std::string>& options = {});

// A self-extractor whose archive is the given bytes, whatever they hold: made
// from the carrier archive and then given the bytes in place of its archive.
// The end-record check at start-up is kept when the bytes end with an end
// record, and turned off otherwise.
std::string BuildCraftedSelfExtractor(const std::string& craftedZip, const std::string& exe,
                                      const std::vector<std::string>& options = {});

// The texts the program gave its windows, in order, as the spy library saw them.
struct StatusSpy {
  HANDLE mapping = nullptr;
  HHOOK hook = nullptr;
  StatusSpy() = default;
  StatusSpy(const StatusSpy&) = delete;
  StatusSpy& operator=(const StatusSpy&) = delete;
  ~StatusSpy();
  // Texts given to the window with this control id, oldest first.
  std::vector<std::string> TextsOf(int controlId) const;
};

// Starts the program suspended, hooks it with the spy, then lets it run.
bool StartWatched(driver::Process& process, StatusSpy& spy, const std::string& exe,
                  const std::string& arguments);

// An unattended run that fails: one box only, the error box with this text,
// the stop icon and OK, owned by the main dialog; after OK the status line
// reads "Unzip Aborted" and the program ends with exit code 2. whileShown
// runs while the box is still up, to look at what is on disk by then.
void ExpectOnlyErrorBox(driver::Process& process, const StatusSpy& spy, const std::string& exe,
                        const std::string& text, const std::function<void()>& whileShown = {});

// Names outside the ANSI code page: UTF-8 in the tests, UTF-16 for the system.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// A window's text in UTF-8, asked of the window itself: GetWindowText gives
// only the caption of another process's window.
std::string WideText(HWND window);
// Starts the program by its UTF-16 path: the driver's Start goes through the
// ANSI functions, which cannot name a program outside the code page.
bool StartWide(driver::Process& process, const std::wstring& exe, const std::string& arguments);

// "/AUTO "folder"": unattended into the folder.
std::string AutoSwitch(const std::string& folder);
// The main dialog's caption for a program file.
std::string DialogCaption(const std::string& exe);
std::string FileNameOf(const std::string& path);

// ---- Trees ----

// Every file and folder under root: its path relative to root ("\"
// between parts) to "file" or "folder".
std::map<std::string, std::string> ListTree(const std::string& root);
// Compares the tree under actual with the one under expected: the same files
// and folders, the same bytes, and the same last-write times for every file
// not named in untimed (relative paths with "\").
void ExpectSameTree(const std::string& expected, const std::string& actual,
                    const std::set<std::string>& untimed = {});
// Copies a file or folder of the expected tree into the target before a run.
void CopyInto(const std::string& from, const std::string& to);
bool Exists(const std::string& path);
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

}  // namespace extract
