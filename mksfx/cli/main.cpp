// mksfx: turns a ZIP archive, or a folder's tree, into a self-extracting
// Windows program.
#include <iostream>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/build_command.h"

namespace {
enum { MMAP_FROM = 1 << 20 };
}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // The files packed at the same time come and go in buffers of up to tens
  // of megabytes; from the system's pages, always, so that each one's pages
  // go back when it is freed. Left to itself the C library takes them from
  // its heap after the first is freed, and the heap keeps what it has.
  mallopt(M_MMAP_THRESHOLD, MMAP_FROM);
#endif
  Options options;
  try {
    options = ParseCommandLine(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "mksfx: " << e.what() << "\n" << USAGE_HINT;
    return 2;
  }
  try {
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
    std::cerr << "mksfx: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
