// The self-extractor checks its own file before anything else: the CRC of
// the stub and configuration block, the entry point in its PE header, the
// end record of the archive, and the completion mark. Each damaged file shows
// one ownerless error box and ends with exit code 2; files whose damage lies
// outside what is checked open the main dialog. "-info" is honoured only
// after the integrity checks.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver.h"
#include "packed_resources.h"
#include "startup_support.h"

using namespace driver;
using namespace startup_test;

namespace {

using Damage = std::function<void(Bytes&)>;

constexpr char kInfo[] = "Sample archive, version 1.0.  Two blanks before this.";
const std::vector<std::string> kWithInfo = {"--info", kInfo};
// The icon and version information, for which mksfx rebuilds the stub's
// resource section and moves the relocations after it.
const std::vector<std::string> kWithResources = {"--icon", FixturePath("startup/sample.ico"), "--version-info",
                                                 "FileVersion=1.2.3.4", "--version-info", "ProductName=Sample"};
const std::vector<std::string> kWithResourcesCrcFromStart = {
    "--icon", FixturePath("startup/sample.ico"), "--version-info", "FileVersion=1.2.3.4", "--crc-from-start"};

void Unchanged(Bytes&) {}

// A byte of the code section that never runs: the program must get as far as
// its check.
void ChangeUnusedCodeByte(Bytes& file) { file.at(UnusedCodeByteAt(file)) ^= 0x5A; }

// The first byte of the info text, the fifth string of the configuration block.
void ChangeConfigByte(Bytes& file) { file.at(ReadParam(file, kConfigOffsetField) + 4) ^= 0x01; }

// The last byte covered by the CRC is the terminator of the info text; the
// byte before it is the text's last character.
void ChangeLastConfigCharacter(Bytes& file) {
  file.at(ReadParam(file, kArchiveOffsetField) - 2) ^= 0x01;
}

// A byte inside the PNG picture among the icons, in the resource section.
void ChangeIconByte(Bytes& file) {
  const std::size_t at = file.find("\x89PNG\r\n");
  ASSERT_NE(at, std::string::npos);
  file.at(at + 100) ^= 0x01;
}

void ChangeSectionName(Bytes& file) { file.at(SectionTableAt(file) + 1) ^= 0x01; }

// "This program cannot be run in DOS mode" lies in the DOS stub, before the
// PE header.
void ChangeDosStubText(Bytes& file) {
  const std::size_t at = file.find("DOS mode");
  ASSERT_NE(at, std::string::npos);
  file[at] = 'd';
}

void ChangeOptionalChecksum(Bytes& file) {
  PutU32(file, OptionalChecksumAt(file), GetU32(file, OptionalChecksumAt(file)) + 0x1234);
}

void ChangeExpectedCrc(Bytes& file) { WriteParam(file, kCrcField, ReadParam(file, kCrcField) ^ 1); }

// The packed message table as the program holds it: the first byte of its
// stream changed so that the stream is damaged. With the CRC check off
// nothing else finds it.
Damage DamagePackedMessages(uint8_t firstByte, std::vector<uint8_t> after = {}) {
  return [=](Bytes& file) {
    const std::string packed(reinterpret_cast<const char*>(PackedMessages), PACKED_MESSAGES_SIZE);
    const std::size_t at = file.find(packed);
    ASSERT_NE(at, std::string::npos) << "the packed message table is not in the program";
    ASSERT_EQ(file.find(packed, at + 1), std::string::npos) << "the packed message table is there twice";
    file[at] = static_cast<char>(firstByte);
    for (std::size_t i = 0; i < after.size(); i++) file[at + 1 + i] = static_cast<char>(after[i]);
  };
}

// The entry point in the PE header and the one the parameter block expects
// differ by one. The parameter block's side is changed: with the header's
// side changed the loader would start the program one byte into its code.
void ExpectedEntryPointPlusOne(Bytes& file) {
  WriteParam(file, kEntryPointField, ReadParam(file, kEntryPointField) + 1);
}

void ExpectedEntryPointPlusOneRestamped(Bytes& file) {
  ExpectedEntryPointPlusOne(file);
  RestampCrc(file);
}

// A file cut short. The loader refuses an image whose last section runs past
// the end of the file, so the section's raw size is cut with it; the section
// table lies in the CRC range.
void CutAt(Bytes& file, std::size_t size) {
  file.resize(size);
  PutU32(file, LastSectionAt(file) + 16, static_cast<std::uint32_t>(size) - ReadParam(file, kConfigOffsetField));
  RestampCrc(file);
}

void CutAtEndRecord(Bytes& file) { CutAt(file, ReadParam(file, kEocdOffsetField)); }

void CutInsideEndSignature(Bytes& file) { CutAt(file, ReadParam(file, kEocdOffsetField) + 3); }

void ChangeEndSignature(Bytes& file) { file.at(ReadParam(file, kEocdOffsetField) + 3) ^= 0x01; }

void EocdOffsetPlusOneRestamped(Bytes& file) {
  WriteParam(file, kEocdOffsetField, ReadParam(file, kEocdOffsetField) + 1);
  RestampCrc(file);
}

// No end-record check: the damaged signature goes unnoticed at start-up.
void EocdOffsetZeroAndEndSignatureChanged(Bytes& file) {
  ChangeEndSignature(file);
  WriteParam(file, kEocdOffsetField, 0);
  RestampCrc(file);
}

// No CRC check: the change in the DOS stub goes unnoticed.
void ExpectedCrcZeroAndDosStubChanged(Bytes& file) {
  ChangeDosStubText(file);
  WriteParam(file, kCrcField, 0);
}

// Offsets are seeked to as signed numbers: one of 2 GiB or more must be
// refused before anything is read from it (a seek to 0xFFFFFFFF, which is
// -1, reports -1 as if it had succeeded). The archive offset is also where
// the CRC range ends, so the CRC check is off; so is the configuration
// block, whose length the offset would give.
void ArchiveOffsetWithoutCrcOrConfig(Bytes& file, std::uint32_t offset) {
  WriteParam(file, kArchiveOffsetField, offset);
  WriteParam(file, kConfigOffsetField, 0);
}

// The archive is taken to be just its end record, where the file stands
// after the CRC check: an end record at offset -1 would be read there.
void EndRecordAtMinusOneRestamped(Bytes& file) {
  WriteParam(file, kArchiveOffsetField, ReadParam(file, kEocdOffsetField));
  WriteParam(file, kConfigOffsetField, 0);
  WriteParam(file, kEocdOffsetField, 0xFFFFFFFF);
  RestampCrc(file);
}

// The configuration block's own checks, each with the CRC made right so that
// the check of the field is what refuses. The block is built with room for
// every rewrite below: its five strings fill 519 bytes.
const std::vector<std::string> kRoomyConfig = {"--caption", "xxx", "--info", std::string(511, 'i')};

// Writes the five strings over the block, zeros after them up to its end.
Damage ConfigStringsRestamped(std::vector<std::string> strings) {
  return [=](Bytes& file) {
    const std::size_t at = ReadParam(file, kConfigOffsetField);
    const std::size_t length = ReadParam(file, kArchiveOffsetField) - at;
    Bytes block;
    for (const std::string& text : strings) block += text + '\0';
    ASSERT_LE(block.size(), length) << "the rewritten block does not fit";
    block.resize(length, '\0');
    file.replace(at, length, block);
    RestampCrc(file);
  };
}

// The info text's terminator, the block's last byte, becomes a character.
void ConfigUnterminatedRestamped(Bytes& file) {
  file.at(ReadParam(file, kArchiveOffsetField) - 1) = 'x';
  RestampCrc(file);
}

Damage ConfigOffsetRestamped(std::int64_t fromArchive) {
  return [=](Bytes& file) {
    WriteParam(file, kConfigOffsetField,
               static_cast<std::uint32_t>(ReadParam(file, kArchiveOffsetField) + fromArchive));
    RestampCrc(file);
  };
}

void IncompleteRestamped(Bytes& file) {
  WriteParam(file, kCompleteMarkField, 0);
  RestampCrc(file);
}

// Builds the self-extractor in a folder of its own, damages it, and starts
// it with the tail.
bool StartDamaged(Process& process, const std::string& caseName,
                  const std::vector<std::string>& options, const Damage& damage,
                  const std::string& tail) {
  const std::string folder = FreshFolder("startup_integrity\\" + caseName);
  const std::string path = BuildSelfExtractor(folder, options);
  if (path.empty()) return false;
  Bytes file = ReadBytes(path);
  damage(file);
  WriteBytes(path, file);
  return !::testing::Test::HasFailure() && StartSelfExtractor(process, folder, tail);
}

// Cases are named, in test names and in messages, by their table row.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---- Damage that the checks find ------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::string> options;
  Damage damage;
  const char* text;
};

