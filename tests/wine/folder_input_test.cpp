// A folder made into a self-extractor by mksfx.exe, at its fastest level, its
// default level and with --best, comes out of the stub unchanged: every file's bytes, every
// empty folder, and the times to the two seconds a ZIP entry can hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "driver.h"

namespace {

// One folder's contents for comparison; paths are relative to the root and begin with "\" (as in
// "\large.txt") because ReadTree starts from an empty relative path, and folders map to true, so
// only their key set matters.
struct Tree {
  std::map<std::string, std::string> files;  // relative path -> bytes
  std::map<std::string, FILETIME> times;
  std::map<std::string, bool> folders;
};

// Gives the same bytes on every run for a given folder and file number. Every seventh file is
// empty, file numbers divisible by 3 get the repeating alphabet, and the rest get the high bits of
// a linear congruential sequence. The size is (file*977 + folder*131) % 9000, so folder 1, file 2
// has 2085 bytes and folder 0, file 0 has none.
std::string Content(int folder, int file) {
  // Text, repetitive and incompressible parts, and empty files.
  if (file % 7 == 6) return "";
  std::string s;
  unsigned x = 2654435761u * (unsigned)(folder * 31 + file + 1);
  int size = (file * 977 + folder * 131) % 9000;
  for (int i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    s += (file % 3 == 0) ? (char)('a' + (i % 26)) : (char)(x >> 16);
  }
  return s;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // CREATE_NEW fails on an existing name, so a path written twice stops the test; an ASSERT here
  // returns only from this function, not from the test.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr));
  CloseHandle(h);
}

// Over a million bytes, so that --best deflates it in two parts.
std::string LargeContent() {
  std::string s;
  unsigned x = 12345;
  // Short numbered lines, some ending in CRLF, are added until the text reaches 1,200,000 bytes.
  while (s.size() < 1200000) {
    x = x * 1103515245u + 12345u;
    s += "entry " + std::to_string(x >> 20) + (x & 0x100 ? " folder\r\n" : " ");
  }
  return s;
}

// Folders 3, 7 and 11 get only an empty subfolder; every other folder gets 14 files, with the
// even-numbered ones placed beside the inner subfolder and the odd ones inside it.
void MakeTree(const std::string& root) {
  WriteBytes(root + "\\large.txt", LargeContent());
  for (int d = 0; d < 12; d++) {
    std::string folder = root + "\\folder " + std::to_string(d);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    if (d % 4 == 3) {
      ASSERT_TRUE(CreateDirectoryA((folder + "\\empty").c_str(), nullptr));
      continue;
    }
    std::string inner = folder + "\\inner";
    ASSERT_TRUE(CreateDirectoryA(inner.c_str(), nullptr));
    for (int f = 0; f < 14; f++) {
      WriteBytes((f % 2 ? inner : folder) + "\\file " + std::to_string(f) + ".dat", Content(d, f));
    }
  }
}

void ReadTree(const std::string& root, const std::string& relative, Tree& tree) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + relative + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = relative + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree.folders[path] = true;
      ReadTree(root, path, tree);
    } else {
      HANDLE h = CreateFileA((root + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      // The buffer is sized from the find data; ReadFile is skipped for an empty file, whose
      // string has no first byte to read into.
      std::string bytes(found.nFileSizeLow, '\0');
      DWORD got = 0;
      if (!bytes.empty()) ReadFile(h, &bytes[0], (DWORD)bytes.size(), &got, nullptr);
      CloseHandle(h);
      tree.files[path] = bytes;
      tree.times[path] = found.ftLastWriteTime;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// A FILETIME counts 100-nanosecond steps, so 20,000,000 ticks below is two seconds.
long long Ticks(const FILETIME& t) { return ((long long)t.dwHighDateTime << 32) | t.dwLowDateTime; }

std::string LevelName(const char* options) {
  // "" gives Default; " --best" has '-' at indexes 1 and 2 and gives Best; " -1" has '1' at index
  // 2 and gives Fastest. For "", the first test settles the result before index 1 is read.
  return options[0] == 0 ? "Default" : options[1] == '-' && options[2] == '-' ? "Best" : "Fastest";
}

class FolderInput : public ::testing::TestWithParam<const char*> {};

TEST_P(FolderInput, TreeComesOutUnchanged) {
  // A separate folder for each level keeps the three instantiations' files apart.
  const std::string work = driver::FreshFolder(std::string("folder_input") + LevelName(GetParam()));
  const std::string source = work + "\\source";
  ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
  MakeTree(source);
  const std::string exe = work + "\\tree.exe";
  // Each option string starts with a blank, so "-q" + " --best" gives "-q --best", and the default
  // level passes "-q" alone.
  const driver::ConsoleResult built = driver::RunConsole(
      driver::MksfxExe(),
      std::string("-q") + GetParam() + " --stub \"" + driver::StubExe() + "\" \"" + source + "\" -o \"" + exe + "\"");
  ASSERT_TRUE(built.ended && built.code == 0) << built.output;

  driver::Process process;
  const std::string out = work + "\\out";
  ASSERT_TRUE(driver::Start(process, exe, "/AUTO \"" + out + "\""));
  const driver::ExitResult result = driver::WaitForExit(process);
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.code, driver::kExitDone);

  Tree expected, actual;
  ReadTree(source, "", expected);
  ReadTree(out, "", actual);
  EXPECT_EQ(actual.folders, expected.folders);
  ASSERT_EQ(actual.files.size(), expected.files.size());
  for (const auto& [path, bytes] : expected.files) {
    ASSERT_TRUE(actual.files.count(path)) << path;
    EXPECT_EQ(actual.files[path], bytes) << path;
    // DOS times have two-second steps.
    long long difference = Ticks(actual.times[path]) - Ticks(expected.times[path]);
    EXPECT_LE(difference < 0 ? -difference : difference, 20000000LL) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FolderInput, ::testing::Values(" -1", "", " --best"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return LevelName(info.param); });

}  // namespace
