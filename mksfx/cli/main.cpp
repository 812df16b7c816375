// mksfx: turns a ZIP archive, or a folder's tree, into a self-extracting
// Windows program.
#include <iostream>
#include <new>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/build_command.h"
#include "common/file_io.h"
#include "zipfile/entry_names.h"

namespace {
enum { MMAP_FROM = 1 << 20 };
}  // namespace

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>

#include "zipfile/code_page.h"
#include "zipfile/code_page_system.h"

namespace {

// The arguments in UTF-8, which the texts (caption, prompt, ...) are stored
// in, from the UTF-16 command line: main's argv has them in the ANSI code
// page, where a text outside it is already lost. When the system splits the
// line otherwise than the runtime did, argv as it is.
Options ParseArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return ParseCommandLine(argc, argv);
  std::vector<std::string> args;
  for (int i = 0; i < count; i++) args.push_back(Utf8OfWide(wide[i]));
  LocalFree(wide);
  if (count != argc) return ParseCommandLine(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  return ParseCommandLine(argc, pointers.data());
}

// The files are opened by narrow names, which the system reads in the ANSI
// code page: the paths go back to it. A path that code page cannot hold is
// refused by name rather than opened with stand-in characters.
void PathsInCodePage(Options& o) {
  for (std::string* path : {&o.input, &o.output, &o.stub, &o.inspectFile, &o.passwordFile, &o.iconFile}) {
    CodePageText converted = ToCodePage(*path, GetACP());
    if (!converted.problem.empty()) throw std::runtime_error(*path + ": the name " + converted.problem);
    *path = converted.bytes;
  }
}

// Whether the exception is a read of a mapped file's page that the file no
// longer holds: EXCEPTION_IN_PAGE_ERROR, where other systems raise SIGBUS;
// Wine raises an access violation within the mapped view instead.
bool IsMappedPageGone(const EXCEPTION_RECORD& record) {
  if (record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) return true;
  if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2 ||
      record.ExceptionInformation[0] != 0)  // a read
    return false;
  MEMORY_BASIC_INFORMATION region{};
  return VirtualQuery(reinterpret_cast<const void*>(record.ExceptionInformation[1]), &region, sizeof region) ==
             sizeof region &&
         region.Type == MEM_MAPPED;
}

// A mapped input cut short by another program while it is read: said in
// the words used where it raises SIGBUS; then the handler of SIGTERM
// removes the temporary output, as for a run stopped, and ends the run. The
// system deletes no file that is open, so the streams are closed first; the
// fault is in reading, where no stream is being written.
LONG CALLBACK OnInputCutShort(EXCEPTION_POINTERS* exception) {
  if (!IsMappedPageGone(*exception->ExceptionRecord)) return EXCEPTION_CONTINUE_SEARCH;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), INPUT_CUT_SHORT, sizeof INPUT_CUT_SHORT - 1, &written, nullptr);
  _fcloseall();
  std::raise(SIGTERM);
  ExitProcess(1);  // when no handler ended the run
}

void CatchInputsCutShort() { AddVectoredExceptionHandler(1, OnInputCutShort); }

}  // namespace
#else
static Options ParseArguments(int argc, char** argv) { return ParseCommandLine(argc, argv); }
static void PathsInCodePage(Options&) {}
// SIGBUS, the same fault here, is caught where the input is mapped.
static void CatchInputsCutShort() {}
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // The files packed at the same time come and go in buffers of up to tens
  // of megabytes; from the system's pages, always, so that each one's pages
  // go back when it is freed. Left to itself the C library takes them from
  // its heap after the first is freed, and the heap keeps what it has.
  mallopt(M_MMAP_THRESHOLD, MMAP_FROM);
#endif
  CatchInputsCutShort();
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "mksfx: " << PrintableName(e.what()) << "\n" << USAGE_HINT;
    return 2;
  }
  try {
    PathsInCodePage(options);
    switch (options.mode) {
      case Mode::Help:
        std::cout << UsageText();
        break;
      case Mode::Version:
        std::cout << VersionText();
        break;
      case Mode::Dump:
        RunDump(options);
        break;
      case Mode::List:
        RunList(options);
        break;
      case Mode::Test:
        RunTest(options);
        break;
      case Mode::Build:
        RunBuild(options, argv[0]);
        break;
    }
  } catch (const std::bad_alloc&) {
    // The output is written to a temporary file renamed over it at the end,
    // which the unwinding has removed.
    std::cout.flush();
    std::cerr << "mksfx: ran out of memory (the system would give no more); nothing was written\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "mksfx: " << PrintableName(e.what()) << "\n";
    return 1;
  }
  return 0;
}
