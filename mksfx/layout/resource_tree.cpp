/*
 * Reads a PE image's resource section into a flat list of resources, and lays such a list out as a
 * section again. TreeReader walks the tree depth first from the root. It copies the type and name
 * chosen at the upper levels into each resource it reaches at the language level. Every offset is
 * bounded by the end of the section that holds the root. LayOutResources sorts the list and groups
 * it into directories, then writes all the directories breadth first, followed by the data
 * entries, the name strings and the data.
 */
#include "layout/resource_tree.h"

#include <algorithm>

namespace {

// A directory is a 16-byte header, with its named and numbered counts at 12 and 14, followed by
// 8-byte entries of a name field and a target; a data entry holds an address, a size and a code
// page.
enum : std::uint32_t {
  DIRECTORY_HEADER_SIZE = 16,
  DIRECTORY_NAMED_COUNT = 12,
  DIRECTORY_NUMBERED_COUNT = 14,
  DIRECTORY_ENTRY_SIZE = 8,
  DATA_ENTRY_SIZE = 16,
  HIGH_BIT = 0x80000000,  // a name given as a string; a subdirectory, not data
  DATA_ALIGNMENT = 8,
  MOST_RESOURCES = 4096,
  MOST_ENTRIES = 3 * MOST_RESOURCES,  // a tree has no more entries than three per resource
};

enum Level { TYPE_LEVEL, NAME_LEVEL, LANGUAGE_LEVEL };

class TreeReader {
 public:
  TreeReader(ByteView image, const PeHeaders& pe, const std::string& label)
      : image_(image), pe_(pe), label_(label) {}

  std::vector<Resource> Read() {
    PeDirectory root = DirectoryOf(pe_, PE_RESOURCE_DIRECTORY);
    if (root.address == 0) return {};
    // No loop break, so the last section whose raw data holds the root sets base_, the root's file
    // offset, and limit_, the end of that section's data.
    for (const PeSection& s : pe_.sections) {
      if (root.address >= s.virtualAddress && root.address - s.virtualAddress < s.rawSize) {
        base_ = s.rawPointer + (root.address - s.virtualAddress);
        limit_ = std::size_t{s.rawPointer} + s.rawSize;
      }
    }
    // A matching section has a nonzero raw size, so limit_ stays 0 only when no section matched.
    if (limit_ == 0) Damaged("its root lies in no section's data");
    Resource path;
    Directory(0, TYPE_LEVEL, path);
    return std::move(resources_);
  }

 private:
  [[noreturn]] void Damaged(const std::string& why) const {
    throw BuildError(label_ + ": the resource tree is damaged (" + why + ")");
  }

  // The file offset of length bytes at offset from the tree's root.
  std::size_t At(std::uint64_t offset, std::uint64_t length) const {
    // Summed in 64 bits so it cannot wrap. With the root 0x100 into a 0x400-byte section, offset
    // 0x2F8 and length 16 end at 0x308, past the 0x300 left, and are refused.
    if (offset + length > limit_ - base_) Damaged("an offset leads outside the resource section");
    return base_ + static_cast<std::size_t>(offset);
  }

  ResourceId Id(std::uint32_t field) const {
    ResourceId id;
    if (!(field & HIGH_BIT)) {
      if (field > 0xFFFF) Damaged("a number above 65535");
      id.number = static_cast<std::uint16_t>(field);
      return id;
    }
    // With the high bit, the low 31 bits lead to a 16-bit length and then that many UTF-16 units
    // with no terminator; the length is bounded before the units are read.
    std::size_t at = At(field & ~HIGH_BIT, 2);
    std::uint16_t length = GetU16(image_, at);
    at = At((field & ~HIGH_BIT) + 2, std::uint64_t{length} * 2);
    for (std::uint16_t i = 0; i < length; ++i) id.text += static_cast<char16_t>(GetU16(image_, at + 2 * i));
    if (id.text.empty()) Damaged("an empty name");
    return id;
  }

