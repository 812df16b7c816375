// Encrypted archives end to end: the password prompt, decryption of stored
// and deflated entries with and without data descriptors, traditional and
// AES (AE-1, AE-2, three strengths), and the per-entry checks that stop the
// run with a wrong or missing password or a failed authentication code. The
// archives are made at build time by Info-ZIP zip and 7-Zip, the expected
// trees by unzip and 7-Zip; mksfx.exe makes AES ones of a plain archive, and
// encrypts a folder's large file as it writes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "crypt_support.h"
#include "driver.h"

using namespace driver;
using namespace crypt_support;

namespace {

const std::string kCaption = "Tolvar Self-Extractor";
const std::string kPromptCaption = "Tolvar Self-Extractor - Password";
const std::string kPromptText =
    "This self-extracting Zip file is password protected.\n\nPlease type the &password:";
constexpr int kPromptTextId = 401;
constexpr int kPasswordId = 402;
constexpr int kFolderId = 106;
constexpr int kOverwriteId = 102;
constexpr int kStatusId = 109;

const std::vector<Button> kOkOnly = {{IDOK, "OK"}};
const std::vector<Button> kYesNoCancel = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};

template <typename Condition>
bool Eventually(Condition condition, DWORD timeoutMs = 10000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(kPollMs)) {
    if (condition()) return true;
  }
  return condition();
}

// One self-extractor per fixture archive and test program, made on first use.
const std::string& SelfExtractor(const std::string& zipName) {
  static std::map<std::string, std::string> made;
  auto found = made.find(zipName);
  if (found != made.end()) return found->second;
  const std::string folder = FreshFolder("crypt_sfx_" + zipName);
  return made[zipName] = MakeSelfExtractor(zipName, folder, zipName + ".exe");
}

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// A started self-extractor and its main dialog.
struct Sfx {
  Process process;
  HWND dialog = nullptr;
};

bool Launch(Sfx& run, const std::string& exe, const std::string& arguments = "",
            const StartOptions& options = {}) {
  if (exe.empty() || !Start(run.process, exe, arguments, options)) return false;
  run.dialog = WaitForWindow(run.process, kCaption + " - " + FileName(exe), "#32770");
  return run.dialog != nullptr;
}

void ChooseFolder(const Sfx& run, const std::string& folder, bool overwrite) {
  SetControlText(run.dialog, kFolderId, folder);
  const int wanted = overwrite ? BST_CHECKED : BST_UNCHECKED;
  if (CheckState(run.dialog, kOverwriteId) != wanted) PressButton(run.dialog, kOverwriteId);
  EXPECT_TRUE(Eventually([&] { return CheckState(run.dialog, kOverwriteId) == wanted; }));
}

HWND WaitForPrompt(const Sfx& run) { return WaitForWindow(run.process, kPromptCaption, "#32770"); }

// Unzip into the folder; the prompt that comes up, or none.
HWND UnzipToPrompt(const Sfx& run, const std::string& folder, bool overwrite = false) {
  ChooseFolder(run, folder, overwrite);
  PressButton(run.dialog, IDOK);
  return WaitForPrompt(run);
}

// What shows first after Unzip: the prompt or a message box.
HWND WaitForPromptOrBox(const Sfx& run, bool& isPrompt) {
  HWND found = nullptr;
  Eventually(
      [&] {
        for (HWND window : VisibleWindows(run.process)) {
          isPrompt = WindowText(window) == kPromptCaption;
          if (isPrompt || IsMessageBox(window)) found = window;
          if (found) return true;
        }
        return !IsRunning(run.process);
      },
      kWindowTimeoutMs);
  if (found == nullptr) ADD_FAILURE() << "neither the prompt nor a message box appeared";
  return found;
}

enum class Confirm { OkButton, EnterKey };

void TypePassword(HWND prompt, const std::string& text, Confirm confirm = Confirm::OkButton) {
  TypeText(Control(prompt, kPasswordId), text);
  if (confirm == Confirm::OkButton)
    PressButton(prompt, IDOK);
  else
    PostKey(Control(prompt, kPasswordId), VK_RETURN);
}

