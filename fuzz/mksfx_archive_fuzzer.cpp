// Fuzzes the builder on the archives users give it, in memory. The input,
// after two choice bytes, goes through what "mksfx in.zip" does before it
// writes: reading, testing every entry's data, recoding (and with --encrypt
// encrypting), laying out the self-extractor or a spanned set, and the
// read-back check; and the same bytes go to --list and --dump as an existing
// self-extractor.
//
// A BuildError is a refusal and fine, unless it is the bare one of a
// bounds-checked read that ran off the end (no check before it said what was
// wrong) or, from reading the archive or from --list or --dump, does not name
// the file. Anything else that escapes is a finding; so is a refusal once the
// password would have been asked, and a built self-extractor that fails the
// read-back check (the archive should have been refused, naming the entry)
// or that --list or --dump refuses.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/progress_sink.h"
#include "fake_stub.h"
#include "layout/dump.h"
#include "layout/read_back.h"
#include "layout/sfx_list.h"
#include "layout/span_set.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_test.h"
#include "zipfile/zip_reader.h"
#include "zipfile/zip_recode.h"

namespace {

const char LABEL[] = "in.zip";
const char STUB_LABEL[] = "stub.exe";
const char INSPECTED_LABEL[] = "in.exe";
const char PASSWORD[] = "secret";

// First choice byte: bit 0 encrypts, bits 1-3 pick the target and OEM code
// pages, bit 4 the PE32+ stub, bits 5-6 a spanned set (2: ".EXE" files, 3:
// ".ZIP" files), bit 7 leaves the stub CRC out. The second gives the room on
// each disk.
enum : std::uint8_t { CHOICE_ENCRYPT = 0x01, CHOICE_PE32_PLUS = 0x10, CHOICE_NO_CRC = 0x80 };
struct CodePages {
  unsigned target, oem;
};
const CodePages CODE_PAGES[8] = {{1252, 437}, {437, 437}, {850, 850}, {1250, 852},
                                 {1251, 866}, {932, 932}, {1252, 850}, {1252, 1252}};
const std::uint64_t SMALLEST_DISK = 2560, DISK_STEP = 32;

struct Choices {
  bool encrypt, pe32Plus, withCrc;
  unsigned codePage, oemCodePage;
  int span;  // 0: one file; 2: ".EXE" set; 3: ".ZIP" set
  std::uint64_t diskBytes;
};

unsigned UsableOr(unsigned codePage, unsigned fallback) { return IsUsableCodePage(codePage) ? codePage : fallback; }

Choices Decide(std::uint8_t options, std::uint8_t disk) {
  Choices c;
  c.encrypt = options & CHOICE_ENCRYPT;
  c.pe32Plus = options & CHOICE_PE32_PLUS;
  c.withCrc = !(options & CHOICE_NO_CRC);
  const CodePages& pages = CODE_PAGES[(options >> 1) & 7];
  c.codePage = UsableOr(pages.target, DEFAULT_CODE_PAGE);
  c.oemCodePage = UsableOr(pages.oem, DEFAULT_OEM_CODE_PAGE);
  c.span = (options >> 5) & 3;
  c.diskBytes = SMALLEST_DISK + DISK_STEP * disk;
  return c;
}

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "finding: %s: %s\n", what, detail.c_str());
  __builtin_trap();
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The message GetU16 and its kind give when asked past the end of the bytes.
void CheckRefusalIsClear(const BuildError& e) {
  if (StartsWith(e.what(), "unexpected end of data")) Finding("a refusal that names nothing", e.what());
}

// Reading an archive and --list and --dump have one input; their refusals
// start with its name.
void CheckRefusalNamesFile(const BuildError& e, const char* label) {
  std::string named = std::string(label) + ": ";
  if (!StartsWith(e.what(), named.c_str())) Finding("a refusal that does not name the file", e.what());
}

// What RunBuild does between reading the archive and writing the output.
void BuildFromArchive(Bytes zip, const Choices& c) {
  static const Bytes stubs[2] = {MakeFakeStub(), MakeFakeStub({true})};
  const Bytes& stub = stubs[c.pe32Plus];
  ZipArchive archive;
  RecodePlan plan;
  try {
    archive = ReadZip(zip, LABEL);
    RecodeSettings settings;
    settings.codePage = c.codePage;
    settings.oemCodePage = c.oemCodePage;
    settings.encrypt = c.encrypt;
    plan = PlanRecode(zip, archive, LABEL, settings);
    SilentProgress silent;
    TestEntries(zip, archive, LABEL, ShownNames(plan), EntryTestSettings{}, silent);
  } catch (const BuildError& e) {
    CheckRefusalNamesFile(e, LABEL);
    return;
  }
  // The password is asked between planning and applying, so everything the
  // plan lets through must go through, and read again when it is rewritten.
  try {
    Bytes recoded;
    SilentProgress silent;
    if (ApplyRecode(plan, zip, archive, c.encrypt ? PASSWORD : "", silent, recoded)) {
      zip.swap(recoded);
      archive = ReadZip(zip, LABEL);
    }
  } catch (const BuildError& e) {
    Finding("refused only after the password would have been asked", e.what());
  }
  SfxSettings settings;
  settings.withCrc = c.withCrc;
  if (c.encrypt) settings.flags |= SFX_PASSWORD;
  if (c.span >= 2) {
    BuildSpannedSet(stub, STUB_LABEL, zip, archive, settings, c.diskBytes, c.span == 3);
    return;
  }
  SfxImage image = BuildSelfExtractor(stub, STUB_LABEL, zip, archive, settings);
  try {
    SfxProgram written{};
    written.paramsAt = image.paramsAt;
    written.params = image.params;
    CheckWrittenReadsBack(image.bytes, written, settings.texts);
  } catch (const BuildError& e) {
    Finding("accepted, but the read-back check fails", e.what());
  }
  std::ostringstream out;
  try {
    ListSelfExtractor(image.bytes, "out.exe", c.codePage, out);
    DumpSelfExtractor(image.bytes, "out.exe", out);
  } catch (const BuildError& e) {
    Finding("built, but --list or --dump refuses it", e.what());
  }
}

void Inspect(const Bytes& file, const Choices& c) {
  std::ostringstream out;
  try {
    ListSelfExtractor(file, INSPECTED_LABEL, c.codePage, out);
  } catch (const BuildError& e) {
    CheckRefusalNamesFile(e, INSPECTED_LABEL);
  }
  try {
    DumpSelfExtractor(file, INSPECTED_LABEL, out);
  } catch (const BuildError& e) {
    CheckRefusalNamesFile(e, INSPECTED_LABEL);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Choices c = Decide(data[0], data[1]);
  Bytes input(data + 2, data + size);
  try {
    BuildFromArchive(input, c);
  } catch (const BuildError& e) {
    CheckRefusalIsClear(e);
  }
  Inspect(input, c);
  return 0;
}
