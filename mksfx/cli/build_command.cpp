/*
 * Carries out each mode of the command line. RunBuild refuses everything it can before it asks for
 * the password: it reads the resources and the stub, checks where the output goes, and then either
 * scans the input folder or reads the ZIP archive, plans its recoding and tests it. After the
 * password, a folder or an archive is streamed through WriteSelfExtractor. That function writes to
 * memory or to a temporary file, checks that the result reads back, and only then puts it in
 * place. A spanned set is instead made whole in memory and cut by MakeSpannedSet. RunDump, RunList
 * and RunTest only read an existing self-extractor.
 */
#include "cli/build_command.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/password_input.h"
#include "cli/progress.h"
#include "common/file_io.h"
#include "folder/folder_archive.h"
#include "folder/folder_scan.h"
#include "layout/dump.h"
#include "layout/params_block.h"
#include "layout/read_back.h"
#include "layout/sfx_list.h"
#include "layout/span_set.h"
#include "layout/stub_resources.h"
#include "zipfile/entry_names.h"
#include "zipfile/entry_test.h"
#include "zipfile/zip_reader.h"
#include "zipfile/zip_recode.h"
#include "zip/zip_layout.h"

namespace fs = std::filesystem;

namespace {

ProgressSettings ProgressOf(const Options& o) {
  ProgressSettings p;
  // The bar is drawn only when -q is absent and standard error is a terminal; -v listing is set
  // apart from it.
  p.bar = !o.quiet && StandardErrorIsTerminal();
  p.verbose = o.verbose;
  return p;
}

FolderArchiveSettings FolderSettings(const Options& o, const std::string& password) {
  FolderArchiveSettings s;
  s.compression = o.compression;
  s.password = password;
  s.encryption = o.encryptMethod;
  s.threads = o.threads;
  return s;
}

ResourceChoices ResourcesOf(const Options& o) {
  ResourceChoices choices;
  // Only a given --icon file is read, and only given --version-info settings are parsed; a bad one
  // is refused here, before the stub is read.
  if (!o.iconFile.empty()) {
    choices.iconLabel = o.iconFile;
    choices.icons = ReadIconFile(o.iconFile);
  }
  if (!o.versionInfo.empty()) {
    choices.withVersion = true;
    choices.version = ParseVersionSettings(o.versionInfo);
  }
  return choices;
}

RecodeSettings RecodeSettingsOf(const Options& o) {
  RecodeSettings s;
  s.codePage = o.codePage;
  s.oemCodePage = o.oemCodePage;
  s.encrypt = o.encrypt;
  s.method = o.encryptMethod;
  return s;
}

void Warn(const std::string& what) {
  // Standard output is flushed first, so the warning comes after any lines already written there.
  std::cout.flush();
  // The whole message goes through PrintableName, since it can carry file and entry names.
  std::cerr << "mksfx: warning: " << PrintableName(what) << "\n";
}

// The options that tell how a folder's files are packed do nothing for a ZIP
// archive, whose entries are copied as they are.
void WarnOfFolderOptions(const Options& o) {
  std::vector<std::string> given;
  // The level is shown as it was typed, for example "-9".
  if (o.levelGiven) given.push_back("-" + std::to_string(o.compression.level));
  if (o.compression.best) given.push_back("--best");
  if (o.threads) given.push_back("--threads");
  // followLinks is on by default, so false here means --no-follow was given.
  if (!o.followLinks) given.push_back("--no-follow");
  for (const std::string& option : given)
    Warn(option + " does nothing for a ZIP archive (" + o.input +
         "), whose entries are copied as they are; it tells how a folder's files are packed");
}

// Every entry that can be tested without the password is, before the
// password is asked; with --password-file alone, the encrypted ones after.
void TestArchive(const Options& o, ByteView zip, const ZipArchive& archive, const RecodePlan& plan,
                 const std::string* password) {
  // With --no-test nothing is tested, not even on the second pass.
  if (!o.test) return;
  EntryTestSettings settings;
  // On the second pass only the encrypted entries are tested, since the first pass (password null)
  // already covered the rest.
  if (password) settings.password = *password, settings.encryptedOnly = true;
  TerminalProgress progress(ProgressOf(o));
  std::size_t untested = TestEntries(zip, archive, o.input, ShownNames(plan), settings, progress);
  // The warning is given only without --password-file; with one, the second pass tests those
  // entries.
  if (untested && o.passwordFile.empty())
    Warn(o.input + ": the data of " + std::to_string(untested) + " encrypted entr" + (untested == 1 ? "y" : "ies") +
         " is not tested; give its password with --password-file FILE to test it");
}

bool IsSelfExtractor(const fs::path& file) {
  InputFile input(file.string(), "file");
  ByteView bytes = input.View();
  // FirstMarker gives the size of the bytes when no marker is found, so a found marker means the
  // file is a self-extractor.
  return FirstMarker(bytes) != bytes.size();
}

// Refuses an output that would overwrite an input. Returns the output file
// when it lies in the input folder, to be left out of the packing; an earlier
// self-extractor there is replaced, any other file of the folder refused.
fs::path CheckOutputPlace(const Options& o, const std::string& stubPath, bool folder) {
  // Standard output can collide with no input.
  if (o.output == STANDARD_STREAM) return {};
  std::error_code error;
  // weakly_canonical also works for an output that does not exist yet; on an error no check is
  // made and nothing is left out.
  fs::path output = fs::weakly_canonical(o.output, error);
  if (error) return {};
  bool exists = fs::exists(output, error);
  // Only an existing output can be the same file as the stub.
  if (exists && fs::equivalent(output, stubPath, error))
    throw BuildError("-o " + o.output + " is the stub; write the self-extractor elsewhere");
  if (!folder) {
    if (exists && fs::equivalent(output, o.input, error))
      throw BuildError("-o " + o.output + " is the input archive; write the self-extractor elsewhere");
    return {};
  }
  fs::path input = fs::canonical(o.input, error);
  if (error) return {};
  // For input /a/in, the output /a/in/x.exe gives x.exe (inside), while /a/out.exe gives
  // ../out.exe (outside); an empty result also counts as outside.
  fs::path inside = output.lexically_relative(input);
  if (inside.empty() || *inside.begin() == "..") return {};
  // An output not yet there is still returned, to be left out of the packing; an existing earlier
  // self-extractor is replaced.
  if (exists && fs::is_regular_file(output, error) && !IsSelfExtractor(output))
    throw BuildError("-o " + o.output + " is a file of the input folder " + o.input +
                     ", which would be packed and then overwritten; write the self-extractor elsewhere");
  return output;
}

// A self-extractor written as it is made, the program first and the archive
// after it: to a temporary file renamed over the output at the end, or, for
// standard output, a named pipe or a character device, which are written in
// one pass, gathered in memory first.
void WriteSelfExtractor(const Options& o, SfxProgram& program, const SfxTexts& texts,
                        const std::function<WrittenArchive(ArchiveOutput&)>& writeArchive) {
  auto build = [&](ArchiveOutput& out) { StreamSelfExtractor(program, out, writeArchive); };
  // PlaceOf tells whether -o names a file to be replaced, or a named pipe or character device to
  // be written in one pass.
  OutputPlace place = o.output == STANDARD_STREAM ? OutputPlace{{}, true} : PlaceOf(o.output);
  if (place.stream) {
    MemoryOutput memory;
    build(memory);
    // The bytes are checked before anything is written, so a bad result never reaches the stream.
    CheckWrittenReadsBack(memory.bytes, program, texts);
    WriteFileReplacing(o.output, memory.bytes);
    return;
  }
  TemporaryOutput out(place.path, o.output);
  build(out);
  {
    // The written file is opened again and checked; the block closes it before Commit renames the
    // temporary file over the output.
    InputFile written(out.Flushed().string(), "written self-extractor");
    CheckWrittenReadsBack(written.View(), program, texts);
  }
  out.Commit();
}

void WriteFolderSelfExtractor(const Options& o, const Bytes& stub, const std::string& stubPath,
                              const FolderScan& scan, const SfxSettings& settings, const std::string& password) {
  std::vector<std::string> names;
  for (const FolderEntry& e : scan.entries) names.push_back(e.storedName);
  // The program part is begun from the stored names before the archive is packed, which happens
  // inside the callback.
  SfxProgram program = BeginSelfExtractor(stub, stubPath, names, settings);
  WriteSelfExtractor(o, program, settings.texts, [&](ArchiveOutput& out) {
    TerminalProgress progress(ProgressOf(o));
    FolderArchiveEnd end = ArchiveFolder(scan, o.input, FolderSettings(o, password), progress, out);
    // The archive counts as encrypted exactly when a password was given to pack with.
    return WrittenArchive{end.endOffset, end.total, !password.empty()};
  });
}

// An archive's self-extractor, its entries copied, or written anew as the
// plan says, from the input straight to the output.
void WriteArchiveSelfExtractor(const Options& o, const Bytes& stub, const std::string& stubPath, ByteView zip,
                               const ZipArchive& archive, RecodePlan& plan, const SfxSettings& settings,
                               const std::string& password) {
  // names is indexed by the input entry; plan.inputIndex[k] maps planned entry k to it, and an
  // index the plan does not reach keeps an empty name.
  std::vector<std::string> names(archive.entries.size());
  bool encrypted = false;
  for (std::size_t k = 0; k < plan.entries.size(); ++k) {
    names[plan.inputIndex[k]] = plan.entries[k].fields.name;
    // An entry counts as encrypted when the plan encrypts it now or it already carries the
    // encryption flag.
    encrypted = encrypted || plan.entries[k].encrypt || (plan.entries[k].fields.flags & FLAG_ENCRYPTED);
  }
  SfxProgram program = BeginSelfExtractor(stub, stubPath, names, settings);
  WriteSelfExtractor(o, program, settings.texts, [&](ArchiveOutput& out) {
    TerminalProgress progress(ProgressOf(o));
    std::uint64_t endOffset = WriteArchive(plan, zip, archive, password, progress, out);
    return WrittenArchive{endOffset, TotalUncompressedSize(archive), encrypted};
  });
}

}  // namespace