// Reads the next message box of the run and answers it.
MessageBoxInfo AnswerBox(const Sfx& run, int button) {
  HWND box = WaitForMessageBox(run.process);
  if (box == nullptr) return {};
  MessageBoxInfo info = ReadMessageBox(box);
  PressButton(box, button);
  WaitUntilGone(box);
  return info;
}

void ExpectBox(const MessageBoxInfo& box, const std::string& text, Icon icon,
               const std::vector<Button>& buttons) {
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.icon, icon);
  EXPECT_EQ(box.buttons, buttons);
}

std::string UnzippedText(size_t count) { return std::to_string(count) + " file(s) unzipped successfully"; }

void ExpectSuccessBox(const Sfx& run, size_t count) {
  ExpectBox(AnswerBox(run, IDOK), UnzippedText(count), Icon::None, kOkOnly);
}

// Idle: Unzip enabled again, nothing in the status line, the dialog still up.
void ExpectIdle(const Sfx& run) {
  EXPECT_TRUE(Eventually([&] { return IsControlEnabled(run.dialog, IDOK); })) << "Unzip stays disabled";
  EXPECT_EQ(ControlText(run.dialog, kStatusId), "");
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  EXPECT_TRUE(IsRunning(run.process));
}

// Close ends the program with the exit code of the last Unzip: 0 after a
// full unzip, 1 when there was none or its prompt was cancelled.
void CloseAndExpectExit(Sfx& run, DWORD exitCode) {
  PressButton(run.dialog, IDCANCEL);
  const ExitResult result = WaitForExit(run.process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, exitCode);
}

// A self-extractor whose status line is recorded from the start.
bool LaunchRecorded(Sfx& run, TextLog& status, const std::string& exe) {
  StartOptions options;
  options.env = status.Environment();
  return Launch(run, exe, "", options) && status.Hook(run.dialog);
}

std::string StatusLogPath(const std::string& name) {
  return FreshFolder("crypt_status") + "\\" + name + ".txt";
}

// Answers the error box of a failed run: the box, then "Unzip Aborted" as the
// last text of the status line, and the end of the program with exit code 2.
void ExpectAbortAfterError(Sfx& run, const TextLog& status, const std::string& text) {
  const MessageBoxInfo box = AnswerBox(run, IDOK);
  ExpectBox(box, text, Icon::Error, kOkOnly);
  EXPECT_EQ(box.owner, run.dialog);
  const ExitResult result = WaitForExit(run.process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitFailed);
  const std::vector<std::string> texts = status.Texts();
  ASSERT_FALSE(texts.empty()) << "no text reached the status line";
  EXPECT_EQ(texts.back(), "Unzip Aborted");
}

void ExpectTree(const std::string& folder, const Tree& expected) {
  EXPECT_EQ(CompareTrees(expected, ReadTree(folder)), "") << "in " << folder;
}

Tree Only(const Tree& tree, const std::vector<std::string>& names) {
  Tree part;
  for (const std::string& name : names) part[name] = tree.at(name);
  return part;
}

}  // namespace

// ---- The prompt ------------------------------------------------------------

