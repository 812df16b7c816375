// The program icon: a 32x32 and a 16x16 image, 16 colours each, with masks
// that leave the corners transparent and the picture solid.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

// These read little-endian values. at() throws out_of_range when the data is too short, so a
// truncated file fails instead of reading past the end.
uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// The 16 standard VGA colours, as red, green, blue.
const uint8_t kVgaPalette[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

struct Image {
  int size;
  Bytes bytes;  // BITMAPINFOHEADER, palette, colour rows, mask rows
};

// The icon header is checked first: reserved 0 at offset 0, type 1 at offset 2, image count at
// offset 4. Each 16-byte directory entry starts at offset 6, so the second one is at 22. A width
// byte of 0 stands for 256.
std::vector<Image> ReadIcon(const Bytes& file) {
  EXPECT_EQ(U16(file, 0), 0);
  EXPECT_EQ(U16(file, 2), 1) << "an icon, not a cursor";
  std::vector<Image> images;
  for (int i = 0; i < U16(file, 4); i++) {
    size_t entry = 6 + size_t(i) * 16;
    int size = file.at(entry) ? file.at(entry) : 256;
    EXPECT_EQ(file.at(entry + 1), file.at(entry)) << "square";
    EXPECT_EQ(file.at(entry + 2), 16) << "colour count";
    EXPECT_EQ(U16(file, entry + 4), 1) << "planes";
    EXPECT_EQ(U16(file, entry + 6), 4) << "bits per pixel";
    uint32_t length = U32(file, entry + 8), offset = U32(file, entry + 12);
    // An entry pointing beyond the file throws instead of building a range that would run past the
    // end.
    if (offset + length > file.size()) throw std::runtime_error("image beyond the file");
    images.push_back({size, Bytes(file.begin() + offset, file.begin() + offset + length)});
  }
  return images;
}

// Transparent pixels, counted from the AND mask.
int TransparentPixels(const Image& image) {
  // Rows are padded to 4 bytes. At 4 bpp a 32-pixel row is (128+31)/32*4 = 16 bytes and a 16-pixel
  // row is 8 bytes; a 1-bit mask row is 4 bytes for both. The mask begins after the 40-byte
  // header, the 64-byte palette and the colour rows: 616 for the 32-pixel image.
  size_t colourRow = size_t((image.size * 4 + 31) / 32 * 4), maskRow = size_t((image.size + 31) / 32 * 4);
  size_t mask = 40 + 16 * 4 + colourRow * size_t(image.size);
  int count = 0;
  for (int y = 0; y < image.size; y++)
    for (int x = 0; x < image.size; x++)
      if (image.bytes.at(mask + size_t(y) * maskRow + size_t(x / 8)) & (0x80 >> (x % 8))) count++;
  return count;
}

// The sizes are checked in directory order: the 32-pixel image first, then the 16-pixel one.
TEST(Icon, HoldsA32And16PixelImageOf16Colours) {
  std::vector<Image> images = ReadIcon(ReadWholeFile(SFX_ICON_FILE));
  ASSERT_EQ(images.size(), 2u);
  const int sizes[] = {32, 16};
  for (size_t i = 0; i < 2; i++) {
    const Image& image = images[i];
    SCOPED_TRACE("image " + std::to_string(image.size));
    EXPECT_EQ(image.size, sizes[i]);
    const Bytes& b = image.bytes;
    EXPECT_EQ(U32(b, 0), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(U32(b, 4), uint32_t(image.size));
    EXPECT_EQ(U32(b, 8), uint32_t(image.size * 2)) << "colour and mask rows";
    EXPECT_EQ(U16(b, 12), 1);
    EXPECT_EQ(U16(b, 14), 4);
    EXPECT_EQ(U32(b, 16), 0u) << "uncompressed";
    for (size_t c = 0; c < 16; c++) {
      const uint8_t* rgb = kVgaPalette[c];
      // Palette entries are stored as blue, green, red and a zero byte. Entry {128, 0, 0}, for
      // example, must therefore read as 0x00800000.
      EXPECT_EQ(U32(b, 40 + 4 * c), uint32_t(rgb[2] | rgb[1] << 8 | rgb[0] << 16)) << "colour " << c;
    }
    size_t colourRow = size_t(image.size / 2), maskRow = 4;  // both already multiples of 4
    // The expected sizes are 40 + 64 + 20 × 32 = 744 bytes for the large image and 40 + 64 + 12 ×
    // 16 = 296 bytes for the small one.
    EXPECT_EQ(b.size(), 40 + 64 + (colourRow + maskRow) * size_t(image.size));
    int transparent = TransparentPixels(image), all = image.size * image.size;
    EXPECT_GT(transparent, 0) << "the corners show the desktop";
    // More than half the pixels must be opaque, so a mask that is all set or mostly set fails.
    EXPECT_GT(all - transparent, all / 2) << "the picture fills most of the square";
  }
}

// The script is searched as raw text, so the match depends on these exact line breaks and quotes.
TEST(Icon, ResourceScriptMakesIconGroupOneInUsEnglish) {
  Bytes script = ReadWholeFile(SFX_RC_FILE);
  std::string text(script.begin(), script.end());
  EXPECT_NE(text.find("\nLANGUAGE 9, 1\n1 ICON \""), std::string::npos) << text;
  EXPECT_NE(text.find("sfx.ico\"\n"), std::string::npos) << text;
}

}  // namespace
