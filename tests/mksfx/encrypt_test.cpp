// --encrypt: every file entry encrypted with the password from a file or
// typed at the terminal: AES (AE-2) by default, which 7-Zip then takes, and
// the traditional encryption with --encrypt-method zipcrypto, which unzip -P
// and Python's zipfile then take; the password in the target code page's
// bytes; refusals of passwords the extractor's prompt could not give.
#include <algorithm>
#include <filesystem>

#include "sfx_test.h"
#include "tree_fixture.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

const char PASSWORD[] = "correct horse";

class EncryptTest : public SfxTest {
 protected:
  // Every test starts with pw.txt holding the password and a newline, so a password file ends in a
  // newline as editors write it; tests that need other bytes overwrite pw.txt before building.
  void SetUp() override { WriteText(dir / "pw.txt", std::string(PASSWORD) + "\n"); }

  // The traditional encryption, which unzip and Python read.
  RunResult BuildEncrypted(const std::string& input, std::vector<std::string> options = {}) {
    // The options are appended after any the caller gives, so a case's own flags such as -0 come
    // first on the command line.
    options.insert(options.end(), {"--encrypt", "--encrypt-method", "zipcrypto", "--password-file", "pw.txt"});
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
    // Folder records are told apart by a name ending in '/'; they carry no data, so they get
    // neither the encrypted bit nor a descriptor.
    bool folder = c.name.back() == '/';
    EXPECT_EQ(l.flags & 9, folder ? 0 : 1) << c.name;  // encrypted, no data descriptor
    EXPECT_EQ(c.flags & 9, folder ? 0 : 1) << c.name;
  }
  // A wrong password must make unzip fail; only a nonzero exit is checked, not the message.
  EXPECT_NE(Shell("unzip -q -P wrong out.exe -d w", dir.path()).exitCode, 0);
  RunResult unzip = Shell(std::string("LC_ALL=C.UTF-8 unzip -q -P '") + PASSWORD + "' out.exe -d x", dir.path());
  ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
  EXPECT_EQ(CompareTrees(dir / "tree", dir / "x", true), "");
}

TEST_F(EncryptTest, EncryptionHeadersAreRandomAndEndInTheCheckByte) {
  // The tree holds only two files, so two records are expected below, with no record for a folder.
  Make("mkdir tree && cp a.txt b.bin tree/");
  ASSERT_EQ(BuildEncrypted("tree").exitCode, 0);
  // Renaming keeps the first build, so the second build can write out.exe afresh; the two files
  // then hold headers from two separate runs.
  fs::rename(dir / "out.exe", dir / "second.exe");
  ASSERT_EQ(BuildEncrypted("tree").exitCode, 0);
  Bytes first = ReadBytes(dir / "out.exe"), second = ReadBytes(dir / "second.exe");
  CentralView a = ReadCentral(first), b = ReadCentral(second);
  ASSERT_EQ(a.records.size(), 2u);
  std::vector<Bytes> headers;
  // The first 12 data bytes of each file entry are the traditional encryption header, read from
  // both builds: two files times two builds gives four headers.
  for (auto [file, view] : {std::make_pair(&first, &a), std::make_pair(&second, &b)})
    for (const CentralRecord& r : view->records) {
      std::size_t at = ReadLocal(*file, r.localOffset).dataAt;
      headers.emplace_back(file->begin() + static_cast<std::ptrdiff_t>(at), file->begin() + static_cast<std::ptrdiff_t>(at + 12));
    }
  // All six pairs of the four headers must differ, so the header bytes are new for every entry and
  // every build, not derived from the file or the password alone.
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
  // Python's zipfile raises on a wrong password, which makes the interpreter exit nonzero; only
  // the cp1252 encoding of ä and ö must open a.txt, and the UTF-8 bytes must not.
  EXPECT_EQ(Shell(read + "cp1252'))\"", dir.path()).exitCode, 0);
  EXPECT_NE(Shell(read + "utf-8'))\"", dir.path()).exitCode, 0);
}