TEST(PasswordPrompt, ShowsItsTextsAndControlsCentred) {
  const std::string out = FreshFolder("crypt_out_prompt");
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("stored")));
  EXPECT_TRUE(VisibleWindows(run.process) == std::vector<HWND>{run.dialog}) << "asked before Unzip";
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);

  EXPECT_EQ(Owner(prompt), run.dialog);
  EXPECT_EQ(ControlText(prompt, kPromptTextId), kPromptText);
  HWND edit = Control(prompt, kPasswordId);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(ClassName(edit), "Edit");
  EXPECT_NE(GetWindowLongA(edit, GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_EQ(ControlText(prompt, kPasswordId), "");
  EXPECT_EQ(FocusedWindow(prompt), edit);
  EXPECT_EQ(ControlText(prompt, IDOK), "OK");
  EXPECT_EQ(GetWindowLongA(Control(prompt, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(ControlText(prompt, IDCANCEL), "Cancel");

  const RECT rect = WindowRect(prompt);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);

  // While the prompt is open nothing is written and Unzip cannot be pressed.
  EXPECT_FALSE(IsControlEnabled(run.dialog, IDOK));
  ExpectTree(out, {});
  PressButton(prompt, IDCANCEL);
  WaitUntilGone(prompt);
  CloseAndExpectExit(run, kExitCancelled);
}

TEST(PasswordPrompt, OkWithEmptyFieldKeepsItOpen) {
  const std::string out = FreshFolder("crypt_out_empty");
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("stored")));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  PressButton(prompt, IDOK);
  // The first character arrives after the click has been handled: once the
  // field shows it, the prompt has outlived the empty OK.
  const std::string& password = FixturePasswords().right;
  TypeText(Control(prompt, kPasswordId), password.substr(0, 1));
  EXPECT_TRUE(Eventually([&] { return ControlText(prompt, kPasswordId) == password.substr(0, 1); }));
  EXPECT_TRUE(IsWindow(prompt) && IsWindowVisible(prompt));
  ExpectTree(out, {});

  TypePassword(prompt, password.substr(1));
  ExpectSuccessBox(run, FileCount(ReferenceTree("stored")));
  ExpectTree(out, ReferenceTree("stored"));
  CloseAndExpectExit(run, kExitDone);
}

TEST(PasswordPrompt, CancelEscapeAndCloseBoxReturnToIdle) {
  const std::string out = FreshFolder("crypt_out_cancel");
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("stored")));
  ChooseFolder(run, out, false);
  static const struct {
    const char* way;
    void (*dismiss)(HWND prompt);
  } kWays[] = {
      {"Cancel button", [](HWND prompt) { PressButton(prompt, IDCANCEL); }},
      {"Escape key", [](HWND prompt) { PostKey(Control(prompt, kPasswordId), VK_ESCAPE); }},
      {"close box", [](HWND prompt) { PostMessageA(prompt, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.way);
    PressButton(run.dialog, IDOK);
    HWND prompt = WaitForPrompt(run);
    ASSERT_NE(prompt, nullptr);
    TypeText(Control(prompt, kPasswordId), FixturePasswords().right);
    way.dismiss(prompt);
    EXPECT_TRUE(WaitUntilGone(prompt));
    ExpectIdle(run);
    EXPECT_TRUE(VisibleWindows(run.process) == std::vector<HWND>{run.dialog}) << "a box is open";
    ExpectTree(out, {});
  }
  CloseAndExpectExit(run, kExitCancelled);
}

TEST(PasswordPrompt, UnattendedRunAsksFirstAndCancelEndsTheCommand) {
  const std::string out = FreshFolder("crypt_out_auto");
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("stored"), "/AUTO \"" + out + "\""));
  HWND prompt = WaitForPrompt(run);
  ASSERT_NE(prompt, nullptr);
  ExpectTree(out, {});
  PressButton(prompt, IDCANCEL);
  EXPECT_TRUE(WaitUntilGone(prompt));
  ExpectIdle(run);
  ExpectTree(out, {});

  // Unzip by hand in the same run: the right password unzips and the
  // unattended run closes without a box.
  PressButton(run.dialog, IDOK);
  prompt = WaitForPrompt(run);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  ExitResult result;
  EXPECT_TRUE(DismissBoxesUntilExit(run.process, result).empty());
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitDone);
  ExpectTree(out, ReferenceTree("stored"));
}

// ---- The right password ----------------------------------------------------

struct RightCase {
  const char* zip;
  const char* what;
  bool typed300;  // type the 300-character text instead of the password
  Confirm confirm;
};

void PrintTo(const RightCase& c, std::ostream* out) { *out << c.zip << ".zip: " << c.what; }

class Decryption : public testing::TestWithParam<RightCase> {};

TEST_P(Decryption, RightPasswordUnzipsTheTreeUnzipMakes) {
  const RightCase& c = GetParam();
  const std::string out = FreshFolder(std::string("crypt_out_right_") + c.zip);
  const Tree expected = ReferenceTree(c.zip);
  ASSERT_FALSE(expected.empty());
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor(c.zip)));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, c.typed300 ? FixturePasswords().typed300 : FixturePasswords().right, c.confirm);
  ExpectSuccessBox(run, FileCount(expected));
  ExpectTree(out, expected);
  EXPECT_EQ(ControlText(run.dialog, kStatusId), UnzippedText(FileCount(expected)));
  CloseAndExpectExit(run, kExitDone);
}

