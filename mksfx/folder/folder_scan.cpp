/*
 * Walks a folder tree depth first and gathers its regular files and empty folders as entries, each
 * with its size, its stored name and a DOS modification time. Every step shares one Scanner, which
 * holds the entries and warnings found so far and a stack of the canonical paths of the folders
 * being walked. A child is skipped when it is the output, is followed when it is a link (unless
 * links are left out), and is refused through RefuseEntry when it cannot be packed. ScanFolder
 * then totals the sizes, rejects an empty tree, sorts the entries by name and adds the warnings
 * from checking the names.
 */
#include "folder/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/bytes.h"
#include "common/file_io.h"
#include "zipfile/entry_names.h"
#include "zip/zip_layout.h"

namespace fs = std::filesystem;

namespace {

struct Scanner {
  const std::string& label;
  // When set, an upper bound on every entry's modification time, in seconds.
  std::optional<std::int64_t> latestTime;
  std::vector<FolderEntry> entries;
  std::vector<fs::path> ancestors;  // canonical paths of the folders being walked
  fs::path leaveOut;                // the output, or empty
  bool followLinks;
  std::vector<std::string> warnings;
};

// The last path component, which is the name used for matching the output, sorting children and
// building entry names.
std::string PartName(const fs::path& p) {
#ifdef _WIN32
  return p.filename().u8string();
#else
  return p.filename().string();
#endif
}

// The output, or a temporary file of it, in the folder being packed.
bool IsOutput(const Scanner& s, const fs::path& child, const std::string& part) {
  if (s.leaveOut.empty()) return false;
  std::string output = PartName(s.leaveOut);
  // Matches the output's own name, or any name that begins with that name followed by
  // TEMPORARY_MARK. A shorter name fails the compare.
  if (part != output && part.compare(0, output.size() + std::strlen(TEMPORARY_MARK), output + TEMPORARY_MARK) != 0)
    return false;
  std::error_code error;
  // Only a match in the output's own folder is left out; a file of the same name elsewhere in the
  // tree is packed.
  return fs::canonical(child.parent_path(), error) == s.leaveOut.parent_path();
}


// What a file that is neither a regular file nor a folder is, in messages.
std::string KindOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "something";
  }
}

std::int64_t ModifiedSeconds(const Scanner& s, const fs::path& path, const std::string& name) {
#ifdef _WIN32
  struct __stat64 st;
  if (_wstat64(path.c_str(), &st) != 0) RefuseEntry(s.label, name, std::strerror(errno));
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) RefuseEntry(s.label, name, std::strerror(errno));
#endif
  return st.st_mtime;
}

std::vector<fs::path> Children(const Scanner& s, const fs::path& folder, const std::string& name) {
  std::vector<fs::path> children;
  std::error_code error;
  // Iteration stops at the first error. An unreadable root, whose name is empty, fails the whole
  // build, while a subfolder is refused under its own name.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    children.push_back(it->path());
  if (error) {
    if (name.empty()) throw BuildError("cannot read folder " + s.label + ": " + error.message());
    RefuseEntry(s.label, name, "cannot be read: " + error.message());
  }
  // Children are sorted by name, so warnings and refusals come in the same order whatever order
  // the file system lists them in.
  std::sort(children.begin(), children.end(),
            [](const fs::path& a, const fs::path& b) { return PartName(a) < PartName(b); });
  return children;
}

void AddEntry(Scanner& s, const fs::path& path, const std::string& name, bool folder, std::uint64_t size) {
  FolderEntry e;
  e.name = name;
  e.storedName = StoredName(s.label, name);
  e.path = path;
  e.folder = folder;
  e.size = size;
  std::int64_t modified = ModifiedSeconds(s, path, name);
  // A time later than latestTime is clamped to it before the DOS conversion.
  if (s.latestTime && modified > *s.latestTime) modified = *s.latestTime;
  e.modified = ToDosTime(modified);
  s.entries.push_back(std::move(e));
}

