// Paths of the build tree as the programs under Wine see them.
#include "driver.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "wine_paths.h"  // generated: Unix paths of this build

namespace driver {

// Prefixes "Z:" and turns every slash into a backslash, so "/tmp/a" becomes "Z:\tmp\a"; the drive
// letter is prepended and nothing else is checked.
std::string WindowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string FixturePath(const std::string& relative) {
  return WindowsPath(std::string(SFX_WINE_FIXTURE_DIR) + "/" + relative);
}

// Both calls share one error_code, and std::filesystem clears it on success, so only a failure of
// create_directories is reported; a folder that could not be removed but still exists passes
// unnoticed.
std::string FreshFolder(const std::string& name) {
  const std::string path = WindowsPath(std::string(SFX_WINE_SCRATCH_DIR) + "/" + name);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  std::filesystem::create_directories(path, error);
  if (error) ADD_FAILURE() << "cannot make the folder " << path << ": " << error.message();
  return path;
}

std::string StubExe() { return WindowsPath(SFX_WINE_STUB_EXE); }

// An empty configured path stays empty instead of becoming "Z:", so callers can test empty() to
// learn that there is no mksfx program.
std::string MksfxExe() {
  const std::string path = SFX_WINE_MKSFX_EXE;
  return path.empty() ? path : WindowsPath(path);
}

std::string TestAppExe() { return WindowsPath(SFX_WINE_TESTAPP_EXE); }

}  // namespace driver