INSTANTIATE_TEST_SUITE_P(
    , Decryption,
    testing::Values(
        RightCase{"stored", "zip -0 -P: stored entries with data descriptors", false, Confirm::OkButton},
        RightCase{"deflated", "zip -P: a piped entry and deflated ones, with descriptors", false,
                  Confirm::EnterKey},
        RightCase{"seven", "7-Zip ZipCrypto: stored and deflated, no descriptors", false,
                  Confirm::OkButton},
        RightCase{"mixed", "plain entries around encrypted ones", false, Confirm::OkButton},
        RightCase{"long", "300 characters typed, the first 254 are the password", true,
                  Confirm::OkButton},
        RightCase{"piped", "zip -r -P to a pipe: junk CRCs in the local headers, descriptors", false,
                  Confirm::OkButton},
        RightCase{"aes128", "7-Zip AES-128 (AE-2), deflated", false, Confirm::OkButton},
        RightCase{"aes192", "7-Zip AES-192 (AE-2), deflated", false, Confirm::OkButton},
        RightCase{"aes256", "7-Zip AES-256 (AE-2), deflated", false, Confirm::EnterKey},
        RightCase{"aes128_stored", "7-Zip AES-128 (AE-2), stored", false, Confirm::OkButton},
        RightCase{"aes192_stored", "7-Zip AES-192 (AE-2), stored", false, Confirm::OkButton},
        RightCase{"aes256_stored", "7-Zip AES-256 (AE-2), stored", false, Confirm::OkButton},
        RightCase{"ae1", "AES-256 as AE-1, with CRCs, deflated", false, Confirm::OkButton},
        RightCase{"ae1_stored", "AES-128 as AE-1, with CRCs, stored", false, Confirm::OkButton},
        RightCase{"mixed_aes", "AES, traditional and plain entries in one archive", false,
                  Confirm::OkButton}),
    [](const testing::TestParamInfo<RightCase>& info) { return std::string(info.param.zip); });

// ---- Wrong or missing password ----------------------------------------------

struct WrongCase {
  const char* zip;
  std::vector<std::string> before;  // entries unzipped before the first encrypted one
};

void PrintTo(const WrongCase& c, std::ostream* out) { *out << c.zip << ".zip"; }

class PasswordRefusal : public testing::TestWithParam<WrongCase> {};

TEST_P(PasswordRefusal, WrongPasswordStopsAtTheFirstEncryptedEntry) {
  const WrongCase& c = GetParam();
  const std::string out = FreshFolder(std::string("crypt_out_wrong_") + c.zip);
  TextLog status(StatusLogPath(std::string("wrong_") + c.zip), kStatusId);
  Sfx run;
  ASSERT_TRUE(LaunchRecorded(run, status, SelfExtractor(c.zip)));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().wrong);
  ExpectAbortAfterError(run, status, "Incorrect password specified");
  ExpectTree(out, Only(ReferenceTree(c.zip), c.before));
}

INSTANTIATE_TEST_SUITE_P(, PasswordRefusal,
                         testing::Values(WrongCase{"mixed", {"first.txt"}},     // time check byte
                                         WrongCase{"deflated", {}},             // piped entry first
                                         WrongCase{"seven", {}},                // CRC check byte
                                         WrongCase{"aes256", {}},               // AES verifier
                                         WrongCase{"ae1_stored", {}},
                                         WrongCase{"mixed_aes", {}}),           // AES entry first
                         [](const testing::TestParamInfo<WrongCase>& info) {
                           return std::string(info.param.zip);
                         });

TEST_F(PasswordRefusal, ArchiveNotMarkedEncryptedSaysNoPassword) {
  const std::string folder = FreshFolder("crypt_sfx_unmarked");
  const std::string exe = MakeSelfExtractor("mixed", folder, "unmarked.exe");
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(HasPasswordFlag(exe)) << "mksfx marks an archive with an encrypted entry";
  ClearPasswordFlag(exe);
  ASSERT_FALSE(HasPasswordFlag(exe));

  const std::string out = FreshFolder("crypt_out_unmarked");
  TextLog status(StatusLogPath("unmarked"), kStatusId);
  Sfx run;
  ASSERT_TRUE(LaunchRecorded(run, status, exe));
  ChooseFolder(run, out, false);
  PressButton(run.dialog, IDOK);
  bool isPrompt = false;
  WaitForPromptOrBox(run, isPrompt);
  EXPECT_FALSE(isPrompt) << "an archive not marked encrypted asked for a password";
  ExpectAbortAfterError(run, status, "No password specified");
  ExpectTree(out, Only(ReferenceTree("mixed"), {"first.txt"}));
}

