/*
 * Runs the build and dump modes: a build reads the stub and the archive, builds the
 * self-extractor, checks that it reads back with its texts, then writes it; a dump prints one.
 */
#include "build_command.h"

#include <iostream>

#include "dump.h"
#include "file_io.h"
#include "read_back.h"
#include "zip_reader.h"

void RunBuild(const Options& o, const char* argv0) {
  std::string stubPath = o.stub.empty() ? DefaultStubPath(argv0) : o.stub;
  Bytes stub = ReadFileBytes(stubPath, "stub");
  Bytes zip = ReadFileBytes(o.input, "archive");
  ZipArchive archive = ReadZip(zip, o.input);
  SfxImage image = BuildSelfExtractor(stub, stubPath, zip, archive, o.settings);
  CheckReadsBack(image, o.settings.texts);
  WriteFileReplacing(o.output, image.bytes);
}

void RunDump(const Options& o) { DumpSelfExtractor(ReadFileBytes(o.dumpFile, "file"), o.dumpFile, std::cout); }