void Walk(Scanner& s, const fs::path& folder, const std::string& prefix);

void AddChild(Scanner& s, const fs::path& child, const std::string& prefix) {
  std::string part = PartName(child), name = prefix + part;
  if (IsOutput(s, child, part)) return;
  CheckWindowsName(s.label, name, part);
  std::error_code error;
  bool link = fs::is_symlink(fs::symlink_status(child, error));
  // Both calls share error, and status runs second, so the checks below see status's error. status
  // follows the link to its target.
  fs::file_status target = fs::status(child, error);
  // Whatever a link leads to, the messages name the link, under the folder.
  if (link && !s.followLinks) {
    s.warnings.push_back(s.label + ": entry \"" + PrintableName(name) +
                         "\": a symbolic link, left out (--no-follow)");
    return;
  }
  if (link && error == std::errc::too_many_symbolic_link_levels)
    RefuseEntry(s.label, name, "a symbolic link in a loop (following it leads back to a link on the way)");
  if (link && target.type() == fs::file_type::none)
    RefuseEntry(s.label, name, "a symbolic link that cannot be followed: " + error.message());
  if (link && !fs::exists(target)) RefuseEntry(s.label, name, "a symbolic link to nothing");
  if (fs::is_directory(target)) {
    fs::path real = fs::canonical(child, error);
    // A link whose target is the root or a folder on the current path would make the walk recurse
    // forever.
    if (std::find(s.ancestors.begin(), s.ancestors.end(), real) != s.ancestors.end())
      RefuseEntry(s.label, name + "/", "a symbolic link to a folder that holds it");
    std::size_t before = s.entries.size();
    s.ancestors.push_back(real);
    Walk(s, child, name + "/");
    s.ancestors.pop_back();
    // A folder that added no entries gets one of its own, with a trailing slash and size 0. That
    // happens when it is empty or when all its children were skipped as the output or as links.
    if (s.entries.size() == before) AddEntry(s, child, name + "/", true, 0);
  } else if (fs::is_regular_file(target)) {
    // file_size follows a link, so this is the target's size.
    std::uint64_t size = fs::file_size(child, error);
    if (error) RefuseEntry(s.label, name, "cannot be read: " + error.message());
    AddEntry(s, child, name, false, size);
  } else if (link) {
    RefuseEntry(s.label, name, "a symbolic link to " + KindOf(target) + ", which is neither a regular file nor a folder");
  } else {
    RefuseEntry(s.label, name, "neither a regular file nor a folder");
  }
}

void Walk(Scanner& s, const fs::path& folder, const std::string& prefix) {
  for (const fs::path& child : Children(s, folder, prefix)) AddChild(s, child, prefix);
}

}  // namespace

FolderScan ScanFolder(const std::string& label, std::optional<std::int64_t> latestTime, const fs::path& leaveOut,
                      bool followLinks) {
  Scanner s{label, latestTime, {}, {}, leaveOut, followLinks, {}};
  std::error_code error;
  // Seeding with the root's canonical path means a link back to the root is caught as a loop.
  s.ancestors.push_back(fs::canonical(label, error));
  Walk(s, fs::path(label), "");
  FolderScan scan;
  for (const FolderEntry& e : s.entries) {
    scan.totalBytes += e.size;
    scan.fileCount += e.folder ? 0 : 1;
  }
  // Empty folders count as entries, so a tree holding only empty folders passes this check.
  if (s.entries.empty()) throw BuildError(label + ": the folder holds no files or folders");
  // The sort compares whole names, including the slash appended to folders. For example, "a.txt"
  // sorts before "a/b" because '.' precedes '/'.
  std::sort(s.entries.begin(), s.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  std::vector<NamedEntry> names;
  for (const FolderEntry& e : s.entries) names.push_back({e.name, e.storedName});
  scan.warnings = std::move(s.warnings);
  for (std::string& w : CheckWrittenNames(label, names)) scan.warnings.push_back(std::move(w));
  scan.entries = std::move(s.entries);
  return scan;
}