// An encrypted entry whose compressed size cannot even hold the 12-byte
// encryption header is a short read of that header, whatever follows it in
// the file; nothing of the entry is written.
TEST_F(PasswordRefusal, EntryShorterThanItsHeaderIsAReadError) {
  const std::string folder = FreshFolder("crypt_sfx_short");
  const std::string exe = MakeSelfExtractor("mixed", folder, "short.exe");
  ASSERT_FALSE(exe.empty());
  SetFirstEncryptedSize(exe, 4);

  const std::string out = FreshFolder("crypt_out_short");
  TextLog status(StatusLogPath("short"), kStatusId);
  Sfx run;
  ASSERT_TRUE(LaunchRecorded(run, status, exe));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  ExpectAbortAfterError(run, status,
                        "Error reading " + exe + ".  Possible cause: bad disk or file transfer error. <14>");
  ExpectTree(out, Only(ReferenceTree("mixed"), {"first.txt"}));
}

TEST_F(PasswordRefusal, DeclinedEncryptedFilesNeedNoPassword) {
  const std::string out = FreshFolder("crypt_out_decline");
  const std::string oldBig = "big.txt as it was\n", oldReadme = "readme as it was\n";
  WriteFileText(out + "\\big.txt", oldBig);
  WriteFileText(out + "\\docs\\readme.txt", oldReadme);
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("mixed")));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().wrong);
  for (const char* name : {"big.txt", "docs\\readme.txt"}) {
    ExpectBox(AnswerBox(run, IDNO), "File " + out + "\\" + name + " already exists.  Overwrite file?",
              Icon::None, kYesNoCancel);
  }
  ExpectSuccessBox(run, 2);
  Tree expected = Only(ReferenceTree("mixed"), {"first.txt", "last.txt", "docs"});
  expected["big.txt"] = oldBig;
  expected["docs/readme.txt"] = oldReadme;
  ExpectTree(out, expected);
  CloseAndExpectExit(run, kExitDone);
}

// ---- A second Unzip in the same run -----------------------------------------

struct RepeatCase {
  const char* zip;
  bool asksAgain;  // the last local header read was encrypted
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.zip << ".zip"; }

class RepeatedUnzip : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedUnzip, AsksAgainOnlyWhenTheLastEntryWasEncrypted) {
  const RepeatCase& c = GetParam();
  const std::string out = FreshFolder(std::string("crypt_out_repeat_") + c.zip);
  const Tree expected = ReferenceTree(c.zip);
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor(c.zip)));
  HWND prompt = UnzipToPrompt(run, out, true);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  ExpectSuccessBox(run, FileCount(expected));
  ExpectTree(out, expected);

  // Everything again from an empty folder: the encrypted entries must be
  // decrypted anew, with the password kept from the first prompt or a new one.
  FreshFolder(std::string("crypt_out_repeat_") + c.zip);
  ASSERT_TRUE(Eventually([&] { return IsControlEnabled(run.dialog, IDOK); }));
  PressButton(run.dialog, IDOK);
  bool isPrompt = false;
  prompt = WaitForPromptOrBox(run, isPrompt);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(isPrompt, c.asksAgain);
  if (isPrompt) TypePassword(prompt, FixturePasswords().right);
  ExpectSuccessBox(run, FileCount(expected));
  ExpectTree(out, expected);
  CloseAndExpectExit(run, kExitDone);
}

INSTANTIATE_TEST_SUITE_P(, RepeatedUnzip,
                         testing::Values(RepeatCase{"mixed", false}, RepeatCase{"stored", true}),
                         [](const testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.zip);
                         });

