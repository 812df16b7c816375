/*
 * Rewrites a stub's resource section so it carries the chosen icons and version resource, and
 * turns those resources back into text for a finished file. StubWithResources reads the PE
 * headers, finds the section that starts at the resource directory, and reads every resource into
 * a flat list. It edits that list with ReplaceIcons and RemoveType, then has LayOutResources and
 * ReplaceSectionData rebuild the section at its old virtual address. SummarizeResources reads the
 * same list and formats the first icon group and the first version resource through IconsText and
 * VersionText.
 */
#include "layout/stub_resources.h"

#include <algorithm>

#include "layout/params_block.h"
#include "layout/pe_image.h"
#include "layout/resource_tree.h"
#include "layout/sfx_layout.h"

namespace {

// The resource directory must begin exactly at a section's start; a directory that lies inside a
// section, or a zero directory address, is refused.
std::size_t ResourceSection(const PeHeaders& pe, const std::string& label) {
  PeDirectory resources = DirectoryOf(pe, PE_RESOURCE_DIRECTORY);
  for (std::size_t i = 0; i < pe.sections.size(); ++i)
    if (resources.address != 0 && pe.sections[i].virtualAddress == resources.address) return i;
  throw BuildError(label + ": has no resource section of its own to hold the icon and the version information");
}

ResourceId Number(std::uint16_t n) { return ResourceId{n, {}}; }

// Drops every resource of the type, whatever its name or language.
void RemoveType(std::vector<Resource>& resources, std::uint16_t type) {
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const Resource& r) { return r.type == Number(type); }),
                  resources.end());
}

// The icons become icon resources 1, 2, ... of the first group's language,
// listed by a group of the first group's name.
void ReplaceIcons(std::vector<Resource>& resources, const std::vector<IconImage>& icons) {
  // These defaults (name 1, US English, code page 0) hold only when the stub has no icon group.
  // Icons are numbered from 1, matching the ids pushed below, so three icons become ids 1, 2 and
  // 3.
  Resource group{Number(RESOURCE_GROUP_ICON), Number(1), LANGUAGE_US_ENGLISH, 0, IconGroup(icons, 1)};
  std::vector<const Resource*> groups = ResourcesOfType(resources, RESOURCE_GROUP_ICON);
  if (!groups.empty()) {
    group.name = groups.front()->name;
    group.language = groups.front()->language;
    group.codePage = groups.front()->codePage;
  }
  // The group's name and language are copied above before this erase, because the pointers in
  // groups point into resources and stop being valid here. Icons and groups of every other
  // language and name are dropped too.
  RemoveType(resources, RESOURCE_ICON);
  RemoveType(resources, RESOURCE_GROUP_ICON);
  for (std::size_t i = 0; i < icons.size(); ++i)
    resources.push_back({Number(RESOURCE_ICON), Number(static_cast<std::uint16_t>(i + 1)), group.language,
                         group.codePage, icons[i].data});
  resources.push_back(std::move(group));
}

// Each entry of the first group adds " PNG" when an icon resource with the entry's id and the
// group's language holds PNG data.
std::string IconsText(const std::vector<Resource>& all, const std::string& label) {
  std::vector<const Resource*> groups = ResourcesOfType(all, RESOURCE_GROUP_ICON);
  if (groups.empty()) return "";
  std::vector<const Resource*> icons = ResourcesOfType(all, RESOURCE_ICON);
  std::string text;
  for (const IconGroupEntry& e : ReadIconGroup(groups.front()->data, label)) {
    text += (text.empty() ? "" : ", ") + std::to_string(e.width) + "x" + std::to_string(e.height) + " " +
            std::to_string(e.bitCount) + "-bit";
    for (const Resource* icon : icons)
      if (icon->name == Number(e.id) && icon->language == groups.front()->language && IsPng(icon->data))
        text += " PNG";
  }
  return text;
}

// Uses only the first version resource; values are put in quotes as they are, without escaping.
std::string VersionText(const std::vector<Resource>& all, const std::string& label) {
  std::vector<const Resource*> versions = ResourcesOfType(all, RESOURCE_VERSION);
  if (versions.empty()) return "";
  std::string text;
  for (const auto& [key, value] : ReadVersionStrings(versions.front()->data, label))
    text += (text.empty() ? "" : ", ") + key + " \"" + value + "\"";
  return text;
}

}  // namespace

Bytes StubWithResources(const Bytes& stub, const std::string& stubLabel, const ResourceChoices& choices) {
  // With nothing chosen the stub comes back unchanged, without even being checked.
  if (choices.iconLabel.empty() && !choices.withVersion) return stub;
  CheckStub(stub, stubLabel);
  PeHeaders pe = ReadPeHeaders(stub, stubLabel);
  std::size_t section = ResourceSection(pe, stubLabel);
  std::vector<Resource> resources = ReadResources(stub, pe, stubLabel);
  if (!choices.iconLabel.empty()) ReplaceIcons(resources, choices.icons);
  if (choices.withVersion) {
    RemoveType(resources, RESOURCE_VERSION);
    resources.push_back(
        {Number(RESOURCE_VERSION), Number(1), LANGUAGE_US_ENGLISH, 0, VersionResource(choices.version)});
  }
  Bytes out = stub;
  ReplaceSectionData(out, stubLabel, section, LayOutResources(resources, pe.sections[section].virtualAddress),
                     PE_RESOURCE_DIRECTORY);
  // The builder finds the parameter block by its marker, which must stay unique.
  if (FindAll(out, SfxMarker(), out.size()).size() != FindAll(stub, SfxMarker(), stub.size()).size()) {
    // The icon file is blamed if any icon holds the marker; otherwise the version information must
    // have brought it in.
    bool inIcon = std::any_of(choices.icons.begin(), choices.icons.end(), [](const IconImage& i) {
      return !FindAll(i.data, SfxMarker(), i.data.size()).empty();
    });
    throw BuildError((inIcon ? choices.iconLabel : std::string("--version-info")) +
                     ": holds the parameter block's marker, which must occur only once in a self-extractor");
  }
  return out;
}

// Only a failure to read the headers gives an empty summary; errors from a damaged resource tree
// still propagate.
ResourceSummary SummarizeResources(ByteView file, const std::string& label) {
  PeHeaders pe;
  try {
    pe = ReadPeHeaders(file, label);
  } catch (const BuildError&) {
    return {};
  }
  std::vector<Resource> all = ReadResources(file, pe, label);
  return {IconsText(all, label), VersionText(all, label)};
}
