// --encrypt: every file entry encrypted with the password from a file or
// typed at the terminal, which unzip -P and Python's zipfile then take; the
// password in the target code page's bytes; refusals of passwords the
// extractor's prompt could not give.
#include <filesystem>

#include "sfx_test.h"
#include "tree_fixture.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

const char PASSWORD[] = "correct horse";

class EncryptTest : public SfxTest {
 protected:
  void SetUp() override { WriteText(dir / "pw.txt", std::string(PASSWORD) + "\n"); }

  RunResult BuildEncrypted(const std::string& input, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--encrypt", "--password-file", "pw.txt"});
    return Build(options, input);
  }
};

TEST_F(EncryptTest, AFolderEncryptedExtractsWithThePassword) {
  WriteSampleTree(dir / "tree");
  RunResult r = BuildEncrypted("tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes out = ReadBytes(dir / "out.exe");
  EXPECT_EQ(ReadParams(out).flags, 0x900u);  // SFX_PASSWORD, SFX_CRC_FROM_SECTIONS
  for (const CentralRecord& c : ReadCentral(out).records) {
    LocalRecord l = ReadLocal(out, c.localOffset);
    bool folder = c.name.back() == '/';
    EXPECT_EQ(l.flags & 9, folder ? 0 : 1) << c.name;  // encrypted, no data descriptor
    EXPECT_EQ(c.flags & 9, folder ? 0 : 1) << c.name;
  }
  EXPECT_NE(Shell("unzip -q -P wrong out.exe -d w", dir.path()).exitCode, 0);
  RunResult unzip = Shell(std::string("LC_ALL=C.UTF-8 unzip -q -P '") + PASSWORD + "' out.exe -d x", dir.path());
  ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
  EXPECT_EQ(CompareTrees(dir / "tree", dir / "x", true), "");
}

TEST_F(EncryptTest, EncryptionHeadersAreRandomAndEndInTheCheckByte) {
  Make("mkdir tree && cp a.txt b.bin tree/");
  ASSERT_EQ(BuildEncrypted("tree").exitCode, 0);
  fs::rename(dir / "out.exe", dir / "second.exe");
  ASSERT_EQ(BuildEncrypted("tree").exitCode, 0);
  Bytes first = ReadBytes(dir / "out.exe"), second = ReadBytes(dir / "second.exe");
  CentralView a = ReadCentral(first), b = ReadCentral(second);
  ASSERT_EQ(a.records.size(), 2u);
  std::vector<Bytes> headers;
  for (auto [file, view] : {std::make_pair(&first, &a), std::make_pair(&second, &b)})
    for (const CentralRecord& r : view->records) {
      std::size_t at = ReadLocal(*file, r.localOffset).dataAt;
      headers.emplace_back(file->begin() + static_cast<std::ptrdiff_t>(at), file->begin() + static_cast<std::ptrdiff_t>(at + 12));
    }
  for (std::size_t i = 0; i < headers.size(); ++i)
    for (std::size_t j = i + 1; j < headers.size(); ++j) EXPECT_FALSE(headers[i] == headers[j]) << i << " " << j;
  // Python checks the twelfth decrypted byte against the CRC's high byte.
  Make("python3 -c \"import zipfile,sys; z=zipfile.ZipFile('out.exe'); "
       "sys.exit(0 if z.read('a.txt', pwd=b'" + std::string(PASSWORD) + "') == open('a.txt','rb').read() else 1)\"");
}

TEST_F(EncryptTest, ThePasswordIsUsedInTheCodePageBytes) {
  // "päss wörd" as a Windows editor saves it: byte order mark, CRLF.
  WriteText(dir / "pw.txt", "\xef\xbb\xbfp\xc3\xa4ss w\xc3\xb6rd\r\nsecond line\n");
  Make("mkdir tree && cp a.txt tree/");
  ASSERT_EQ(BuildEncrypted("tree").exitCode, 0);
  std::string read = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile('out.exe'); "
                     "z.read('a.txt', pwd='p\xc3\xa4ss w\xc3\xb6rd'.encode('";
  EXPECT_EQ(Shell(read + "cp1252'))\"", dir.path()).exitCode, 0);
  EXPECT_NE(Shell(read + "utf-8'))\"", dir.path()).exitCode, 0);
}

TEST_F(EncryptTest, AnArchiveEncryptedExtractsWithThePassword) {
  Make("zip -q -X -r in.zip a.txt b.bin sub && zip -q -fd streamed.zip a.txt");
  for (const char* input : {"in.zip", "streamed.zip"}) {
    SCOPED_TRACE(input);
    fs::remove(dir / "out.exe");
    RunResult r = BuildEncrypted(input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes out = ReadBytes(dir / "out.exe");
    EXPECT_EQ(ReadParams(out).flags & 0x100, 0x100u);
    for (const CentralRecord& c : ReadCentral(out).records)
      EXPECT_EQ(ReadLocal(out, c.localOffset).flags & 9, c.name.back() == '/' ? 0 : 1) << c.name;
    StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
    EXPECT_TRUE(walk.ok) << walk.problem;
    fs::remove_all(dir / "x");
    RunResult unzip = Shell(std::string("unzip -q -P '") + PASSWORD + "' out.exe -d x", dir.path());
    ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
    EXPECT_EQ(ReadText(dir / "x/a.txt"), ReadText(dir / "a.txt"));
  }
}

struct PasswordRefusal {
  const char* name;
  std::string fileText;
  std::string message;
};

void PrintTo(const PasswordRefusal& c, std::ostream* os) { *os << c.name; }

const PasswordRefusal PASSWORD_REFUSALS[] = {
    {"EmptyFile", "", "mksfx: the password is empty\n"},
    {"EmptyFirstLine", "\nsecond\n", "mksfx: the password is empty\n"},
    {"LongerThan254Bytes", std::string(255, 'p') + "\n",
     "mksfx: the password is 255 bytes long in code page 1252; the extractor's prompt takes at most 254\n"},
    {"LongerThan254BytesInTheCodePage", std::string(254, 'p') + "\xc3\xa9\n",
     "mksfx: the password is 255 bytes long in code page 1252; the extractor's prompt takes at most 254\n"},
    {"CharacterMissingFromTheCodePage", "\xce\xa9mega\n",
     "mksfx: the password cannot be written in code page 1252, which has no character U+03A9 (\xce\xa9)\n"},
    {"NotUtf8", "p\xe9\n", "mksfx: the password is not valid UTF-8\n"},
};

std::string PasswordCaseName(const ::testing::TestParamInfo<PasswordRefusal>& info) { return info.param.name; }

class PasswordRefusalTest : public EncryptTest, public ::testing::WithParamInterface<PasswordRefusal> {};

TEST_P(PasswordRefusalTest, RefusesThePasswordAndLeavesNoOutput) {
  Make("mkdir tree && cp a.txt tree/");
  WriteText(dir / "pw.txt", GetParam().fileText);
  RunResult r = BuildEncrypted("tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordRefusalTest, ::testing::ValuesIn(PASSWORD_REFUSALS), PasswordCaseName);

TEST_F(EncryptTest, TheLongestPasswordsAreTaken) {
  Make("mkdir tree && cp a.txt tree/");
  // 254 ASCII bytes; 254 acute accents, 508 bytes of UTF-8 but 254 in code page 1252.
  const std::pair<std::string, std::string> CASES[] = {{std::string(254, 'p'), "b'p' * 254"},
                                                       {"", "b'\\xe9' * 254"}};
  for (const auto& [ascii, pythonBytes] : CASES) {
    std::string password = ascii;
    if (password.empty())
      for (int i = 0; i < 254; ++i) password += "\xc3\xa9";
    WriteText(dir / "pw.txt", password);
    fs::remove(dir / "out.exe");
    RunResult r = BuildEncrypted("tree");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Make("python3 -c \"import zipfile,sys; z=zipfile.ZipFile('out.exe'); "
         "sys.exit(0 if z.read('a.txt', pwd=" + pythonBytes + ") == open('a.txt','rb').read() else 1)\"");
  }
}

TEST_F(EncryptTest, AnArchiveWithEncryptedEntriesIsRefused) {
  Make("zip -q -X -P other in.zip a.txt");
  RunResult r = BuildEncrypted("in.zip");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: in.zip: entry \"a.txt\": already encrypted; --encrypt takes archives whose entries are not\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

TEST_F(EncryptTest, AMissingPasswordFileIsNamed) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = Build({"--encrypt", "--password-file", "nothere.txt"}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: cannot read password file nothere.txt: No such file or directory\n");
}

TEST_F(EncryptTest, WithoutATerminalThePasswordMustComeFromAFile) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = Shell("setsid -w " + Quote(MksfxPath()) + " --stub stub.exe tree -o out.exe --encrypt", dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: no terminal to type the password at; give it with --password-file FILE\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// mksfx on a terminal of its own, with answers typed at its prompts.
RunResult OnTerminal(const std::string& dir, const std::vector<std::string>& answers, const std::string& args) {
  std::string command = Quote(PYTHON_PROGRAM) + " " + Quote(ON_TERMINAL_SCRIPT) + " transcript";
  for (const std::string& a : answers) command += " " + Quote(a);
  RunResult r = Shell(command + " -- " + Quote(MksfxPath()) + " " + args, dir);
  r.out = ReadText(dir + "/transcript");
  return r;
}

TEST_F(EncryptTest, ThePasswordIsTypedTwiceWithoutEcho) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = OnTerminal(dir.path(), {PASSWORD, PASSWORD}, "--stub stub.exe tree -o out.exe --encrypt -q");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "Password: \r\nPassword again: \r\n");
  EXPECT_EQ(Shell(std::string("unzip -p -P '") + PASSWORD + "' out.exe a.txt", dir.path()).out, ReadText(dir / "a.txt"));
}

TEST_F(EncryptTest, TwoDifferentPasswordsTypedAreRefused) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = OnTerminal(dir.path(), {PASSWORD, "something else"}, "--stub stub.exe tree -o out.exe --encrypt -q");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Password: \r\nPassword again: \r\nmksfx: the two passwords typed differ\r\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

}  // namespace

// An archive's encrypted entries are tested as far as their data goes without
// the password, and whole with --password-file (without --encrypt).
struct EncryptedTestCase {
  const char* name;
  std::string passwordFile;  // "": no --password-file
  bool damageCrc;            // a.txt's CRC changed where it is read: the central header and the data descriptor
  int exitCode;
  const char* message;       // whole stderr
};

void PrintTo(const EncryptedTestCase& c, std::ostream* os) { *os << c.name; }

const EncryptedTestCase ENCRYPTED_TEST_CASES[] = {
    {"WithoutThePasswordAWarning", "", false, 0,
     "mksfx: warning: in.zip: the data of 2 encrypted entries is not tested; give its password with --password-file "
     "FILE to test it\n"},
    {"WithThePasswordTestedWhole", std::string(PASSWORD) + "\n", false, 0, ""},
    {"AWrongPasswordIsRefused", "wrong horse\n", false, 1,
     "mksfx: in.zip: entry \"a.txt\": the password of --password-file does not open it\n"},
    {"AWrongCrcIsFoundWithThePassword", std::string(PASSWORD) + "\n", true, 1,
     "mksfx: in.zip: entry \"a.txt\": its data is damaged: its CRC-32 is 0xda371db2, not the 0xda371d4d its headers "
     "give\n"},
};

std::string EncryptedTestCaseName(const ::testing::TestParamInfo<EncryptedTestCase>& info) {
  return info.param.name;
}

class EncryptedEntryTest : public EncryptTest, public ::testing::WithParamInterface<EncryptedTestCase> {};

TEST_P(EncryptedEntryTest, TestsWhatThePasswordAllows) {
  const EncryptedTestCase& c = GetParam();
  Make("zip -q -X -P " + Quote(PASSWORD) + " in.zip a.txt b.bin");
  if (c.damageCrc) {
    Bytes zip = ReadBytes(dir / "in.zip");
    CentralRecord a = ReadCentral(zip).records[0];
    zip[a.at + 16] ^= 0xFF;
    zip[ReadLocal(zip, 0).dataAt + a.compressedSize + 4] ^= 0xFF;
    WriteBytes(dir / "in.zip", zip);
  }
  std::vector<std::string> options;
  if (!c.passwordFile.empty()) {
    WriteText(dir / "pw.txt", c.passwordFile);
    options = {"--password-file", "pw.txt"};
  }
  RunResult r = Build(options);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.err, c.message);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FileExists(dir / "out.exe"), c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, EncryptedEntryTest, ::testing::ValuesIn(ENCRYPTED_TEST_CASES),
                         EncryptedTestCaseName);

TEST_F(EncryptTest, APasswordFileWithoutEncryptTakesNoFolder) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = Build({"--password-file", "pw.txt"}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: --password-file without --encrypt tests the encrypted entries of a ZIP archive; tree is a "
                   "folder\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}