// The password is a secret: a password replaced at the next prompt leaves no
// copy of its bytes behind in the program's heaps, stacks and data. It is a
// long one, so that a freed block, or a shorter one written over it, would
// still show it.
TEST_F(RepeatedUnzip, ReplacedPasswordLeavesNoCopyInMemory) {
  const std::string out = FreshFolder("crypt_out_secret");
  const Passwords& passwords = FixturePasswords();
  const std::string oldSlice = passwords.typed300.substr(100, 32);
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("long")));
  HWND prompt = UnzipToPrompt(run, out, true);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, passwords.typed300);
  ExpectSuccessBox(run, FileCount(ReferenceTree("long")));

  // The archive's last entry is encrypted, so the second Unzip asks again.
  ASSERT_TRUE(Eventually([&] { return IsControlEnabled(run.dialog, IDOK); }));
  PressButton(run.dialog, IDOK);
  prompt = WaitForPrompt(run);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, passwords.wrong);
  // While the error box is open the program holds the new password only.
  HWND box = WaitForMessageBox(run.process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ReadMessageBox(box).text, "Incorrect password specified");
  EXPECT_GE(CountInPrivateMemory(run.process.handle, passwords.wrong, true), 1u) << "the scan finds nothing";
  EXPECT_EQ(CountInPrivateMemory(run.process.handle, oldSlice, true), 0u);
  PressButton(box, IDOK);
  const ExitResult result = WaitForExit(run.process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitFailed);
}

// The keys and the decrypted encryption headers are secrets too: once an
// unzip has ended they are wiped. While the result box is open the program
// keeps the password (for a later Unzip), and neither the keys that the last
// encrypted entry left nor its decrypted header.
TEST_F(RepeatedUnzip, KeysAndHeaderAreWipedWhenTheUnzipEnds) {
  const std::string out = FreshFolder("crypt_out_keys");
  const std::string& exe = SelfExtractor("deflated");
  const DecryptionTraces traces = LastEncryptedEntryTraces(exe, FixturePasswords().right);
  ASSERT_EQ(traces.keys.size(), 12u);
  ASSERT_EQ(traces.header.size(), 12u);
  Sfx run;
  ASSERT_TRUE(Launch(run, exe));
  HWND prompt = UnzipToPrompt(run, out, true);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  HWND box = WaitForMessageBox(run.process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ReadMessageBox(box).text, UnzippedText(FileCount(ReferenceTree("deflated"))));
  EXPECT_GE(CountInPrivateMemory(run.process.handle, FixturePasswords().right, true), 1u)
      << "the scan finds nothing";
  EXPECT_EQ(CountInPrivateMemory(run.process.handle, traces.keys, true), 0u) << "the keys are still there";
  EXPECT_EQ(CountInPrivateMemory(run.process.handle, traces.header, true), 0u) << "a header is still there";
  PressButton(box, IDOK);
  WaitUntilGone(box);
  CloseAndExpectExit(run, kExitDone);
}

// ---- AES made by mksfx.exe ---------------------------------------------------

struct MksfxAesCase {
  const char* method;  // --encrypt-method
};

void PrintTo(const MksfxAesCase& c, std::ostream* out) { *out << c.method; }

class AesByMksfx : public testing::TestWithParam<MksfxAesCase> {};

// mksfx.exe encrypts a plain archive's stored and deflated entries with the
// system's CNG; the self-extractor unzips them to the bytes unzip made of the
// plain archive.
TEST_P(AesByMksfx, SelfExtractorUnzipsWhatMksfxEncrypted) {
  const std::string method = GetParam().method;
  const std::string folder = FreshFolder("crypt_sfx_mksfx_" + method);
  WriteFileText(folder + "\\pw.txt", FixturePasswords().right + "\n");
  const std::string exe = MakeSelfExtractor(
      "plain", folder, method + ".exe", "--encrypt --encrypt-method " + method + " --password-file \"" + folder + "\\pw.txt\"");
  ASSERT_FALSE(exe.empty());
  EXPECT_NE(FirstAesEntry(exe).size, 0u);
  const std::string out = FreshFolder("crypt_out_mksfx_" + method);
  const Tree expected = ReferenceTree("plain");
  Sfx run;
  ASSERT_TRUE(Launch(run, exe));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  ExpectSuccessBox(run, FileCount(expected));
  ExpectTree(out, expected);
  CloseAndExpectExit(run, kExitDone);
}

