// The resources of a PE image: the resource section's three-level tree
// (type, name, language) read into a flat list, and a list laid out as a
// resource section again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "layout/pe_image.h"

// A type or a name: a number, or a string when text is not empty.
struct ResourceId {
  std::uint16_t number = 0;
  std::u16string text;
  bool operator==(const ResourceId& o) const { return number == o.number && text == o.text; }
};

struct Resource {
  ResourceId type, name;
  std::uint16_t language = 0;
  std::uint32_t codePage = 0;
  Bytes data;
};

enum : std::uint16_t {
  RESOURCE_ICON = 3,
  RESOURCE_GROUP_ICON = 14,
  RESOURCE_VERSION = 16,
  RESOURCE_MANIFEST = 24,
  LANGUAGE_US_ENGLISH = 0x0409,
};

// The tree at the image's resource directory, in the order it holds them;
// none when the image has no resource directory. A tree that leads outside
// the image, or deeper than three levels, is a BuildError naming label.
std::vector<Resource> ReadResources(ByteView image, const PeHeaders& pe, const std::string& label);

// The bytes of a resource section at address sectionAddress holding the
// resources, ordered as the system's lookup expects: names before numbers,
// names by their upper-case text, numbers rising.
Bytes LayOutResources(std::vector<Resource> resources, std::uint32_t sectionAddress);

// The resources of one type.
std::vector<const Resource*> ResourcesOfType(const std::vector<Resource>& all, std::uint16_t type);
