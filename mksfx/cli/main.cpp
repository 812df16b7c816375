// mksfx: turns a ZIP archive, or a folder's tree, into a self-extracting
// Windows program.
#include <iostream>

#include "cli/build_command.h"

int main(int argc, char** argv) {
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
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "mksfx: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