TEST_F(EncryptTest, AnArchiveEncryptedExtractsWithThePassword) {
  // Two inputs are made: in.zip holds a.txt, b.bin and the sub folder, and streamed.zip holds
  // a.txt alone.
  Make("zip -q -X -r in.zip a.txt b.bin sub && zip -q -fd streamed.zip a.txt");
  for (const char* input : {"in.zip", "streamed.zip"}) {
    SCOPED_TRACE(input);
    fs::remove(dir / "out.exe");
    RunResult r = BuildEncrypted(input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes out = ReadBytes(dir / "out.exe");
    // Only bit 0x100 is checked here, leaving the other parameter flags free for an archive input.
    EXPECT_EQ(ReadParams(out).flags & 0x100, 0x100u);
    for (const CentralRecord& c : ReadCentral(out).records)
      EXPECT_EQ(ReadLocal(out, c.localOffset).flags & 9, c.name.back() == '/' ? 0 : 1) << c.name;
    // The archive is walked from the offset the parameters record, and the walk must report no
    // problem.
    StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
    EXPECT_TRUE(walk.ok) << walk.problem;
    fs::remove_all(dir / "x");
    RunResult unzip = Shell(std::string("unzip -q -P '") + PASSWORD + "' out.exe -d x", dir.path());
    ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
    // Only a.txt is compared, since it is the one file both inputs hold.
    EXPECT_EQ(ReadText(dir / "x/a.txt"), ReadText(dir / "a.txt"));
  }
}

// Entries of several blocks, encrypted on their way from the archive: each
// keeps its input's data and CRC, its sizes grown by what encryption adds;
// the traditional header is checked against the CRC, with no descriptor.
TEST_F(EncryptTest, AnArchiveEntryOfManyBlocksIsEncryptedOnItsWay) {
  // r.bin is 3000000 random bytes and s.txt is the numbers 1 to 400000, one per line (2688895
  // bytes), both large enough to span several blocks; in.zip lists r.bin, s.txt and a.txt in that
  // order.
  Make("head -c 3000000 /dev/urandom > r.bin && seq 1 400000 > s.txt && zip -q -X in.zip r.bin s.txt a.txt");
  Bytes in = ReadBytes(dir / "in.zip");
  std::vector<CentralRecord> inputs = ReadCentral(in).records;
  ASSERT_EQ(inputs.size(), 3u);
  // The overhead is what each method adds to an entry's size: for AES-256 a 16-byte salt, a 2-byte
  // verifier and a 10-byte code, 28 in all; for the traditional method, its 12-byte header.
  const struct {
    const char* method;
    std::uint32_t overhead;
    const char* test;     // the peer's commands, the password after them
    const char* extract;  // into x
  } METHODS[] = {{"aes256", 28, "7z t -tzip -p", "7z x -tzip -ox -p"},
                 {"zipcrypto", 12, "unzip -tq -P ", "unzip -q -d x -P "}};
  for (const auto& m : METHODS) {
    SCOPED_TRACE(m.method);
    fs::remove(dir / "out.exe");
    RunResult r = Build({"--encrypt", "--encrypt-method", m.method, "--password-file", "pw.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes out = ReadBytes(dir / "out.exe");
    std::vector<CentralRecord> records = ReadCentral(out).records;
    // Records are matched to in.zip's by position, so the output must keep the input's order and
    // count.
    ASSERT_EQ(records.size(), inputs.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(records[i].name);
      LocalRecord l = ReadLocal(out, records[i].localOffset);
      // Equal to 1 means the encrypted bit is set and bit 3 is clear: no data descriptor follows
      // the data, even though the data was encrypted as it was copied.
      EXPECT_EQ(l.flags & 9, 1);
      EXPECT_EQ(l.compressedSize, inputs[i].compressedSize + m.overhead);
      EXPECT_EQ(records[i].compressedSize, l.compressedSize);
      // AE-2 entries carry a CRC of 0, so the AES run expects 0, while the traditional run keeps
      // the input's CRC.
      EXPECT_EQ(l.crc, std::string(m.method) == "zipcrypto" ? inputs[i].crc : 0u);
    }
    StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
    EXPECT_TRUE(walk.ok) << walk.problem;
    RunResult test = RunMksfx({"--test", "out.exe", "--password-file", "pw.txt"}, dir.path());
    EXPECT_EQ(test.out, "No errors detected in out.exe (3 entries tested)\n") << test.err;
    // The password is appended in single quotes right after the peer's flag: "7z t -tzip
    // -p'correct horse'" reaches 7-Zip as the single word -pcorrect horse, and unzip's "-P " takes
    // it as a separate word.
    RunResult peer = Shell(std::string(m.test) + "'" + PASSWORD + "' out.exe", dir.path());
    EXPECT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    fs::remove_all(dir / "x");
    // Both files are extracted into x, and each must match its original byte for byte; a.txt is
    // not compared.
    RunResult x = Shell(std::string(m.extract) + "'" + PASSWORD + "' out.exe && cmp r.bin x/r.bin && cmp s.txt x/s.txt",
                        dir.path());
    EXPECT_EQ(x.exitCode, 0) << x.out << x.err;
  }
}

struct PasswordRefusal {
  const char* name;
  // fileText is written to pw.txt as it is, so a case can have no newline or an empty first line.
  std::string fileText;
  std::string message;
};

// Makes GoogleTest print a failing case by its name rather than by the bytes of its fields.
void PrintTo(const PasswordRefusal& c, std::ostream* os) { *os << c.name; }

// Lengths are counted after conversion to code page 1252: 254 'p's plus é are 256 bytes of UTF-8
// but 255 in the code page, so that case is refused like 255 ASCII bytes. A lone 0xE9 byte is not
// valid UTF-8, and Ω (U+03A9) has no code page 1252 byte.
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

// A refusal must exit 1, write exactly the case's message to stderr and nothing to stdout, and
// leave no out.exe behind.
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
    // No trailing newline here, so the whole file is the password.
    WriteText(dir / "pw.txt", password);
    fs::remove(dir / "out.exe");
    RunResult r = BuildEncrypted("tree");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // zipfile raises on a wrong password, so exit 0 means the code page bytes named by pythonBytes
    // opened a.txt with its content intact.
    Make("python3 -c \"import zipfile,sys; z=zipfile.ZipFile('out.exe'); "
         "sys.exit(0 if z.read('a.txt', pwd=" + pythonBytes + ") == open('a.txt','rb').read() else 1)\"");
  }
}

TEST_F(EncryptTest, AnArchiveWithEncryptedEntriesIsRefused) {
  // zip -P encrypts a.txt with a password of its own, so the input already holds an encrypted
  // entry.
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
  // The file name and the operating system's reason both appear in the message.
  EXPECT_EQ(r.err, "mksfx: cannot read password file nothere.txt: No such file or directory\n");
}

TEST_F(EncryptTest, WithoutATerminalThePasswordMustComeFromAFile) {
  Make("mkdir tree && cp a.txt tree/");
  // setsid -w runs mksfx in a new session with no controlling terminal and waits for its exit
  // status, so mksfx has nowhere to prompt.
  RunResult r = Shell("setsid -w " + Quote(MksfxPath()) + " --stub stub.exe tree -o out.exe --encrypt", dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: no terminal to type the password at; give it with --password-file FILE\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// mksfx on a terminal of its own, with answers typed at its prompts.
RunResult OnTerminal(const std::string& dir, const std::vector<std::string>& answers, const std::string& args) {
  // The helper script is given the transcript file name, then each typed answer, then "--" and the
  // mksfx command line.
  std::string command = Quote(PYTHON_PROGRAM) + " " + Quote(ON_TERMINAL_SCRIPT) + " transcript";
  for (const std::string& a : answers) command += " " + Quote(a);
  RunResult r = Shell(command + " -- " + Quote(MksfxPath()) + " " + args, dir);
  // stdout is replaced by the transcript, so tests check what appeared on the terminal rather than
  // the pipe output.
  r.out = ReadText(dir + "/transcript");
  return r;
}

TEST_F(EncryptTest, ThePasswordIsTypedTwiceWithoutEcho) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = OnTerminal(dir.path(), {PASSWORD, PASSWORD},
                           "--stub stub.exe tree -o out.exe --encrypt --encrypt-method zipcrypto -q");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Each prompt is followed only by "\r\n" and never by the typed password, so nothing was echoed.
  EXPECT_EQ(r.out, "Password: \r\nPassword again: \r\n");
  EXPECT_EQ(Shell(std::string("unzip -p -P '") + PASSWORD + "' out.exe a.txt", dir.path()).out, ReadText(dir / "a.txt"));
}

TEST_F(EncryptTest, TwoDifferentPasswordsTypedAreRefused) {
  Make("mkdir tree && cp a.txt tree/");
  // The answers differ, so mksfx must stop after the second prompt; no method is given, so the
  // default method is the one refused.
  RunResult r = OnTerminal(dir.path(), {PASSWORD, "something else"}, "--stub stub.exe tree -o out.exe --encrypt -q");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Password: \r\nPassword again: \r\nmksfx: the two passwords typed differ\r\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// ---- AES ----------------------------------------------------------------------

struct AesCase {
  const char* name;
  std::vector<std::string> options;  // beside --encrypt
  unsigned strength;                 // in the AES field: 1, 2, 3
  const char* listed;                // the mark --list gives
};

void PrintTo(const AesCase& c, std::ostream* os) { *os << c.name; }

// Default has no options and must match aes256's strength 3; Aes128 uses the
// --encrypt-method=aes128 spelling, so the joined form is tested as well as the separate word.
const AesCase AES_CASES[] = {
    {"Default", {}, 3, "(AES-256)"},
    {"Aes256", {"--encrypt-method", "aes256"}, 3, "(AES-256)"},
    {"Aes192", {"--encrypt-method", "aes192"}, 2, "(AES-192)"},
    {"Aes128", {"--encrypt-method=aes128"}, 1, "(AES-128)"},
};

class AesEncryptTest : public EncryptTest, public ::testing::WithParamInterface<AesCase> {
 protected:
  RunResult BuildAes(const std::string& input) {
    std::vector<std::string> options = GetParam().options;
    options.insert(options.end(), {"--encrypt", "--password-file", "pw.txt"});
    return Build(options, input);
  }

  // Every file entry is AE-2 of the strength: method 99, encrypted, CRC 0,
  // the real method in both headers' AES field; folders stay as they are.
  void ExpectAesEntries(const Bytes& out) {
    for (const CentralRecord& c : ReadCentral(out).records) {
      LocalRecord l = ReadLocal(out, c.localOffset);
      bool folder = c.name.back() == '/';
      EXPECT_EQ(l.flags & 9, folder ? 0 : 1) << c.name;
      if (folder) continue;
      EXPECT_EQ(c.method, 99) << c.name;
      EXPECT_EQ(c.crc, 0u) << c.name;
      // The AES field is checked in both the central and the local header, and each must agree.
      const std::string* extras[] = {&c.extra, &l.extra};
      for (const std::string* extra : extras) {
        std::size_t at = FindField(*extra, 0x9901);
        // An ASSERT failure returns from ExpectAesEntries, so the remaining records are not
        // checked after a missing or wrongly sized field.
        ASSERT_NE(at, std::string::npos) << c.name;
        // Seven data bytes: version (2), vendor "AE" (2), strength (1) and the real method (2),
        // read at offsets 4, 6, 8 and 9 after the 4-byte field header.
        ASSERT_EQ(U16(*extra, at + 2), 7);
        EXPECT_EQ(U16(*extra, at + 4), 2) << c.name;  // AE-2
        EXPECT_EQ((*extra)[at + 6], 'A');
        EXPECT_EQ((*extra)[at + 7], 'E');
        EXPECT_EQ(static_cast<unsigned char>((*extra)[at + 8]), GetParam().strength);
        std::uint16_t real = U16(*extra, at + 9);
        // The real method is 0 for a stored entry and 8 for a deflated one.
        EXPECT_TRUE(real == 0 || real == 8) << c.name << ": " << real;
      }
    }
  }

  static std::uint16_t U16(const std::string& b, std::size_t at) {
    // Little-endian: bytes 0x01, 0x99 read as 0x9901.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
  }
  static std::size_t FindField(const std::string& extra, std::uint16_t id) {
    // Extra fields are a 2-byte ID, a 2-byte size, then that many bytes; a field of size 5 at 0
    // puts the next at 9. The loop stops when fewer than 4 bytes remain for a header.
    for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + U16(extra, at + 2))
      if (U16(extra, at) == id) return at;
    return std::string::npos;
  }
};

// 7-Zip tests the entries with the password (their codes and their data),
// refuses a wrong one, and unzips the tree as it was; --list marks them.
TEST_P(AesEncryptTest, AFolderEncryptedTestsAndExtractsWith7Zip) {
  WriteSampleTree(dir / "tree");
  RunResult r = BuildAes("tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out = ReadBytes(dir / "out.exe");
  // The same flags as the traditional method, so the choice of AES does not change the parameters.
  EXPECT_EQ(ReadParams(out).flags, 0x900u);  // SFX_PASSWORD, SFX_CRC_FROM_SECTIONS
  ExpectAesEntries(out);
  StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
  EXPECT_TRUE(walk.ok) << walk.problem;
  RunResult test = Shell(std::string("7z t -tzip '-p") + PASSWORD + "' out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out;
  EXPECT_NE(test.out.find("Everything is Ok"), std::string::npos) << test.out;
  EXPECT_NE(Shell("7z t -tzip -pwrong out.exe", dir.path()).exitCode, 0);
  RunResult x = Shell(std::string("7z x -tzip -ox '-p") + PASSWORD + "' out.exe", dir.path());
  ASSERT_EQ(x.exitCode, 0) << x.out;
  // The 7-Zip extraction is compared with false as the last argument, unlike the unzip
  // extractions, which pass true.
  EXPECT_EQ(CompareTrees(dir / "tree", dir / "x", false), "");
  RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // --list marks an encrypted file after its name with the case's strength, e.g. "   file 0.txt
  // (AES-256)".
  EXPECT_NE(list.out.find(std::string("   file 0.txt  ") + GetParam().listed + "\n"), std::string::npos) << list.out;
}

TEST_P(AesEncryptTest, AnArchiveEncryptedTestsWith7Zip) {
  Make("zip -q -X -r in.zip a.txt b.bin sub && zip -q -fd streamed.zip a.txt");
  for (const char* input : {"in.zip", "streamed.zip"}) {
    SCOPED_TRACE(input);
    fs::remove(dir / "out.exe");
    RunResult r = BuildAes(input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes out = ReadBytes(dir / "out.exe");
    ExpectAesEntries(out);
    StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
    EXPECT_TRUE(walk.ok) << walk.problem;
    RunResult test = Shell(std::string("7z t -tzip '-p") + PASSWORD + "' out.exe", dir.path());
    EXPECT_EQ(test.exitCode, 0) << test.out;
    // -so writes a.txt to stdout, which must equal the original text.
    RunResult a = Shell(std::string("7z x -tzip -so '-p") + PASSWORD + "' out.exe a.txt", dir.path());
    EXPECT_EQ(a.out, ReadText(dir / "a.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, AesEncryptTest, ::testing::ValuesIn(AES_CASES),
                         [](const ::testing::TestParamInfo<AesCase>& info) { return std::string(info.param.name); });

// Archives that 7-Zip encrypted with AES are taken as they are: the entries'
// bytes are the same in the self-extractor, which --list marks.
TEST_F(EncryptTest, A7ZipAesArchiveIsTakenAsItIs) {
  // 7-Zip writes a ZIP whose entries are AES-128 encrypted with the test password.
  Make(std::string("7z a -tzip -mem=AES128 '-p") + PASSWORD + "' in.zip a.txt b.bin > /dev/null");
  // No --encrypt is given: the entries are already encrypted and must be copied as they are.
  RunResult r = Build({}, "in.zip");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes in = ReadBytes(dir / "in.zip"), out = ReadBytes(dir / "out.exe");
  EXPECT_EQ(ReadParams(out).flags & 0x100, 0x100u);
  // The central directory's offset in in.zip is the length of all its local headers and data, so
  // the search below looks for that whole run of bytes in out.exe.
  const std::size_t entries = ReadCentral(in).centralOffset;
  // Finding it unchanged and in one piece means every entry's headers and data were copied byte
  // for byte and in order.
  EXPECT_NE(std::search(out.begin(), out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(entries)), out.end());
  StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
  EXPECT_TRUE(walk.ok) << walk.problem;
  RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
  EXPECT_NE(list.out.find("   a.txt  (AES-128)\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("   b.bin  (AES-128)\n"), std::string::npos) << list.out;
  EXPECT_EQ(Shell(std::string("7z t -tzip '-p") + PASSWORD + "' out.exe", dir.path()).exitCode, 0);
}

TEST_F(EncryptTest, AnUnknownMethodOrAMethodWithoutEncryptIsAUsageError) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = Build({"--encrypt", "--encrypt-method", "aes512", "--password-file", "pw.txt"}, "tree");
  // Usage errors exit 2, unlike the refusals above, which exit 1; find is used because more text
  // may follow the message.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("mksfx: --encrypt-method takes aes256, aes192, aes128 or zipcrypto, not \"aes512\"\n"),
            std::string::npos)
      << r.err;
  // --encrypt-method without --encrypt is the second usage error tested, with r reused for it.
  r = Build({"--encrypt-method", "aes128"}, "tree");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("mksfx: --encrypt-method goes with --encrypt\n"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// ---- Files streamed, encrypted as they are written --------------------------

// Files above what is read whole go through in blocks or deflated pieces,
// encrypted as they are written: text (deflated in pieces, or stored with
// -0) and random bytes (stored after all, their encryption started again),
// beside a short file sealed whole.
struct StreamedCase {
  const char* name;
  std::vector<std::string> options;  // beside --encrypt and the password file
  bool aes;
  std::uint16_t textMethod;  // the real method of the texts
};

void PrintTo(const StreamedCase& c, std::ostream* os) { *os << c.name; }

// The four cases cross the two methods with deflating and storing; stored cases pass -0, and the
// default method is AES.
const StreamedCase STREAMED_CASES[] = {
    {"AesDeflated", {}, true, 8},
    {"AesStored", {"-0"}, true, 0},
    {"ZipCryptoDeflated", {"--encrypt-method", "zipcrypto"}, false, 8},
    {"ZipCryptoStored", {"-0", "--encrypt-method", "zipcrypto"}, false, 0},
};

class StreamedEncryptTest : public EncryptTest, public ::testing::WithParamInterface<StreamedCase> {
 protected:
  static std::uint32_t U32(const Bytes& b, std::size_t at) {
    // The top byte is widened to 32-bit unsigned before its 24-bit shift, so a byte of 0x80 or
    // more does not go through a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  }
};

// AES: AE-2 records whose sizes count the salt, the verifier and the code,
// no data descriptor. ZipCrypto: a signed data descriptor after the data,
// the header's check byte from the DOS time, the local header patched with
// the CRC and sizes all the same; the short file keeps the CRC's check byte
// and no descriptor. Each peer opens the entries with the password.
TEST_P(StreamedEncryptTest, LargeFilesAreEncryptedAsTheyAreWritten) {
  const StreamedCase& c = GetParam();
  // big.txt, the numbers 1 to 5000000, is 38888896 bytes: 9×2 + 90×3 + 900×4 + 9000×5 + 90000×6 +
  // 900000×7 + 4000001×8; random.bin is 34000000 random bytes, while a.txt stays small and is
  // sealed whole.
  Make("mkdir tree && seq 1 5000000 > tree/big.txt && head -c 34000000 /dev/urandom > tree/random.bin && "
       "cp a.txt tree/");
  std::vector<std::string> options = c.options;
  options.insert(options.end(), {"--encrypt", "--password-file", "pw.txt"});
  RunResult r = Build(options, "tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes out = ReadBytes(dir / "out.exe");
  StubWalk walk = WalkAsStub(out, ReadParams(out).archiveOffset);
  EXPECT_TRUE(walk.ok) << walk.problem;
  const std::uint32_t overhead = c.aes ? 16 + 2 + 10 : 12;
  // Records come in the order a.txt, big.txt, random.bin, which is why the index picks the size
  // and whether the entry was streamed.
  const std::uint64_t sizes[] = {1800, 38888896, 34000000};  // a.txt, big.txt, random.bin
  std::vector<CentralRecord> records = ReadCentral(out).records;
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CentralRecord& cr = records[i];
    SCOPED_TRACE(cr.name);
    LocalRecord l = ReadLocal(out, cr.localOffset);
    bool streamed = i > 0;
    EXPECT_EQ(cr.uncompressedSize, sizes[i]);
    // The local header must carry the same sizes and CRC as the central one; for a streamed entry
    // those are known only once the data has been written.
    EXPECT_EQ(l.compressedSize, cr.compressedSize);
    EXPECT_EQ(l.uncompressedSize, cr.uncompressedSize);
    EXPECT_EQ(l.crc, cr.crc);
    // random.bin is stored whatever the options, since random bytes do not pack.
    std::uint16_t method = i == 2 ? 0 : c.textMethod;
    if (method == 0) {
      // A stored entry grows only by the method's overhead: random.bin is 34000028 bytes with AES,
      // 34000012 with the traditional method.
      EXPECT_EQ(cr.compressedSize, cr.uncompressedSize + overhead);
    }
    if (c.aes) {
      // AES entries, streamed or not, have the encrypted bit set and no data descriptor.
      EXPECT_EQ(cr.flags & 9, 1);
      EXPECT_EQ(cr.method, 99);
      EXPECT_EQ(cr.crc, 0u);
      // These are the same bytes as the checks in ExpectAesEntries: ID 0x9901, size 7, AE-2, "AE"
      // and strength 3, which is what the default AES-256 gives. The field must come first in the
      // local extra.
      std::size_t at = l.extra.find("\x01\x99\x07\x00\x02\x00" "AE\x03", 0, 9);
      ASSERT_EQ(at, 0u);
      // Byte 9 is the low byte of the real method; 0 or 8 fits in it.
      EXPECT_EQ(static_cast<unsigned char>(l.extra[at + 9]), method);
      // Eleven bytes cover the 4-byte field header and its 7 data bytes, so the whole AES field is
      // the same in both headers.
      EXPECT_EQ(cr.extra.substr(0, 11), l.extra.substr(0, 11));
      continue;
    }
    EXPECT_EQ(cr.method, method);
    // Streamed traditional entries have flags 9, encrypted with a descriptor; the short file has
    // flags 1 and no descriptor.
    EXPECT_EQ(cr.flags & 9, streamed ? 9 : 1);
    if (!streamed) continue;
    std::size_t end = l.dataAt + cr.compressedSize;
    // A 16-byte descriptor must fit inside the file before its four 32-bit fields are read.
    ASSERT_LE(end + 16, out.size());
    // The descriptor's signature, then the CRC, compressed size and uncompressed size, which must
    // equal the central record's.
    EXPECT_EQ(U32(out, end), 0x08074B50u);
    EXPECT_EQ(U32(out, end + 4), cr.crc);
    EXPECT_EQ(U32(out, end + 8), cr.compressedSize);
    EXPECT_EQ(U32(out, end + 12), cr.uncompressedSize);
  }
  RunResult test = RunMksfx({"--test", "out.exe", "--password-file", "pw.txt"}, dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.out, "No errors detected in out.exe (3 entries tested)\n");
  EXPECT_EQ(test.err, "");
  if (c.aes) {
    RunResult seven = Shell(std::string("7z t -tzip '-p") + PASSWORD + "' out.exe", dir.path());
    EXPECT_EQ(seven.exitCode, 0) << seven.out;
    EXPECT_NE(seven.out.find("Everything is Ok"), std::string::npos) << seven.out;
    EXPECT_NE(Shell("7z t -tzip -pwrong out.exe", dir.path()).exitCode, 0);
    RunResult x = Shell(std::string("7z x -tzip -ox '-p") + PASSWORD + "' out.exe", dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
  } else {
    RunResult t = Shell(std::string("unzip -tq -P '") + PASSWORD + "' out.exe", dir.path());
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
    EXPECT_NE(Shell("unzip -q -P wrong out.exe -d w", dir.path()).exitCode, 0);
    RunResult x = Shell(std::string("unzip -q -P '") + PASSWORD + "' out.exe -d x", dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out << x.err;
    // Python checks the header's last byte against the time with bit 3: the
    // start of each file, which is as far as its pure-Python decryption
    // goes in good time.
    RunResult py = Shell(std::string("python3 -c \"import zipfile,sys\nz = zipfile.ZipFile('out.exe')\n"
                                     "for n in ('big.txt', 'random.bin'):\n"
                                     "  sys.stdout.buffer.write(z.open(n, pwd=b'") + PASSWORD +
                             "').read(5000))\" > start && head -c 5000 tree/big.txt > expected && "
                             "head -c 5000 tree/random.bin >> expected && cmp start expected",
                         dir.path());
    EXPECT_EQ(py.exitCode, 0) << py.out << py.err;
  }
  // AES runs compare the 7-Zip extraction with false, and traditional runs the unzip extraction
  // with true, as in the tests above.
  EXPECT_EQ(CompareTrees(dir / "tree", dir / "x", !c.aes), "");
}

INSTANTIATE_TEST_SUITE_P(Methods, StreamedEncryptTest, ::testing::ValuesIn(STREAMED_CASES),
                         [](const ::testing::TestParamInfo<StreamedCase>& info) { return std::string(info.param.name); });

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

// The warning counts both entries, a.txt and b.bin. The damaged CRC comes from flipping a.txt's
// low byte: 0x4d ^ 0xFF is 0xb2, so the data's real CRC 0xda371db2 is set against 0xda371d4d in
// the headers.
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
    // A central header's CRC starts 16 bytes in and is little-endian, so this flips the CRC's
    // lowest byte.
    zip[a.at + 16] ^= 0xFF;
    // a.txt is the first entry, so its local header is at offset 0; its descriptor follows its
    // data, and +4 skips the signature to reach the CRC.
    zip[ReadLocal(zip, 0).dataAt + a.compressedSize + 4] ^= 0xFF;
    WriteBytes(dir / "in.zip", zip);
  }
  std::vector<std::string> options;
  if (!c.passwordFile.empty()) {
    WriteText(dir / "pw.txt", c.passwordFile);
    options = {"--password-file", "pw.txt"};
  }
  // No input is given, so the same in.zip built above is the one mksfx reads; only --password-file
  // is added, never --encrypt.
  RunResult r = Build(options);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.err, c.message);
  EXPECT_EQ(r.out, "");
  // out.exe must exist exactly when mksfx succeeds, so a refusal leaves no output.
  EXPECT_EQ(FileExists(dir / "out.exe"), c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, EncryptedEntryTest, ::testing::ValuesIn(ENCRYPTED_TEST_CASES),
                         EncryptedTestCaseName);

TEST_F(EncryptTest, APasswordFileWithoutEncryptTakesNoFolder) {
  Make("mkdir tree && cp a.txt tree/");
  RunResult r = Build({"--password-file", "pw.txt"}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  // A password file alone only serves to test an archive's encrypted entries, so a folder input is
  // refused with exit 1.
  EXPECT_EQ(r.err, "mksfx: --password-file without --encrypt tests the encrypted entries of a ZIP archive; tree is a "
                   "folder\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}
