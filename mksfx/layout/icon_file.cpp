/*
 * Reads .ico files into IconImage values, builds the icon group resource that lists them, and
 * reads such a group back. An .ico directory entry gives each image's byte count and offset in the
 * file; a group entry repeats the first fields but ends with a resource id instead of an offset,
 * so IconGroup copies the fields and numbers the images from firstId. ParseIconFile checks the
 * header, the directory and each image's kind, and fills in a planes or bit count left 0 so that
 * every image has usable values.
 */
#include "layout/icon_file.h"

#include <algorithm>
#include <filesystem>

#include "common/file_io.h"

namespace {

enum : std::uint32_t {
  HEADER_SIZE = 6,          // reserved 0, type 1, image count
  FILE_ENTRY_SIZE = 16,     // in the file: ... bytes, offset
  GROUP_ENTRY_SIZE = 14,    // in the resource: ... bytes, id
  TYPE_ICON = 1,
  PNG_IHDR_DEPTH = 24,      // bit depth and colour type in the PNG's first chunk
  PNG_IHDR_COLOUR = 25,
  PNG_IHDR_END = 26,
  BITMAP_CORE_HEADER = 12,  // the OS/2 header: bit count at 10, not 14
};

const std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Sizes of the bitmap headers the system reads.
bool IsBitmap(const Bytes& data) {
  // A bitmap is known by its first 32-bit value, the size of its header, being one of these; 16
  // bytes are required so that either bit-count position can be read.
  static const std::uint32_t sizes[] = {BITMAP_CORE_HEADER, 40, 52, 56, 108, 124};
  return HasRange(data, 0, 16) && std::count(std::begin(sizes), std::end(sizes), GetU32(data, 0)) > 0;
}

// For a PNG, the bit depth times the channels of its colour type: depth 8 with colour type 6 gives
// 32, with type 2 gives 24. Colour types with no entry here, 7 and above included, and a PNG too
// short for these bytes give 0. A bitmap gives its bit count, at 10 in the core header and at 14
// in the others.
std::uint16_t BitsOfImage(const Bytes& data) {
  if (IsPng(data)) {
    if (!HasRange(data, 0, PNG_IHDR_END)) return 0;
    static const std::uint8_t channels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    std::uint8_t type = data[PNG_IHDR_COLOUR];
    return type < 7 ? static_cast<std::uint16_t>(data[PNG_IHDR_DEPTH] * channels[type]) : 0;
  }
  return GetU16(data, GetU32(data, 0) == BITMAP_CORE_HEADER ? 10 : 14);
}

}  // namespace

bool IsPng(const Bytes& data) {
  return data.size() >= sizeof PNG_SIGNATURE &&
         std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), data.begin());
}

std::vector<IconImage> ParseIconFile(const Bytes& file, const std::string& label) {
  auto refuse = [&](const std::string& why) { throw BuildError(label + ": not an icon file (" + why + ")"); };
  if (file.size() < HEADER_SIZE || GetU16(file, 0) != 0 || GetU16(file, 2) != TYPE_ICON)
    refuse("it does not start with an icon file's header");
  std::uint16_t count = GetU16(file, 4);
  if (count == 0) refuse("it holds no images");
  // The product is taken in size_t, so even 65535 entries of 16 bytes are checked without
  // overflow.
  if (!HasRange(file, HEADER_SIZE, std::size_t{count} * FILE_ENTRY_SIZE))
    refuse("its list of " + std::to_string(count) + " images is cut short");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = HEADER_SIZE + i * FILE_ENTRY_SIZE;
    std::string which = "image " + std::to_string(i + 1);
    std::uint32_t size = GetU32(file, entry + 8), offset = GetU32(file, entry + 12);
    // Each image's size and offset come from its directory entry and must lie within the file.
    if (!HasRange(file, offset, size)) refuse(which + " lies outside the file");
    // Width, height, colour count, planes and bit count are copied from the entry in that order;
    // the image bytes are copied out of the file.
    IconImage image{file[entry], file[entry + 1], file[entry + 2], GetU16(file, entry + 4), GetU16(file, entry + 6),
                    Slice(file, offset, size)};
    if (!IsPng(image.data) && !IsBitmap(image.data)) refuse(which + " is neither a bitmap nor a PNG picture");
    if (image.planes == 0) image.planes = 1;
    if (image.bitCount == 0) image.bitCount = BitsOfImage(image.data);
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<IconImage> ReadIconFile(const std::string& path) {
  std::error_code error;
  // When the size cannot be read, the check is skipped and ReadFileBytes reports the failure; a
  // known size is checked before the whole file is read.
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > ICON_FILE_MOST)
    throw BuildError(path + ": the icon file is " + std::to_string(size) + " bytes long; at most " +
                     std::to_string(ICON_FILE_MOST) + " (1 MiB) are taken");
  return ParseIconFile(ReadFileBytes(path, "icon"), path);
}

// The header's reserved word and each entry's reserved byte stay 0 from the buffer's zero fill;
// ids are firstId + i cut to 16 bits.
Bytes IconGroup(const std::vector<IconImage>& images, std::uint16_t firstId) {
  Bytes group(HEADER_SIZE + GROUP_ENTRY_SIZE * images.size(), 0);
  PutU16(group, 2, TYPE_ICON);
  PutU16(group, 4, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    std::size_t entry = HEADER_SIZE + GROUP_ENTRY_SIZE * i;
    group[entry] = image.width;
    group[entry + 1] = image.height;
    group[entry + 2] = image.colourCount;
    PutU16(group, entry + 4, image.planes);
    PutU16(group, entry + 6, image.bitCount);
    PutU32(group, entry + 8, static_cast<std::uint32_t>(image.data.size()));
    PutU16(group, entry + 12, static_cast<std::uint16_t>(firstId + i));
  }
  return group;
}

std::vector<IconGroupEntry> ReadIconGroup(const Bytes& group, const std::string& label) {
  // The count is read only when the header is there, and both the header and the count's entries
  // must fit in the group.
  std::size_t count = HasRange(group, 0, HEADER_SIZE) ? GetU16(group, 4) : 0;
  if (!HasRange(group, 0, HEADER_SIZE) || !HasRange(group, HEADER_SIZE, count * GROUP_ENTRY_SIZE))
    throw BuildError(label + ": the icon group is cut short");
  std::vector<IconGroupEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = HEADER_SIZE + GROUP_ENTRY_SIZE * i;
    // A width or height of 0 stands for 256, so it is given as 256.
    entries.push_back({group[entry] ? group[entry] : 256u, group[entry + 1] ? group[entry + 1] : 256u,
                       GetU16(group, entry + 6), GetU16(group, entry + 12)});
  }
  return entries;
}
