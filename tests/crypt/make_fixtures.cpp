// Makes the encrypted test archives with the real tools (zip, 7z) and checks
// with unzip that each wrong password of the table is refused by the check
// byte. The encryption header starts with random bytes, so a wrong password
// passes the check by chance once in 256 tries; such an archive is made again.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture_cases.h"
#include "sample_data.h"

namespace {

const int MaxAttempts = 20;
const int UnzipBadPassword = 82;  // unzip: every entry skipped, wrong password

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

int Run(const std::string& folder, const std::string& command) {
  std::string line = "cd " + Quoted(folder) + " && { " + command + " ; } >/dev/null";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteSources(const std::filesystem::path& folder) {
  for (const fixtures::SourceFile& s : fixtures::SourceFiles) {
    harness::Bytes bytes = s.kind == fixtures::SourceFile::TEXT ? harness::MakeText(s.size, s.seed)
                                                                : harness::MakeBinary(s.size, s.seed);
    std::ofstream out(folder / s.name, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    if (!out) throw std::runtime_error(std::string("cannot write ") + s.name);
  }
}

bool RefusesWrongPasswords(const std::string& folder, const fixtures::Archive& a) {
  for (const char* wrong : a.wrongPasswords) {
    std::string test = "unzip -qq -t -P " + Quoted(wrong) + " " + a.file + " 2>/dev/null";
    if (Run(folder, test) != UnzipBadPassword) return false;
  }
  return true;
}

void MakeArchive(const std::string& folder, const fixtures::Archive& a) {
  char command[512];
  std::snprintf(command, sizeof command, a.command, Quoted(a.password).c_str());
  for (int attempt = 1; attempt <= MaxAttempts; attempt++) {
    std::filesystem::remove(std::filesystem::path(folder) / a.file);
    int status = Run(folder, command);
    if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
    if (RefusesWrongPasswords(folder, a)) return;
  }
  throw std::runtime_error(std::string(a.file) + ": unzip still accepts a wrong password");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  try {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteSources(folder);
    for (const fixtures::Archive& a : fixtures::Archives) MakeArchive(folder, a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