void RunBuild(const Options& o, const char* argv0) {
  // A malformed SOURCE_DATE_EPOCH is refused before any file is read.
  std::optional<std::int64_t> sourceDateEpoch = SourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"));
  std::string stubPath = o.stub.empty() ? DefaultStubPath(argv0) : o.stub;
  // Everything that can be refused without the password is, before it is asked.
  ResourceChoices resources = ResourcesOf(o);
  Bytes stub = StubWithResources(ReadFileBytes(stubPath, "stub"), stubPath, resources);
  std::error_code error;
  // When the check errs, the input counts as not a folder and is read as a ZIP archive.
  bool folder = fs::is_directory(o.input, error);
  fs::path leaveOut = CheckOutputPlace(o, stubPath, folder);
  FolderScan scan;
  std::optional<InputFile> input;
  Bytes made;    // an archive made or rewritten here
  ByteView zip;  // the input's or made
  ZipArchive archive;
  RecodePlan plan;
  // A password file without --encrypt only tests encrypted entries of a ZIP archive, so a folder
  // is refused next.
  bool testPassword = !o.encrypt && !o.passwordFile.empty();
  if (folder && testPassword)
    throw BuildError("--password-file without --encrypt tests the encrypted entries of a ZIP archive; " + o.input +
                     " is a folder");
  if (folder) {
    scan = ScanFolder(o.input, sourceDateEpoch, leaveOut, o.followLinks);
    for (const std::string& w : scan.warnings) Warn(w);
    // A spanned set is checked for size from the scan alone, still before the password.
    if (o.spanBytes) CheckSpannable(scan.entries.size(), scan.totalBytes);
  } else {
    WarnOfFolderOptions(o);
    input.emplace(o.input, "archive");
    zip = input->View();
    archive = ReadZip(zip, o.input);
    plan = PlanRecode(zip, archive, o.input, RecodeSettingsOf(o));
    for (const std::string& w : plan.warnings) Warn(w);
    TestArchive(o, zip, archive, plan, nullptr);
  }
  // The password is asked only to encrypt or to test; otherwise it stays empty.
  std::string password = o.encrypt || testPassword ? ObtainPassword(o.passwordFile, o.codePage) : "";
  if (testPassword) {
    TestArchive(o, zip, archive, plan, &password);
    // The test password is cleared, so the steps after it get an empty password, as with none
    // given.
    password.clear();
  }
  SfxSettings settings = o.settings;
  // With --encrypt the program always asks for the password, whether or not --password-protected
  // was given.
  if (o.encrypt) settings.flags |= SFX_PASSWORD;
  if (folder && !o.spanBytes) {
    WriteFolderSelfExtractor(o, stub, stubPath, scan, settings, password);
    return;
  }
  if (!folder && !o.spanBytes) {
    WriteArchiveSelfExtractor(o, stub, stubPath, zip, archive, plan, settings, password);
    return;
  }
  // A spanned set is cut from the whole archive, which it holds below 2 GiB.
  if (folder) {
    TerminalProgress progress(ProgressOf(o));
    MemoryOutput memory;
    // The folder is packed whole into memory and then read back as a ZIP archive for the set to be
    // cut from.
    ArchiveFolder(scan, o.input, FolderSettings(o, password), progress, memory);
    made = std::move(memory.bytes);
    zip = made;
    archive = ReadZip(zip, o.input);
  } else {
    TerminalProgress progress(ProgressOf(o));
    // When ApplyRecode leaves made unused (returns false), the input's own bytes are cut as they
    // are.
    if (ApplyRecode(plan, zip, archive, password, progress, made)) {
      zip = made;
      archive = ReadZip(zip, o.input);
    }
  }
  // With -q the disk lines go to a stream that is never read.
  std::ostringstream unsaid;  // -q: no disk lines either
  MakeSpannedSet(stub, stubPath, zip, archive, settings, o.spanBytes, o.spanZip, o.output,
                 o.quiet ? unsaid : std::cout);
}