  void Directory(std::uint32_t offset, Level level, const Resource& path) {
    std::size_t at = At(offset, DIRECTORY_HEADER_SIZE);
    std::uint32_t count = std::uint32_t{GetU16(image_, at + DIRECTORY_NAMED_COUNT)} +
                          GetU16(image_, at + DIRECTORY_NUMBERED_COUNT);
    std::size_t entries =
        At(std::uint64_t{offset} + DIRECTORY_HEADER_SIZE, std::uint64_t{count} * DIRECTORY_ENTRY_SIZE);
    // Counted over every directory visited, so a subdirectory reached from several entries counts
    // each time; with the depth fixed at three, this bounds the walk.
    entriesSeen_ += count;
    if (entriesSeen_ > MOST_ENTRIES) Damaged("it holds more entries than resources");
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t nameField = GetU32(image_, entries + i * DIRECTORY_ENTRY_SIZE);
      std::uint32_t target = GetU32(image_, entries + i * DIRECTORY_ENTRY_SIZE + 4);
      Resource r = path;
      ResourceId id = Id(nameField);
      if (level == TYPE_LEVEL) r.type = id;
      if (level == NAME_LEVEL) r.name = id;
      // Recursion stops at the language level, which must lead to data entries, so the depth never
      // exceeds three.
      if (level != LANGUAGE_LEVEL) {
        if (!(target & HIGH_BIT)) Damaged("data where a directory belongs");
        Directory(target & ~HIGH_BIT, static_cast<Level>(level + 1), r);
        continue;
      }
      if (!id.text.empty()) Damaged("a language given by name");
      if (target & HIGH_BIT) Damaged("more than three levels");
      r.language = id.number;
      Data(target, r);
    }
  }

  void Data(std::uint32_t offset, Resource& r) {
    std::size_t at = At(offset, DATA_ENTRY_SIZE);
    std::uint32_t address = GetU32(image_, at), size = GetU32(image_, at + 4);
    r.codePage = GetU32(image_, at + 8);
    std::size_t data = 0;
    if (!FileOffsetOf(pe_, address, size, data)) Damaged("a resource's data lies outside the file");
    // Sizes are summed over all resources, so data claimed by more resources than the file could
    // hold is refused, as is a 4097th resource.
    dataTotal_ += size;
    if (resources_.size() >= MOST_RESOURCES || dataTotal_ > image_.size())
      Damaged("it holds more resources than the file has room for");
    r.data = Slice(image_, data, size);
    resources_.push_back(std::move(r));
  }

