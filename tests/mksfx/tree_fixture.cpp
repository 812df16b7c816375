/*
 * Writes a deterministic sample tree and compares extracted trees with it. A linear congruential
 * step drives all content, so each file index always yields the same bytes, name, folder and time.
 * WriteSampleTree writes files through WriteFileAt and adds empty folders; CompareTrees diffs the
 * sorted lists of TreePaths.
 */
#include "tree_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

enum { SAMPLE_FILES = 320, FOLDERS = 7 };
const std::int64_t BASE_TIME = 1560602097;  // 2019-06-15 12:34:57 UTC, an odd second

std::uint32_t NextRandom(std::uint32_t& state) { return state = state * 1664525u + 1013904223u; }

Bytes ContentOf(int i) {
  // The first draw sets a size below 6000. The advanced seed then starts the content, and because
  // the generators take it by value, both parts of case 2 start from the same state.
  std::uint32_t seed = static_cast<std::uint32_t>(i) * 7919u + 1;
  std::size_t size = NextRandom(seed) % 6000;
  switch (i % 5) {
    case 0: return Bytes();
    case 1: return NoiseContent(seed, size);
    case 2: {  // text with a block of noise inside
      Bytes b = TextContent(seed, size);
      Bytes n = NoiseContent(seed, size / 3);
      // The noise goes into the middle of the text: for size 3000, 1000 noise bytes land at offset
      // 1500.
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), n.begin(), n.end());
      return b;
    }
    // For i % 5 of 3 or 4 the text grows by 0, 40000 or 80000 bytes with i % 3: i = 3 adds
    // nothing, and i = 8 adds 80000.
    default: return TextContent(seed, size + 40000 * (i % 3));
  }
}

std::string FolderOf(int i) {
  static const char* const FOLDERS_NAMED[FOLDERS] = {"docs", "café", "Grüße über alles", "src/lib", "src/lib/inner",
                                                     "data sets", "ñandú/Zürich"};
  return std::string(FOLDERS_NAMED[i % FOLDERS]) + "/";
}

std::string FileNameOf(int i) {
  static const char* const STEMS[] = {"file", "naïve résumé", "report final", "€uro", "plain"};
  static const char* const EXTENSIONS[] = {".txt", ".bin", ".dat", ""};
  return std::string(STEMS[i % 5]) + " " + std::to_string(i) + EXTENSIONS[i % 4];
}

}  // namespace

Bytes TextContent(std::uint32_t seed, std::size_t size) {
  static const char* const WORDS[] = {"archive ", "folder ", "entry ", "deflate ", "window ", "stub ", "name ",
                                      "time\n", "bytes ", "header "};
  std::string text;
  while (text.size() < size) text += WORDS[(NextRandom(seed) >> 16) % 10];
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes NoiseContent(std::uint32_t seed, std::size_t size) {
  Bytes b(size);
  for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(NextRandom(seed) >> 24);
  return b;
}

void WriteFileAt(const std::string& path, const Bytes& content, std::int64_t mtime) {
  fs::create_directories(fs::path(path).parent_path());
  WriteBytes(path, content);
  struct timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path);
}

void WriteSampleTree(const std::string& root) {
  for (int i = 0; i < SAMPLE_FILES; ++i)
    WriteFileAt(root + "/" + (i < 20 ? "" : FolderOf(i)) + FileNameOf(i), ContentOf(i), BASE_TIME + i * 86399LL * 7);
  for (const char* folder : {"empty", "leer ä", "deep/a/b/c/d", "docs/nothing here"})
    fs::create_directories(root + "/" + folder);
}

std::vector<std::string> TreePaths(const std::string& root) {
  std::vector<std::string> paths;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(e.path(), root).string();
    // Folders carry a trailing '/', so empty folders are compared too.
    paths.push_back(e.is_directory() ? relative + "/" : relative);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string CompareTrees(const std::string& expected, const std::string& actual, bool times) {
  std::vector<std::string> want = TreePaths(expected), got = TreePaths(actual);
  std::string differences;
  for (const std::string& p : want)
    if (!std::binary_search(got.begin(), got.end(), p)) differences += "missing: " + p + "\n";
  for (const std::string& p : got)
    if (!std::binary_search(want.begin(), want.end(), p)) differences += "extra: " + p + "\n";
  for (const std::string& p : want) {
    if (p.back() == '/' || !std::binary_search(got.begin(), got.end(), p)) continue;
    if (ReadBytes(expected + "/" + p) != ReadBytes(actual + "/" + p)) differences += "bytes differ: " + p + "\n";
    struct stat a, b;
    // A file whose time cannot be read is skipped without a report.
    if (!times || stat((expected + "/" + p).c_str(), &a) != 0 || stat((actual + "/" + p).c_str(), &b) != 0) continue;
    // The source's time is rounded up to even: 1560602097 expects 1560602098, and an even time
    // must stay the same.
    if (b.st_mtime != a.st_mtime + (a.st_mtime & 1))
      differences += "time differs: " + p + " " + std::to_string(a.st_mtime) + " -> " + std::to_string(b.st_mtime) + "\n";
  }
  return differences;
}
