#include "cli/build_command.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/password_input.h"
#include "cli/progress.h"
#include "common/file_io.h"
#include "folder/folder_archive.h"
#include "folder/folder_scan.h"
#include "layout/dump.h"
#include "layout/read_back.h"
#include "layout/sfx_list.h"
#include "layout/span_set.h"
#include "layout/stub_resources.h"
#include "zipfile/zip_reader.h"
#include "zipfile/zip_recode.h"

namespace {

ProgressSettings ProgressOf(const Options& o) {
  ProgressSettings p;
  p.bar = !o.quiet && StandardErrorIsTerminal();
  p.verbose = o.verbose;
  return p;
}

FolderArchiveSettings FolderSettings(const Options& o, const std::string& password) {
  FolderArchiveSettings s;
  s.compression = o.compression;
  s.codePage = o.codePage;
  s.password = password;
  s.encryption = o.encryptMethod;
  s.threads = o.threads;
  return s;
}

ResourceChoices ResourcesOf(const Options& o) {
  ResourceChoices choices;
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

}  // namespace

void RunBuild(const Options& o, const char* argv0) {
  std::optional<std::int64_t> sourceDateEpoch = SourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"));
  std::string stubPath = o.stub.empty() ? DefaultStubPath(argv0) : o.stub;
  // Everything that can be refused without the password is, before it is asked.
  ResourceChoices resources = ResourcesOf(o);
  Bytes stub = StubWithResources(ReadFileBytes(stubPath, "stub"), stubPath, resources);
  std::error_code error;
  bool folder = std::filesystem::is_directory(o.input, error);
  FolderScan scan;
  Bytes zip;
  ZipArchive archive;
  RecodePlan plan;
  if (folder) {
    scan = ScanFolder(o.input, o.codePage, sourceDateEpoch);
  } else {
    zip = ReadFileBytes(o.input, "archive");
    archive = ReadZip(zip, o.input);
    plan = PlanRecode(zip, archive, o.input, RecodeSettingsOf(o));
  }
  std::string password = o.encrypt ? ObtainPassword(o.passwordFile, o.codePage) : "";
  if (folder) {
    TerminalProgress progress(ProgressOf(o));
    zip = ArchiveFolder(scan, o.input, FolderSettings(o, password), progress);
    archive = ReadZip(zip, o.input);
  } else {
    Bytes recoded;
    TerminalProgress progress(ProgressOf(o));
    if (ApplyRecode(plan, zip, archive, password, progress, recoded)) {
      zip.swap(recoded);
      archive = ReadZip(zip, o.input);
    }
  }
  SfxSettings settings = o.settings;
  if (o.encrypt) settings.flags |= SFX_PASSWORD;
  if (o.spanBytes) {
    MakeSpannedSet(stub, stubPath, zip, archive, settings, o.spanBytes, o.spanZip, o.output, std::cout);
    return;
  }
  SfxImage image = BuildSelfExtractor(stub, stubPath, zip, archive, settings);
  CheckReadsBack(image, settings.texts);
  WriteFileReplacing(o.output, image.bytes);
}

void RunDump(const Options& o) {
  DumpSelfExtractor(ReadFileBytes(o.inspectFile, "file"), o.inspectFile, std::cout);
}

void RunList(const Options& o) {
  ListSelfExtractor(ReadFileBytes(o.inspectFile, "file"), o.inspectFile, o.codePage, std::cout);
}