INSTANTIATE_TEST_SUITE_P(, AesByMksfx, testing::Values(MksfxAesCase{"aes128"}, MksfxAesCase{"aes192"},
                                                       MksfxAesCase{"aes256"}),
                         [](const testing::TestParamInfo<MksfxAesCase>& info) {
                           return std::string(info.param.method);
                         });

// ---- Large files encrypted as mksfx.exe writes them --------------------------

struct LargeCase {
  const char* method;  // --encrypt-method
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.method; }

class LargeByMksfx : public testing::TestWithParam<LargeCase> {};

// A file too large for mksfx.exe to read whole is deflated in pieces and
// encrypted as each is written: AES with its code after the data, the
// traditional encryption with the check byte from the file's time and a
// data descriptor after the data. The self-extractor unzips it to its bytes.
TEST_P(LargeByMksfx, SelfExtractorUnzipsAFileEncryptedAsItWasWritten) {
  const std::string method = GetParam().method;
  const std::string folder = FreshFolder("crypt_large_" + method);
  const std::string in = folder + "\\in";
  // 34 MB, above what is read whole: lines of text between runs of noise,
  // so that every piece deflates to something.
  std::string big;
  big.reserve(34000000);
  std::uint32_t noise = 12345;
  for (int block = 0; big.size() < 34000000; ++block) {
    for (int line = 0; line < 40; ++line)
      big += "block " + std::to_string(block) + ", line " + std::to_string(line) + " of the large file\r\n";
    for (int k = 0; k < 1024; ++k) big += static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
  }
  big.resize(34000000);
  WriteFileText(in + "\\big.bin", big);
  WriteFileText(in + "\\small.txt", "a small file beside it\r\n");
  WriteFileText(folder + "\\pw.txt", FixturePasswords().right + "\n");
  const std::string exe = MakeSelfExtractorFrom(
      in, folder, method + ".exe", "--encrypt --encrypt-method " + method + " --password-file \"" + folder + "\\pw.txt\"");
  ASSERT_FALSE(exe.empty());
  const std::string out = FreshFolder("crypt_large_out_" + method);
  Sfx run;
  ASSERT_TRUE(Launch(run, exe));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  ExpectSuccessBox(run, 2);
  EXPECT_EQ(CompareTrees(ReadTree(in), ReadTree(out)), "");
  CloseAndExpectExit(run, kExitDone);
}

INSTANTIATE_TEST_SUITE_P(, LargeByMksfx, testing::Values(LargeCase{"zipcrypto"}, LargeCase{"aes256"}),
                         [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.method); });

// ---- A damaged AES entry -----------------------------------------------------

enum class Damage { EncryptedByte, Verifier, Truncated, ShorterThanItsHeader };
// What the user is told: the code failed, the password is wrong, or the
// data ran out (a deflated stream that asks for more, code 2; no room for
// salt, verifier and code, 14).
enum class Told { CodeFailed, WrongPassword, ReadError14 };

struct DamageCase {
  const char* zip;
  const char* what;
  Damage damage;
  Told told;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.zip << ".zip: " << c.what; }

class AesDamage : public testing::TestWithParam<DamageCase> {};

// The archive's first entry is an AES one, big.txt. A change to its
// encrypted data, or an end cut off, fails the authentication code: its file
// is removed, never left under its name, and the damaged-data box names it.
// A deflated stream cut short runs out of data first, a read error, and its
// file, never vouched for, goes as well. A changed verifier refuses the
// password before anything is written.
TEST_P(AesDamage, DamagedEntryLeavesNoFileAndEndsTheRun) {
  const DamageCase& c = GetParam();
  const std::string name = std::string(c.zip) + "_" + std::to_string(static_cast<int>(c.damage));
  const std::string exe = MakeSelfExtractor(c.zip, FreshFolder("crypt_sfx_damage_" + name), name + ".exe");
  ASSERT_FALSE(exe.empty());
  const AesEntryPlace entry = FirstAesEntry(exe);
  ASSERT_GT(entry.size, entry.saltSize + 2 + 10 + 200);
  const size_t encrypted = entry.data + entry.saltSize + 2;
  switch (c.damage) {
    case Damage::EncryptedByte:
      FlipByte(exe, encrypted + (entry.size - entry.saltSize - 2 - 10) / 2);
      break;
    case Damage::Verifier:
      FlipByte(exe, encrypted - 1);
      break;
    case Damage::Truncated:
      SetFirstEncryptedSize(exe, entry.size - 100);
      break;
    case Damage::ShorterThanItsHeader:
      SetFirstEncryptedSize(exe, static_cast<std::uint32_t>(entry.saltSize + 2 + 9));
      break;
  }
  const std::string out = FreshFolder("crypt_out_damage_" + name);
  TextLog status(StatusLogPath("damage_" + name), kStatusId);
  Sfx run;
  ASSERT_TRUE(LaunchRecorded(run, status, exe));
  HWND prompt = UnzipToPrompt(run, out);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  const std::string readError = "Error reading " + exe + ".  Possible cause: bad disk or file transfer error. <";
  switch (c.told) {
    case Told::CodeFailed:
      ExpectAbortAfterError(run, status,
                            "ZIP damaged: file " + out + "\\big.txt fails its authentication code and was removed."
                            "  Possible cause: file transfer error.");
      break;
    case Told::WrongPassword:
      ExpectAbortAfterError(run, status, "Incorrect password specified");
      break;
    case Told::ReadError14:
      ExpectAbortAfterError(run, status, readError + "14>");
      break;
  }
  ExpectTree(out, {});
}

