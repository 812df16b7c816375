// After its checks the self-extractor may show its start-up prompt, then
// reads the AUTO and NOAUTO switches from its command-line tail: unattended,
// it unzips at once into the folder given (or configured) and ends by itself;
// otherwise the main dialog waits for the user. A declined prompt ends the
// program with exit code 1, a refused switch with 2, an unattended unzip with 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "driver.h"
#include "startup_support.h"

using namespace driver;
using namespace startup_test;

namespace {

constexpr char kPrompt[] = "Unpack the sample files now?  They take 6 KB.";
constexpr char kCustomCaption[] = "Sample Setup";
constexpr std::uint32_t kCaptionFlag = 0x10;

// Cases are named, in test names and in messages, by their table row.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

std::vector<std::string> WithFolder(const std::vector<std::string>& options, const std::string& folder) {
  std::vector<std::string> result;
  for (const std::string& option : options) result.push_back(startup_test::WithFolder(option, folder));
  return result;
}

constexpr int kFolderField = 106;  // the "Unzip to" field of the main dialog

// Nothing happens behind an open window for a while: it stays the only
// window and the folder holds just the files it held before.
void ExpectIdleBehind(const Process& sfx, HWND window, const std::string& folder,
                      const std::vector<std::string>& files) {
  Sleep(1500);
  EXPECT_TRUE(IsOnlyWindow(sfx, window));
  EXPECT_EQ(FilesBelow(folder), files) << "in " << folder;
}

// ---- The start-up prompt ------------------------------------------------------

struct PromptCase {
  const char* name;
  std::vector<std::string> options;  // "{dir}" stands for the case's folder
  const char* caption;
  std::vector<Button> buttons;
  int answer;
  enum { Ends, OpensDialog, Unzips } then;
  std::uint32_t clearedFlags = 0;  // taken out of the built file's flags
};

class StartupPrompt : public ::testing::TestWithParam<PromptCase> {};
void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

TEST_P(StartupPrompt, AnswerDecidesTheRun) {
  const PromptCase& c = GetParam();
  const std::string folder = FreshFolder(std::string("startup_prompt\\") + c.name);
  const std::string target = folder + "\\target";
  const std::string path = BuildSelfExtractor(folder, WithFolder(c.options, folder));
  ASSERT_FALSE(path.empty());
  if (c.clearedFlags != 0) {
    Bytes file = ReadBytes(path);
    WriteParam(file, kFlagsField, ReadParam(file, kFlagsField) & ~c.clearedFlags);
    RestampCrc(file);
    WriteBytes(path, file);
  }
  Process sfx;
  ASSERT_TRUE(StartSelfExtractor(sfx, folder, ""));
  HWND box = WaitForStartupBox(sfx);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsStartupBox(ReadMessageBox(box), c.caption, kPrompt, Icon::None, c.buttons));
  ExpectIdleBehind(sfx, box, target, {});

  switch (c.then) {
    case PromptCase::Ends:
      AnswerAndExpectQuietEnd(sfx, box, c.answer, kExitCancelled);
      EXPECT_EQ(FilesBelow(target), std::vector<std::string>{});
      break;
    case PromptCase::OpensDialog: {
      PressButton(box, c.answer);
      WaitUntilGone(box);
      HWND dialog = WaitForMainDialog(sfx);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(IsOnlyWindow(sfx, dialog));
      CloseDialogAndExpectEnd(sfx, dialog);
      break;
    }
    case PromptCase::Unzips:
      PressButton(box, c.answer);
      WaitUntilGone(box);
      ExpectEndWithoutBoxes(sfx);
      ExpectSampleUnzippedTo(target);
      break;
  }
}

const std::vector<std::string> kPromptOnly = {"--prompt", kPrompt};
const std::vector<std::string> kYesNo = {"--prompt", kPrompt, "--prompt-ask"};
const std::vector<std::string> kOkCancel = {"--prompt", kPrompt, "--prompt-okcancel"};
const std::vector<std::string> kWithCaption = {"--prompt", kPrompt, "--caption", kCustomCaption};
const std::vector<std::string> kCaptionYesNo = {"--prompt", kPrompt, "--prompt-ask", "--caption",
                                                kCustomCaption};
const std::vector<std::string> kUnattended = {"--prompt", kPrompt, "--unattended", "--folder",
                                              "{dir}\\target"};
const std::vector<std::string> kUnattendedYesNo = {"--prompt", kPrompt, "--prompt-ask", "--unattended",
                                                   "--folder", "{dir}\\target"};

