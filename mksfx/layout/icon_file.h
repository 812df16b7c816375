// .ico files, whose images become a program's icon group: the images read
// from the file, the group resource that lists them, and that list read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

struct IconImage {
  std::uint8_t width, height;  // 0 stands for 256
  std::uint8_t colourCount;
  std::uint16_t planes, bitCount;
  Bytes data;                  // a device-independent bitmap, or a PNG file
};

enum : std::uint32_t { ICON_FILE_MOST = 1u << 20 };

// The images of the .ico file at path. Refuses, naming path, a file larger
// than ICON_FILE_MOST and one that is no icon file: a wrong header, no
// images, an image outside the file, or one that is neither a bitmap nor a
// PNG picture. A bit count left 0 in the file's directory is taken from the
// image itself, so that the system can choose between the images.
std::vector<IconImage> ReadIconFile(const std::string& path);
std::vector<IconImage> ParseIconFile(const Bytes& file, const std::string& label);

bool IsPng(const Bytes& data);

// The icon group resource for images that are icon resources firstId,
// firstId + 1, ...
Bytes IconGroup(const std::vector<IconImage>& images, std::uint16_t firstId);

struct IconGroupEntry {
  unsigned width, height, bitCount;
  std::uint16_t id;
};
// The entries of an icon group resource; a group cut short is a BuildError
// naming label.
std::vector<IconGroupEntry> ReadIconGroup(const Bytes& group, const std::string& label);
