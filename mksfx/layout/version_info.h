// A program's version information: the VERSIONINFO resource that the
// file's Properties and GetFileVersionInfo read, made from --version-info
// settings and read back for --dump and --list.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"

using VersionStrings = std::vector<std::pair<std::string, std::string>>;  // key, UTF-8 value

struct VersionInfo {
  VersionStrings strings;  // in the order of VERSION_KEYS
  std::uint16_t fileVersion[4] = {}, productVersion[4] = {};
};

enum { VERSION_KEY_COUNT = 7, VERSION_VALUE_MOST = 255 };
// The keys --version-info takes, in the order they are written.
extern const char* const VERSION_KEYS[VERSION_KEY_COUNT];

// settings: "KEY=VALUE" each, as given. Refuses, with a BuildError starting
// "--version-info: ", an unknown key, a key given twice, a FileVersion or
// ProductVersion that is not four numbers of 0 to 65535, and a value that is
// not UTF-8, holds a NUL or is longer than VERSION_VALUE_MOST characters.
VersionInfo ParseVersionSettings(const std::vector<std::string>& settings);

// VS_VERSIONINFO: the fixed part with the two versions, one string table in
// US English and Unicode, and the translation that names it.
Bytes VersionResource(const VersionInfo& info);

// The strings of the resource's first string table; a resource that is not
// laid out as one is a BuildError naming label.
VersionStrings ReadVersionStrings(const Bytes& resource, const std::string& label);
