// What the start-up tests share: building a self-extractor from the sample
// archive with mksfx.exe, patching its bytes where a test damages it, and
// watching how the program under test starts and ends.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"
#include "zip/sfx_layout.h"

namespace startup_test {

inline constexpr char kCaption[] = "Tolvar Self-Extractor";
inline constexpr char kHeaderCorrupt[] =
    "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
inline constexpr char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   "
    "If you downloaded this file, try downloading again.";
inline constexpr char kIncomplete[] =
    "This is an incomplete self-extractor;\nplease re-create the file and try again.";
inline constexpr char kFolderTooLong[] = "The folder given after AUTO is longer than 260 characters.";
// Every self-extractor of these tests has this name; the dialog's title shows it.
inline constexpr char kSfxName[] = "sample.exe";
inline constexpr char kDialogTitle[] = "Tolvar Self-Extractor - sample.exe";

// Offsets inside the parameter block.
enum : std::size_t {
  kCrcField = offsetof(SfxParamsBlock, expectedCrc),
  kArchiveOffsetField = offsetof(SfxParamsBlock, archiveOffset),
  kConfigOffsetField = offsetof(SfxParamsBlock, configOffset),
  kEocdOffsetField = offsetof(SfxParamsBlock, eocdOffset),
  kTotalSizeField = offsetof(SfxParamsBlock, totalSize),
  kFlagsField = offsetof(SfxParamsBlock, flags),
  kCompleteMarkField = offsetof(SfxParamsBlock, completeMark),
  kEntryPointField = offsetof(SfxParamsBlock, expectedEntryPoint),
};
inline constexpr std::uint32_t kCrcFromSections = SFX_CRC_FROM_SECTIONS;

using Bytes = std::string;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// Replaces every "{dir}" in text by folder.
std::string WithFolder(std::string text, const std::string& folder);

// Runs mksfx.exe under Wine: the x86_64 stub and the sample archive with the
// options given, written to folder\sample.exe. Returns that path; a failed
// build is a fatal test failure and returns "".
std::string BuildSelfExtractor(const std::string& folder, const std::vector<std::string>& options);
// The same from another input: an archive or a folder (Windows paths).
std::string BuildSelfExtractorFrom(const std::string& input, const std::string& folder,
                                   const std::vector<std::string>& options);
// One argument of a Windows command line, quoted so that the C runtime of
// the program reads it back unchanged.
std::string QuoteArgument(const std::string& argument);

// ---- The file's layout ----------------------------------------------------

std::uint32_t GetU32(const Bytes& b, std::size_t at);
void PutU32(Bytes& b, std::size_t at, std::uint32_t value);
void PutU16(Bytes& b, std::size_t at, std::uint16_t value);

// Offset of the parameter block (found by its marker); npos if absent.
std::size_t ParamsAt(const Bytes& file);
std::uint32_t ReadParam(const Bytes& file, std::size_t field);
void WriteParam(Bytes& file, std::size_t field, std::uint32_t value);

std::size_t PeAt(const Bytes& file);               // "PE\0\0"
std::size_t OptionalChecksumAt(const Bytes& file);  // CheckSum of the optional header
std::size_t SectionTableAt(const Bytes& file);
std::size_t LastSectionAt(const Bytes& file);       // its section header
// A byte inside the raw data of the code section that is never executed
// (its padding, or its last byte when it has none).
std::size_t UnusedCodeByteAt(const Bytes& file);

std::uint32_t Crc32(const Bytes& bytes, std::size_t from, std::size_t to);
// Puts the CRC that a whole file of this layout carries into expectedCrc, so
// that a test can change other fields and still pass the CRC check.
void RestampCrc(Bytes& file);

// ---- Watching the program -------------------------------------------------

// Starts folder\sample.exe with the command-line tail.
bool StartSelfExtractor(driver::Process& process, const std::string& folder, const std::string& tail);

// Waits for the main dialog; null (and a failure) if it does not come or a
// message box comes first.
HWND WaitForMainDialog(const driver::Process& process);
// Waits for a message box as the program's first window; null (and a
// failure) when another window comes first.
HWND WaitForStartupBox(const driver::Process& process);

// The box as the user sees it: caption, whole text, icon, buttons, no owner.
::testing::AssertionResult IsStartupBox(const driver::MessageBoxInfo& box, const std::string& caption,
                                        const std::string& text, driver::Icon icon,
                                        const std::vector<driver::Button>& buttons);
// The only window the process shows.
::testing::AssertionResult IsOnlyWindow(const driver::Process& process, HWND window);

const std::vector<driver::Button>& OkButton();
const std::vector<driver::Button>& YesNoButtons();
const std::vector<driver::Button>& OkCancelButtons();

// Presses the button of the box and expects the program to end with the exit
// code without showing any other window.
void AnswerAndExpectQuietEnd(driver::Process& process, HWND box, int button, DWORD exitCode);
// The program ends by itself with the exit code, with no window appearing.
void ExpectQuietEnd(driver::Process& process, DWORD exitCode);
// Closes the main dialog, where nothing was unzipped, with Cancel and expects
// the exit code of a user who stopped.
void CloseDialogAndExpectEnd(driver::Process& process, HWND dialog);
// The program unzips and ends by itself with exit code 0, showing no box.
void ExpectEndWithoutBoxes(driver::Process& process);

// ---- Unzipped files -------------------------------------------------------

// Paths of the files below folder, relative, "\"-separated, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);
// folder holds exactly the sample archive's files with their contents.
void ExpectSampleUnzippedTo(const std::string& folder);

}  // namespace startup_test
