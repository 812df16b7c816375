// The icon and the version information a self-extractor shows: put into the
// stub's resource section before the archive is appended, and read back from
// a finished file for --dump and --list.
#pragma once
#include <string>
#include <vector>

#include "common/bytes.h"
#include "layout/icon_file.h"
#include "layout/version_info.h"

struct ResourceChoices {
  std::string iconLabel;  // the .ico file as the user named it; empty keeps the stub's icon
  std::vector<IconImage> icons;
  bool withVersion = false;
  VersionInfo version;
};

// The stub with its icon group replaced by the chosen icons (keeping the
// group's name and language) and with the version resource, each only when
// chosen, in a rebuilt resource section (see ReplaceSectionData). Refuses,
// naming stubLabel, a stub that is not usable or has no resource section.
Bytes StubWithResources(const Bytes& stub, const std::string& stubLabel, const ResourceChoices& choices);

// One line each: the icon sizes of the first icon group ("32x32 4-bit,
// 256x256 32-bit PNG") and the version strings ("FileVersion \"1.0.0.0\",
// ProductName \"Sample\""); empty for what the file does not carry,
// both empty for a file that is not a PE image. A damaged resource tree is
// a BuildError naming label.
struct ResourceSummary {
  std::string icons, version;
};
ResourceSummary SummarizeResources(ByteView file, const std::string& label);