class IntegrityFailure : public ::testing::TestWithParam<FailureCase> {};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

TEST_P(IntegrityFailure, ShowsOneErrorBoxAndEnds) {
  const FailureCase& c = GetParam();
  Process sfx;
  ASSERT_TRUE(StartDamaged(sfx, c.name, c.options, c.damage, ""));
  HWND box = WaitForStartupBox(sfx);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsStartupBox(ReadMessageBox(box), kCaption, c.text, Icon::Error, OkButton()));
  EXPECT_TRUE(IsOnlyWindow(sfx, box));
  AnswerAndExpectQuietEnd(sfx, box, IDOK, kExitFailed);
}

const FailureCase kFailures[] = {
    {"CodeSectionPadding", {}, ChangeUnusedCodeByte, kHeaderCorrupt},
    {"CodeSectionPaddingCrcFromStart", {"--crc-from-start"}, ChangeUnusedCodeByte, kHeaderCorrupt},
    {"SectionTableByte", {}, ChangeSectionName, kHeaderCorrupt},
    {"DosStubByteCrcFromStart", {"--crc-from-start"}, ChangeDosStubText, kHeaderCorrupt},
    {"OptionalHeaderChecksumCrcFromStart", {"--crc-from-start"}, ChangeOptionalChecksum, kHeaderCorrupt},
    {"ConfigBlockByte", kWithInfo, ChangeConfigByte, kHeaderCorrupt},
    {"IconByte", kWithResources, ChangeIconByte, kHeaderCorrupt},
    {"IconByteCrcFromStart", kWithResourcesCrcFromStart, ChangeIconByte, kHeaderCorrupt},
    {"ConfigBlockLastCharacter", kWithInfo, ChangeLastConfigCharacter, kHeaderCorrupt},
    {"ExpectedCrcChanged", {}, ChangeExpectedCrc, kHeaderCorrupt},
    {"EntryPointDiffersCrcRestamped", {}, ExpectedEntryPointPlusOneRestamped, kDamaged},
    {"EntryPointDiffersCrcFromStartRestamped", {"--crc-from-start"}, ExpectedEntryPointPlusOneRestamped,
     kDamaged},
    {"EntryPointDiffersWithoutCrc", {"--no-crc"}, ExpectedEntryPointPlusOne, kDamaged},
    {"CutAtEndRecord", {}, CutAtEndRecord, kDamaged},
    {"CutInsideEndSignature", {}, CutInsideEndSignature, kDamaged},
    {"EndSignatureChanged", {}, ChangeEndSignature, kDamaged},
    {"EndRecordOffsetWrong", {}, EocdOffsetPlusOneRestamped, kDamaged},
    {"CompleteMarkZero", {}, IncompleteRestamped, kIncomplete},
    {"CompleteMarkZeroWithoutCrc", {"--no-crc"},
     [](Bytes& file) { WriteParam(file, kCompleteMarkField, 0); }, kIncomplete},
    {"ArchiveOffset2GiB", {"--no-crc"}, [](Bytes& file) { ArchiveOffsetWithoutCrcOrConfig(file, 0x80000000); },
     kHeaderCorrupt},
    {"ArchiveOffsetMinusOne", {"--no-crc"},
     [](Bytes& file) { ArchiveOffsetWithoutCrcOrConfig(file, 0xFFFFFFFF); }, kHeaderCorrupt},
    {"EndRecordOffsetMinusOneRestamped", {}, EndRecordAtMinusOneRestamped, kDamaged},
    {"ConfigFolderOf261Restamped", kRoomyConfig,
     ConfigStringsRestamped({std::string(261, 'f'), "", "", "xxx", ""}), kHeaderCorrupt},
    {"ConfigPromptOf514Restamped", kRoomyConfig,
     ConfigStringsRestamped({"", "", std::string(514, 'p'), "", ""}), kHeaderCorrupt},
    {"ConfigCaptionOf65Restamped", kRoomyConfig,
     ConfigStringsRestamped({"", "", "", std::string(65, 'c'), ""}), kHeaderCorrupt},
    {"ConfigInfoOf512Restamped", kRoomyConfig, ConfigStringsRestamped({"", "", "", "", std::string(512, 'i')}),
     kHeaderCorrupt},
    {"ConfigFourStringsRestamped", kRoomyConfig, ConfigUnterminatedRestamped, kHeaderCorrupt},
    {"ConfigAfterArchiveRestamped", kRoomyConfig, ConfigOffsetRestamped(1), kHeaderCorrupt},
    {"ConfigOver1256BytesRestamped", kRoomyConfig, ConfigOffsetRestamped(-1257), kHeaderCorrupt},
    // The packed message table damaged: a final block of type 3; a stored
    // block that claims 65535 bytes, more than the packed table holds.
    {"PackedMessagesBadBlockTypeWithoutCrc", {"--no-crc"}, DamagePackedMessages(0x07), kHeaderCorrupt},
    {"PackedMessagesCutShortWithoutCrc", {"--no-crc"}, DamagePackedMessages(0x01, {0xFF, 0xFF, 0x00, 0x00}),
     kHeaderCorrupt},
};
INSTANTIATE_TEST_SUITE_P(, IntegrityFailure, ::testing::ValuesIn(kFailures), CaseName<FailureCase>);