const PromptCase kPrompts[] = {
    {"OkOnly", kPromptOnly, kCaption, OkButton(), IDOK, PromptCase::OpensDialog},
    {"YesNoAnsweredNo", kYesNo, kCaption, YesNoButtons(), IDNO, PromptCase::Ends},
    {"YesNoAnsweredYes", kYesNo, kCaption, YesNoButtons(), IDYES, PromptCase::OpensDialog},
    {"OkCancelAnsweredCancel", kOkCancel, kCaption, OkCancelButtons(), IDCANCEL, PromptCase::Ends},
    {"OkCancelAnsweredOk", kOkCancel, kCaption, OkCancelButtons(), IDOK, PromptCase::OpensDialog},
    {"CustomCaption", kWithCaption, kCustomCaption, OkButton(), IDOK, PromptCase::OpensDialog},
    {"CustomCaptionYesNoAnsweredNo", kCaptionYesNo, kCustomCaption, YesNoButtons(), IDNO, PromptCase::Ends},
    // The caption text is in the configuration block, but its flag is off.
    {"CaptionFlagCleared", kWithCaption, kCaption, OkButton(), IDOK, PromptCase::OpensDialog, kCaptionFlag},
    {"UnattendedAnsweredOk", kUnattended, kCaption, OkButton(), IDOK, PromptCase::Unzips},
    {"UnattendedAnsweredNo", kUnattendedYesNo, kCaption, YesNoButtons(), IDNO, PromptCase::Ends},
    {"UnattendedAnsweredYes", kUnattendedYesNo, kCaption, YesNoButtons(), IDYES, PromptCase::Unzips},
};
INSTANTIATE_TEST_SUITE_P(, StartupPrompt, ::testing::ValuesIn(kPrompts), CaseName<PromptCase>);

// ---- AUTO and NOAUTO ----------------------------------------------------------

struct SwitchCase {
  const char* name;
  std::vector<std::string> options;  // "{dir}" stands for the case's folder
  std::string tail;
  enum { Unzips, DialogStays, Refused } then;
  const char* into;  // the folder below {dir} that receives the files
};

const std::vector<std::string> kConfigured = {"--folder", "{dir}\\configured"};
const std::vector<std::string> kConfiguredUnattended = {"--folder", "{dir}\\configured", "--unattended"};

// A folder of 261 characters, one more than the extractor takes.
std::string TooLongFolder(const std::string& folder) {
  const std::string start = folder + "\\long";
  return start + std::string(261 - start.size(), 'a');
}

class Switches : public ::testing::TestWithParam<SwitchCase> {};
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

TEST_P(Switches, DecideBetweenUnattendedAndDialog) {
  const SwitchCase& c = GetParam();
  const std::string folder = FreshFolder(std::string("startup_switches\\") + c.name);
  const std::string tail = startup_test::WithFolder(
      c.then == SwitchCase::Refused ? "/AUTO " + TooLongFolder(folder) : c.tail, folder);
  ASSERT_FALSE(BuildSelfExtractor(folder, WithFolder(c.options, folder)).empty());
  Process sfx;
  ASSERT_TRUE(StartSelfExtractor(sfx, folder, tail));

  switch (c.then) {
    case SwitchCase::Unzips:
      ExpectEndWithoutBoxes(sfx);
      ExpectSampleUnzippedTo(folder + "\\" + c.into);
      break;
    case SwitchCase::DialogStays: {
      HWND dialog = WaitForMainDialog(sfx);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(ControlText(dialog, kFolderField), folder + "\\configured");
      ExpectIdleBehind(sfx, dialog, folder, {kSfxName});
      CloseDialogAndExpectEnd(sfx, dialog);
      break;
    }
    case SwitchCase::Refused: {
      HWND box = WaitForStartupBox(sfx);
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(IsStartupBox(ReadMessageBox(box), kCaption, kFolderTooLong, Icon::Error, OkButton()));
      EXPECT_TRUE(IsOnlyWindow(sfx, box));
      AnswerAndExpectQuietEnd(sfx, box, IDOK, kExitFailed);
      break;
    }
  }
  // Only the program itself lies in the case's folder besides what was unzipped.
  for (const std::string& file : FilesBelow(folder)) {
    const bool unzipped = c.then == SwitchCase::Unzips && file.rfind(std::string(c.into) + "\\", 0) == 0;
    EXPECT_TRUE(unzipped || file == kSfxName) << "unexpected file " << file;
  }
}

const SwitchCase kSwitchCases[] = {
    {"AutoQuotedFolderWithBlank", kConfigured, "/AUTO \"{dir}\\Target Dir\"", SwitchCase::Unzips, "Target Dir"},
    {"AutoUnquotedFolderWithBlank", kConfigured, "-auto {dir}\\Target Dir", SwitchCase::Unzips, "Target Dir"},
    {"AutoAloneTakesConfiguredFolder", kConfigured, "/auto", SwitchCase::Unzips, "configured"},
    {"AutoUnclosedQuote", kConfigured, "/AUTO \"{dir}\\x", SwitchCase::Unzips, "x"},
    {"AutoOverridesUnattendedFolder", kConfiguredUnattended, "/AUTO {dir}\\other", SwitchCase::Unzips, "other"},
    {"UnattendedWithoutSwitch", kConfiguredUnattended, "", SwitchCase::Unzips, "configured"},
    {"NoAutoKeepsDialogOpen", kConfiguredUnattended, "/NOAUTO", SwitchCase::DialogStays, ""},
    {"NoAutoLowerCase", kConfiguredUnattended, "-noauto", SwitchCase::DialogStays, ""},
    {"NoSwitch", kConfigured, "", SwitchCase::DialogStays, ""},
    {"AutTooShort", kConfigured, "/AUT", SwitchCase::DialogStays, ""},
    {"OnlyFirstSwitchCharacterCounts", kConfigured, "C:\\a-b /AUTO", SwitchCase::DialogStays, ""},
    {"AutoFolderTooLong", kConfigured, "", SwitchCase::Refused, ""},
};
INSTANTIATE_TEST_SUITE_P(, Switches, ::testing::ValuesIn(kSwitchCases), CaseName<SwitchCase>);

}  // namespace
