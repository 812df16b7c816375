// Fuzzes the builder's readers of resources, which meet files from users:
// the .ico file of --icon, and the resource tree, icon group and version
// resource of a self-extractor that --dump and --list read. The first byte
// picks the reader; the rest is its input:
//   0  an .ico file; what it gives must survive the icon group resource
//   1  a version resource
//   2  a resource section at address 0x1000: every group and version in it
//      is read too, and the tree laid out again must read back and lay out
//      the same
//   3  --version-info settings, one a line: a resource made of what is
//      taken must give back the same strings
// A BuildError is a refusal and fine, unless it is the bare one of a
// bounds-checked read that ran off the end; anything else that escapes, and
// a round trip that comes back otherwise, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/icon_file.h"
#include "layout/resource_tree.h"
#include "layout/version_info.h"

namespace {

const char LABEL[] = "in.exe";
const std::uint32_t SECTION_ADDRESS = 0x1000;

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Finding(what);
}

PeHeaders SectionAt(const Bytes& section) {
  PeHeaders pe{};
  std::uint32_t size = static_cast<std::uint32_t>(section.size());
  pe.sections.push_back({".rsrc", size, SECTION_ADDRESS, size, 0, 0x40000040});
  pe.directories.assign(16, PeDirectory{0, 0});
  pe.directories[PE_RESOURCE_DIRECTORY] = {SECTION_ADDRESS, size};
  return pe;
}

void Icons(const Bytes& in) {
  std::vector<IconImage> images = ParseIconFile(in, LABEL);
  std::vector<IconGroupEntry> entries = ReadIconGroup(IconGroup(images, 1), LABEL);
  Check(entries.size() == images.size(), "the group lists another number of images");
  for (std::size_t i = 0; i < images.size(); ++i)
    Check(entries[i].width == (images[i].width ? images[i].width : 256u) && entries[i].id == i + 1 &&
              entries[i].bitCount == images[i].bitCount,
          "a group entry differs from its image");
}

void Tree(const Bytes& in) {
  std::vector<Resource> read = ReadResources(in, SectionAt(in), LABEL);
  for (const Resource* group : ResourcesOfType(read, RESOURCE_GROUP_ICON)) {
    try {
      ReadIconGroup(group->data, LABEL);
    } catch (const BuildError&) {
    }
  }
  for (const Resource* version : ResourcesOfType(read, RESOURCE_VERSION)) {
    try {
      ReadVersionStrings(version->data, LABEL);
    } catch (const BuildError&) {
    }
  }
  // Laid out, the tree is in the order the lookup wants: read back and laid
  // out once more it comes out the same.
  Bytes again = LayOutResources(read, SECTION_ADDRESS);
  std::vector<Resource> reread = ReadResources(again, SectionAt(again), LABEL);
  Check(reread.size() == read.size(), "the tree laid out again holds another number of resources");
  Check(LayOutResources(reread, SECTION_ADDRESS) == again, "the tree laid out again reads otherwise");
}

void Settings(const Bytes& in) {
  std::vector<std::string> settings;
  std::string text(in.begin(), in.end());
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    settings.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  VersionInfo info = ParseVersionSettings(settings);
  Check(ReadVersionStrings(VersionResource(info), LABEL) == info.strings, "the version strings read otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Bytes in(data + 1, data + size);
  try {
    switch (data[0] % 4) {
      case 0: Icons(in); break;
      case 1: ReadVersionStrings(in, LABEL); break;
      case 2: Tree(in); break;
      case 3: Settings(in); break;
    }
  } catch (const BuildError& e) {
    if (std::strncmp(e.what(), "unexpected end of data", 22) == 0) Finding(e.what());
  }
  return 0;
}