// ---- Files that pass ------------------------------------------------------

struct PassCase {
  const char* name;
  std::vector<std::string> options;
  Damage damage;
};

class IntegrityPass : public ::testing::TestWithParam<PassCase> {};
void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

TEST_P(IntegrityPass, OpensTheMainDialog) {
  const PassCase& c = GetParam();
  Process sfx;
  ASSERT_TRUE(StartDamaged(sfx, c.name, c.options, c.damage, ""));
  HWND dialog = WaitForMainDialog(sfx);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsOnlyWindow(sfx, dialog));
  EXPECT_EQ(Owner(dialog), nullptr);
  CloseDialogAndExpectEnd(sfx, dialog);
}

const PassCase kPasses[] = {
    {"Whole", {}, Unchanged},
    {"WholeCrcFromStart", {"--crc-from-start"}, Unchanged},
    {"WholeWithoutCrc", {"--no-crc"}, Unchanged},
    {"WholeWithIconAndVersion", kWithResources, Unchanged},
    {"WholeWithIconAndVersionCrcFromStart", kWithResourcesCrcFromStart, Unchanged},
    {"OptionalHeaderChecksumCrcFromSections", {}, ChangeOptionalChecksum},
    {"DosStubByteCrcFromSections", {}, ChangeDosStubText},
    {"ExpectedCrcZero", {"--crc-from-start"}, ExpectedCrcZeroAndDosStubChanged},
    {"EndRecordNotChecked", {}, EocdOffsetZeroAndEndSignatureChanged},
    // The configuration strings at their longest: 260, 64 and 511 characters.
    {"ConfigStringsAtTheirLimitsRestamped", kRoomyConfig,
     ConfigStringsRestamped({std::string(260, 'f'), "", "", std::string(64, 'c'), std::string(190, 'i')})},
    {"ConfigInfoAtItsLimit", kRoomyConfig, Unchanged},
    // The largest offset there is: nothing is read from it at start-up.
    {"ArchiveOffsetJustBelow2GiB", {"--no-crc"},
     [](Bytes& file) { ArchiveOffsetWithoutCrcOrConfig(file, 0x7FFFFFFF); }},
    {"ArchiveIsItsEndRecordRestamped", {},
     [](Bytes& file) {
       EndRecordAtMinusOneRestamped(file);
       WriteParam(file, kEocdOffsetField, ReadParam(file, kArchiveOffsetField));
       RestampCrc(file);
     }},
};
INSTANTIATE_TEST_SUITE_P(, IntegrityPass, ::testing::ValuesIn(kPasses), CaseName<PassCase>);