  ByteView image_;
  const PeHeaders& pe_;
  const std::string& label_;
  std::size_t base_ = 0, limit_ = 0;
  std::uint64_t dataTotal_ = 0, entriesSeen_ = 0;
  std::vector<Resource> resources_;
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Names first, compared as the lookup compares them, then numbers.
bool IdBefore(const ResourceId& a, const ResourceId& b) {
  // Any id with text sorts before any number; texts are compared unit by unit with ASCII letters
  // folded, so "abc" and "ABC" are the same id.
  if (a.text.empty() != b.text.empty()) return !a.text.empty();
  if (a.text.empty()) return a.number < b.number;
  return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                      [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

bool SameId(const ResourceId& a, const ResourceId& b) { return !IdBefore(a, b) && !IdBefore(b, a); }

// One directory's entries: the ids and where each leads.
struct DirectoryPlan {
  // targets, filled in later, match ids one for one; offset is the directory's place from the
  // section start.
  std::vector<ResourceId> ids;
  std::vector<std::uint32_t> targets;
  std::uint32_t offset = 0;
};

}  // namespace

std::vector<Resource> ReadResources(ByteView image, const PeHeaders& pe, const std::string& label) {
  return TreeReader(image, pe, label).Read();
}

// The pointers point into all and hold only while all is unchanged; a type given by name never
// matches.
std::vector<const Resource*> ResourcesOfType(const std::vector<Resource>& all, std::uint16_t type) {
  std::vector<const Resource*> found;
  for (const Resource& r : all)
    if (r.type.text.empty() && r.type.number == type) found.push_back(&r);
  return found;
}

Bytes LayOutResources(std::vector<Resource> resources, std::uint32_t sectionAddress) {
  // After sorting, resources that share a type and name are adjacent, with languages rising, which
  // the grouping below relies on.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!SameId(a.type, b.type)) return IdBefore(a.type, b.type);
    if (!SameId(a.name, b.name)) return IdBefore(a.name, b.name);
    return a.language < b.language;
  });
  // The directories breadth first: the root, every type's, every name's.
  std::vector<DirectoryPlan> root(1), types, names;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    // A new directory starts wherever an id differs from the previous resource's. Duplicates are
    // neighbours after the sort, so this comparison finds them all. For names differing only in
    // case, the first one's text is written.
    bool newType = i == 0 || !SameId(resources[i - 1].type, r.type);
    bool newName = newType || !SameId(resources[i - 1].name, r.name);
    if (!newName && resources[i - 1].language == r.language)
      throw BuildError("two resources of the same type, name and language");
    if (newType) {
      root[0].ids.push_back(r.type);
      types.emplace_back();
    }
    if (newName) {
      types.back().ids.push_back(r.name);
      names.emplace_back();
    }
    names.back().ids.push_back(ResourceId{r.language, {}});
  }
  // Each directory takes 16 bytes plus 8 per entry. With one resource, the three directories sit
  // at 0, 24 and 48, and the data entries start at 72.
  std::uint32_t at = 0;
  for (std::vector<DirectoryPlan>* level : {&root, &types, &names})
    for (DirectoryPlan& d : *level) {
      d.offset = at;
      at += DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * static_cast<std::uint32_t>(d.ids.size());
    }
  std::uint32_t dataEntries = at;
  at += DATA_ENTRY_SIZE * static_cast<std::uint32_t>(resources.size());
  // Where each directory's entries lead: the next level's directories in turn.
  std::size_t next = 0;
  // The grouping loop created the next level's directories in entry order, so next runs on across
  // directories rather than restarting in each one.
  for (std::size_t i = 0; i < root[0].ids.size(); ++i) root[0].targets.push_back(HIGH_BIT | types[next++].offset);
  next = 0;
  for (DirectoryPlan& t : types)
    for (std::size_t i = 0; i < t.ids.size(); ++i) t.targets.push_back(HIGH_BIT | names[next++].offset);
  next = 0;
  for (DirectoryPlan& n : names)
    for (std::size_t i = 0; i < n.ids.size(); ++i)
      n.targets.push_back(dataEntries + DATA_ENTRY_SIZE * static_cast<std::uint32_t>(next++));

  // Zero-filling up to at leaves each header's other fields 0; strings and data are appended past
  // it.
  Bytes out(at, 0);
  // A name is stored once for each entry that uses it, even when several directories share the
  // name.
  auto putString = [&](const std::u16string& text) {
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    out.resize(out.size() + 2 + 2 * text.size());
    PutU16(out, offset, static_cast<std::uint16_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) PutU16(out, offset + 2 + 2 * i, text[i]);
    return offset;
  };
  for (std::vector<DirectoryPlan>* level : {&root, &types, &names})
    for (const DirectoryPlan& d : *level) {
      std::uint16_t named = static_cast<std::uint16_t>(
          std::count_if(d.ids.begin(), d.ids.end(), [](const ResourceId& id) { return !id.text.empty(); }));
      PutU16(out, d.offset + DIRECTORY_NAMED_COUNT, named);
      PutU16(out, d.offset + DIRECTORY_NUMBERED_COUNT, static_cast<std::uint16_t>(d.ids.size() - named));
      for (std::size_t i = 0; i < d.ids.size(); ++i) {
        std::size_t entry = d.offset + DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * i;
        std::uint32_t name = d.ids[i].text.empty() ? d.ids[i].number : HIGH_BIT | putString(d.ids[i].text);
        PutU32(out, entry, name);
        PutU32(out, entry + 4, d.targets[i]);
      }
    }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // Each datum starts on an 8-byte boundary, and its entry holds sectionAddress plus that offset
    // rather than a file offset.
    PadWithZeros(out, DATA_ALIGNMENT);
    std::size_t entry = dataEntries + DATA_ENTRY_SIZE * i;
    PutU32(out, entry, sectionAddress + static_cast<std::uint32_t>(out.size()));
    PutU32(out, entry + 4, static_cast<std::uint32_t>(resources[i].data.size()));
    PutU32(out, entry + 8, resources[i].codePage);
    Append(out, resources[i].data);
  }
  return out;
}