void RunDump(const Options& o) {
  InputFile input(o.inspectFile, "file");
  ByteView file = input.View();
  // The layout is checked first, so a file that is not a self-extractor is refused before
  // printing.
  CheckFoundLayout(file, o.inspectFile);
  DumpSelfExtractor(file, o.inspectFile, std::cout);
}

void RunList(const Options& o) {
  InputFile input(o.inspectFile, "file");
  ByteView file = input.View();
  CheckFoundLayout(file, o.inspectFile);
  ListSelfExtractor(file, o.inspectFile, o.codePage, std::cout);
}

void RunTest(const Options& o) {
  InputFile input(o.inspectFile, "file");
  ByteView file = input.View();
  // Without --password-file the password is empty, and encrypted entries are counted in untested
  // instead.
  std::string password = o.passwordFile.empty() ? "" : ObtainPassword(o.passwordFile, o.codePage);
  TerminalProgress progress(ProgressOf(o));
  std::size_t untested = 0;
  // TestSelfExtractor returns the number of entries tested and sets untested through its last
  // argument.
  std::size_t entries = TestSelfExtractor(file, o.inspectFile, password, progress, untested);
  std::cout << "No errors detected in " << PrintableName(o.inspectFile) << " (" << entries << " entr"
            << (entries == 1 ? "y" : "ies") << " tested)\n";
  if (untested)
    Warn(o.inspectFile + ": the data of " + std::to_string(untested) + " encrypted entr" +
         (untested == 1 ? "y" : "ies") + " is not tested; give its password with --password-file FILE to test it");
}