// ---- "-info" ----------------------------------------------------------------

struct InfoCase {
  const char* name;
  std::vector<std::string> options;
  Damage damage;
  const char* tail;
  enum { InfoBox, ErrorBox, Dialog } shows;
  const char* text;  // of the box
};

class InfoSwitch : public ::testing::TestWithParam<InfoCase> {};
void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

TEST_P(InfoSwitch, ShowsWhatTheFileAllows) {
  const InfoCase& c = GetParam();
  Process sfx;
  ASSERT_TRUE(StartDamaged(sfx, c.name, c.options, c.damage, c.tail));
  if (c.shows == InfoCase::Dialog) {
    HWND dialog = WaitForMainDialog(sfx);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsOnlyWindow(sfx, dialog));
    CloseDialogAndExpectEnd(sfx, dialog);
    return;
  }
  HWND box = WaitForStartupBox(sfx);
  ASSERT_NE(box, nullptr);
  const Icon icon = c.shows == InfoCase::InfoBox ? Icon::None : Icon::Error;
  EXPECT_TRUE(IsStartupBox(ReadMessageBox(box), kCaption, c.text, icon, OkButton()));
  EXPECT_TRUE(IsOnlyWindow(sfx, box));
  AnswerAndExpectQuietEnd(sfx, box, IDOK, c.shows == InfoCase::InfoBox ? kExitDone : kExitFailed);
}