INSTANTIATE_TEST_SUITE_P(
    , AesDamage,
    testing::Values(
        DamageCase{"aes256_stored", "a changed byte of stored data", Damage::EncryptedByte, Told::CodeFailed},
        DamageCase{"aes128", "a changed byte of deflated data", Damage::EncryptedByte, Told::CodeFailed},
        DamageCase{"ae1", "a changed byte of AE-1 data", Damage::EncryptedByte, Told::CodeFailed},
        DamageCase{"aes192", "a changed password verifier", Damage::Verifier, Told::WrongPassword},
        DamageCase{"aes192_stored", "the last 100 bytes of stored data cut off", Damage::Truncated,
                   Told::CodeFailed},
        // The stream needs more than the entry's data holds: damaged data,
        // found by the code before the stream's own end.
        DamageCase{"aes256", "the last 100 bytes of a deflated stream cut off", Damage::Truncated,
                   Told::CodeFailed},
        DamageCase{"aes128_stored", "too short for salt, verifier and code", Damage::ShorterThanItsHeader,
                   Told::ReadError14}),
    [](const testing::TestParamInfo<DamageCase>& info) {
      return std::string(info.param.zip) + "_" + std::to_string(static_cast<int>(info.param.damage));
    });

// The AES key and the HMAC key of the last AES entry are secrets as well:
// while the result box is open the program keeps the password, and neither
// key. The two are derived side by side into one buffer, so that an AES key
// found nowhere shows that buffer wiped. The HMAC key is looked for in the
// program's own data, where its CNG object lies: Windows builds the HMAC in
// that object, which the stub wipes, but Wine's bcrypt keeps a copy of the
// key in a heap block of its own and frees it unwiped, out of any program's
// reach.
TEST_F(RepeatedUnzip, AesKeysAreWipedWhenTheUnzipEnds) {
  const std::string out = FreshFolder("crypt_out_aes_keys");
  const AesKeys& keys = FixtureAesKeys();
  ASSERT_EQ(keys.key.size(), 32u);
  ASSERT_EQ(keys.hmacKey.size(), 32u);
  Sfx run;
  ASSERT_TRUE(Launch(run, SelfExtractor("aes256")));
  HWND prompt = UnzipToPrompt(run, out, true);
  ASSERT_NE(prompt, nullptr);
  TypePassword(prompt, FixturePasswords().right);
  HWND box = WaitForMessageBox(run.process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ReadMessageBox(box).text, UnzippedText(FileCount(ReferenceTree("aes256"))));
  EXPECT_GE(CountInPrivateMemory(run.process.handle, FixturePasswords().right, true), 1u)
      << "the scan finds nothing";
  EXPECT_EQ(CountInPrivateMemory(run.process.handle, keys.key, true), 0u) << "the AES key is still there";
  EXPECT_EQ(CountInImageData(run.process.handle, keys.hmacKey), 0u) << "the HMAC key is still there";
  PressButton(box, IDOK);
  WaitUntilGone(box);
  CloseAndExpectExit(run, kExitDone);
}
