// --test FILE.exe: a self-extractor checked as unzip -t checks an archive,
// and each kind of damage named, with exit code 1.
#include <functional>

#include "sfx_test.h"
#include "zip_view.h"

namespace {

// Builds each test's self-extractor through BuildAndRead, so a build that writes anything to
// either stream fails the test.
class TestOptionTest : public SfxTest {
 protected:
  // A self-extractor of a.txt (deflated) and b.bin.
  Bytes Built(const std::vector<std::string>& options = {}) {
    Make("zip -q -X in.zip a.txt b.bin");
    return BuildAndRead(options);
  }
};

TEST_F(TestOptionTest, ASoundSelfExtractorPasses) {
  Built();
  RunResult r = RunMksfx({"--test", "out.exe"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No errors detected in out.exe (2 entries tested)\n");
  EXPECT_EQ(r.err, "");
}

// change edits the built bytes in place using the parameters read before the damage; message gets
// the already changed bytes, so a cut can quote the new size; an empty message means only the
// entry's prefix is checked.
struct Damage {
  const char* name;
  std::function<void(Bytes&, const Params&)> change;
  std::function<std::string(const Bytes&, const Params&)> message;  // whole stderr
};

const Damage DAMAGES[] = {
    {"ProgramChanged", [](Bytes& f, const Params& p) { f[p.configOffset] ^= 0x20; },
     [](const Bytes&, const Params&) {
       // The first byte of the configuration block lies before archiveOffset, inside the range the
       // self-extractor's own CRC covers.
       return std::string("mksfx: out.exe: damaged: its own CRC does not match: the program before the archive was "
                          "changed\n");
     }},
    {"CutShort", [](Bytes& f, const Params& p) { f.resize(p.eocdOffset - 100); },
     [](const Bytes& f, const Params& p) {
       // The file is cut 100 bytes before the end record, so the message quotes eocdOffset from
       // the intact file and f.size() from the cut one.
       return "mksfx: out.exe: damaged: no end record at " + std::to_string(p.eocdOffset) +
              ", where the parameter block says (the file has " + std::to_string(f.size()) + " bytes)\n";
     }},
    {"CutBeforeTheArchive", [](Bytes& f, const Params& p) { f.resize(p.archiveOffset - 1); },
     [](const Bytes& f, const Params& p) {
       // One byte short of archiveOffset, so no archive byte is left at all.
       return "mksfx: out.exe: damaged: the archive would start at " + std::to_string(p.archiveOffset) +
              ", past the end of the file (" + std::to_string(f.size()) + " bytes)\n";
     }},
    {"BytesAppended", [](Bytes& f, const Params&) { f.insert(f.end(), 5, 'x'); },
     [](const Bytes&, const Params&) { return std::string("mksfx: out.exe: damaged: 5 bytes after the archive\n"); }},
    {"EntryDataChanged",
     [](Bytes& f, const Params& p) {
       LocalRecord a = ReadLocal(f, p.archiveOffset);
       // The byte in the middle of the first entry's stored data is flipped; with --no-crc only
       // the entry test can catch it, and its wording is checked by prefix alone.
       f[a.dataAt + a.compressedSize / 2] ^= 0x55;
     },
     [](const Bytes&, const Params&) { return std::string(); }},
    {"LocalHeaderMoved",
     [](Bytes& f, const Params& p) { f[p.archiveOffset + 1] = 'Q'; },
     [](const Bytes&, const Params& p) {
       // Writing 'Q' over the second byte of the local header signature "PK\3\4" gives the bytes
       // 50 51 03 04, which read little-endian as 0x04035150.
       return "mksfx: out.exe: damaged: an unexpected record 0x04035150 at " + std::to_string(p.archiveOffset) + "\n";
     }},
};

class DamageTest : public TestOptionTest, public ::testing::WithParamInterface<Damage> {};

// The CRC is left out where it would find the damage first, so that each
// check is seen to find its own.
TEST_P(DamageTest, IsFoundAndNamed) {
  const Damage& d = GetParam();
  // Only ProgramChanged keeps the CRC; every other damage is built with --no-crc so that the CRC
  // does not report it first.
  bool crcFirst = std::string(d.name) == "ProgramChanged";
  Bytes out = Built(crcFirst ? std::vector<std::string>{} : std::vector<std::string>{"--no-crc"});
  // The offsets come from the intact file, before change runs.
  Params p = ReadParams(out);
  d.change(out, p);
  WriteBytes(dir / "out.exe", out);
  RunResult r = RunMksfx({"--test", "out.exe"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  std::string message = d.message(out, p);
  if (message.empty()) {
    // The entry test's own words, naming the entry.
    EXPECT_EQ(r.err.rfind("mksfx: out.exe: entry \"a.txt\": ", 0), 0u) << r.err;
  } else {
    EXPECT_EQ(r.err, message);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamageTest, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// --dump and --list say so too, rather than print offsets past the end.
TEST_F(TestOptionTest, DumpAndListSayThatACutFileIsDamaged) {
  Bytes out = Built();
  Params p = ReadParams(out);
  // Each cut must give the same message from --dump, --list and --test alike, with nothing on
  // stdout.
  const struct {
    std::size_t size;
    std::string why;
  } cuts[] = {
      {p.eocdOffset - 100, "no end record at " + std::to_string(p.eocdOffset) +
                               ", where the parameter block says (the file has " +
                               std::to_string(p.eocdOffset - 100) + " bytes)"},
      {p.archiveOffset - 1, "the archive would start at " + std::to_string(p.archiveOffset) +
                                ", past the end of the file (" + std::to_string(p.archiveOffset - 1) + " bytes)"},
  };
  for (const auto& cut : cuts) {
    // The cast is needed for iterator arithmetic, since cut.size is unsigned.
    WriteBytes(dir / "cut.exe", Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(cut.size)));
    for (const char* option : {"--dump", "--list", "--test"}) {
      RunResult r = RunMksfx({option, "cut.exe"}, dir.path());
      EXPECT_EQ(r.exitCode, 1) << option;
      EXPECT_EQ(r.out, "") << option;
      EXPECT_EQ(r.err, "mksfx: cut.exe: damaged: " + cut.why + "\n") << option;
    }
  }
}

TEST_F(TestOptionTest, WhatIsNoSelfExtractorIsSaidSo) {
  Make("zip -q -X in.zip a.txt");
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"in.zip", "mksfx: in.zip: not a self-extractor (no parameter block in it)\n"},
      {"stub.exe", "mksfx: stub.exe: not a self-extractor (a stub with an empty parameter block)\n"},
      {"missing.exe", ""},
  };
  for (const auto& c : cases) {
    RunResult r = RunMksfx({"--test", c.file}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    if (!c.message.empty()) {
      EXPECT_EQ(r.err, c.message);
    } else {
      EXPECT_EQ(r.err.rfind("mksfx: cannot read file missing.exe", 0), 0u) << r.err;
    }
  }
}

// AES (the default) and the traditional encryption alike: a wrong password
// is named, and so is a changed byte that only the password finds.
class EncryptedTestOptionTest : public TestOptionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EncryptedTestOptionTest, TestsTheEntriesWholeWithThePasswordFile) {
  WriteText(dir / "pw", "secret\n");
  // Encrypted with --no-crc, so that the changed byte below is found only by the entry test with
  // the password.
  Bytes out = Built({"--no-crc", "--encrypt", "--password-file", "pw", "--encrypt-method", GetParam()});
  RunResult without = RunMksfx({"--test", "out.exe"}, dir.path());
  EXPECT_EQ(without.exitCode, 0) << without.err;
  EXPECT_EQ(without.out, "No errors detected in out.exe (2 entries tested)\n");
  // Without a password the test passes with exit code 0, yet warns that the data of both encrypted
  // entries went untested.
  EXPECT_EQ(without.err,
            "mksfx: warning: out.exe: the data of 2 encrypted entries is not tested; give its password with "
            "--password-file FILE to test it\n");
  RunResult with = RunMksfx({"--test", "out.exe", "--password-file", "pw"}, dir.path());
  EXPECT_EQ(with.exitCode, 0) << with.err;
  EXPECT_EQ(with.err, "");
  // The last byte of a.txt's encrypted data: the AES authentication code, or
  // the last of the deflate stream, which the traditional encryption does not
  // guard.
  LocalRecord a = ReadLocal(out, ReadParams(out).archiveOffset);
  // For AES this byte is in the authentication code; for zipcrypto it is the last deflate byte, so
  // the error there varies and is matched by prefix only.
  out[a.dataAt + a.compressedSize - 1] ^= 0x01;
  WriteBytes(dir / "out.exe", out);
  RunResult damaged = RunMksfx({"--test", "out.exe", "--password-file", "pw"}, dir.path());
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(damaged.err.rfind("mksfx: out.exe: entry \"a.txt\": ", 0), 0u) << damaged.err;
  if (std::string(GetParam()) != "zipcrypto") {
    EXPECT_EQ(damaged.err, "mksfx: out.exe: entry \"a.txt\": its encrypted data is damaged: its authentication code "
                           "does not match\n");
  }
  // Without the password the damaged file still passes, because the encrypted data is not read.
  RunResult untested = RunMksfx({"--test", "out.exe"}, dir.path());
  EXPECT_EQ(untested.exitCode, 0) << untested.err;
  WriteText(dir / "wrong", "wrong\n");
  RunResult wrong = RunMksfx({"--test", "out.exe", "--password-file", "wrong"}, dir.path());
  EXPECT_EQ(wrong.exitCode, 1);
  // A wrong password is named on the first entry, a.txt, and the run fails with exit code 1.
  EXPECT_EQ(wrong.err, "mksfx: out.exe: entry \"a.txt\": the password of --password-file does not open it\n");
}

// AES-256, AES-128 and traditional encryption run the same steps.
INSTANTIATE_TEST_SUITE_P(Methods, EncryptedTestOptionTest, ::testing::Values("aes256", "aes128", "zipcrypto"));

}  // namespace