const InfoCase kInfoCases[] = {
    {"Alone", kWithInfo, Unchanged, "-info", InfoCase::InfoBox, kInfo},
    {"InsideAWord", kWithInfo, Unchanged, "xyz-infoabc", InfoCase::InfoBox, kInfo},
    {"AfterAutoSwitch", kWithInfo, Unchanged, "/AUTO -info", InfoCase::InfoBox, kInfo},
    {"EmptyText", {}, Unchanged, "-info", InfoCase::InfoBox, ""},
    {"BeforeCompletionTest", kWithInfo, IncompleteRestamped, "-info", InfoCase::InfoBox, kInfo},
    {"UpperCaseIsNoSwitch", kWithInfo, Unchanged, "-INFO", InfoCase::Dialog, ""},
    {"ShortWordIsNoSwitch", kWithInfo, Unchanged, "-inf", InfoCase::Dialog, ""},
    {"AfterCrcCheck", kWithInfo, ChangeConfigByte, "-info", InfoCase::ErrorBox, kHeaderCorrupt},
    {"AfterEndRecordCheck", kWithInfo, ChangeEndSignature, "-info", InfoCase::ErrorBox, kDamaged},
    {"AfterEntryPointCheck", kWithInfo, ExpectedEntryPointPlusOneRestamped, "-info", InfoCase::ErrorBox,
     kDamaged},
};
INSTANTIATE_TEST_SUITE_P(, InfoSwitch, ::testing::ValuesIn(kInfoCases), CaseName<InfoCase>);

}  // namespace
