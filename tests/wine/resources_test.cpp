// A self-extractor built by mksfx.exe with --icon and --version-info, as
// Windows sees it: GetFileVersionInfo and VerQueryValue read every version
// string and the fixed part's numbers, PrivateExtractIcons finds each size
// of the icon file (the PNG one too) with its own colours, and the program
// still checks itself and unzips.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "startup_support.h"

using namespace driver;
using namespace startup_test;

namespace {

struct VersionString {
  const char* key;
  const char* value;
};

// Seven strings, each read back by the first test. ProductVersion puts 65535 (0xFFFF) in its first
// part, which fills the high word of dwProductVersionMS and gives 0xFFFF0000.
const VersionString kStrings[] = {
    {"FileVersion", "1.2.3.4"},
    {"ProductVersion", "65535.0.7.8"},
    {"ProductName", "Sample Product"},
    {"CompanyName", "Tolvar Tests"},
    {"FileDescription", "Sample self-extractor with its own icon"},
    {"LegalCopyright", "(c) nobody, 2024"},
    {"OriginalFilename", "sample.exe"},
};

// The images of make_icon.py's file: side and colour (red, green, blue).
struct IconImage {
  int side;
  COLORREF colour;
};
// Each size has its own colour, so the corner colour shows which image PrivateExtractIcons
// returned rather than a neighbour scaled to the asked size.
const IconImage kImages[] = {
    {16, RGB(255, 0, 0)}, {32, RGB(0, 160, 0)}, {48, RGB(0, 0, 255)}, {256, RGB(255, 128, 0)}};
// Column of the top row that must be opaque while pixel (0, 0) is transparent, checked for every
// size.
constexpr int kTransparentCorner = 4;

std::vector<std::string> ResourceOptions() {
  std::vector<std::string> options = {"--icon", FixturePath("startup/sample.ico")};
  for (const VersionString& s : kStrings) {
    options.push_back("--version-info");
    options.push_back(std::string(s.key) + "=" + s.value);
  }
  return options;
}

// Widens byte by byte, which holds only for ASCII; every key, value and path used here is passed
// through it.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class SfxResources : public ::testing::Test {
 protected:
  // Each test gets a folder named after itself and its own build. ASSERT_FALSE in SetUp stops the
  // test before its body when the build gave no path.
  void SetUp() override {
    folder = FreshFolder(std::string("resources\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = BuildSelfExtractor(folder, ResourceOptions());
    ASSERT_FALSE(path.empty());
  }

  std::string folder, path;
};

TEST_F(SfxResources, VersionInformationReadsBackThroughTheSystem) {
  const std::wstring file = Wide(path);
  DWORD handle = 0;
  // A size of 0 means no version resource; GetLastError then gives the reason printed.
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  ASSERT_GT(size, 0u) << "error " << GetLastError();
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The "\\" query gives the fixed part, whose length must be exactly the struct's size.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0xFFFF0000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // One 4-byte entry: language 0x0409 in the low word, code page 0x04B0 (1200) in the high word,
  // the same pair that names the 040904B0 block queried below.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(*translation, 0x04B00409u) << "US English, Unicode";

  for (const VersionString& s : kStrings) {
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + Wide(s.key);
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << s.key;
    EXPECT_EQ(std::wstring(value), Wide(s.value)) << s.key;
  }
}

// The colour of pixel (x, y), counted from the top left, of an icon's colour
// bitmap, and whether its mask leaves it transparent.
struct Pixel {
  COLORREF colour;
  bool transparent;
};

// A negative height asks for a top-down 32-bit copy, so pixel (x, y) sits at y*side+x with no
// flipping. GetDIBits returns the rows copied, which must equal side. The bitmaps GetIconInfo made
// are deleted here.
Pixel PixelOf(HICON icon, int side, int x, int y) {
  ICONINFO info{};
  EXPECT_TRUE(GetIconInfo(icon, &info));
  HDC screen = GetDC(nullptr);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = side;
  format.bmiHeader.biHeight = -side;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<DWORD> colours(static_cast<size_t>(side) * side), mask(static_cast<size_t>(side) * side);
  EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, side, colours.data(), &format, DIB_RGB_COLORS), side);
  EXPECT_EQ(GetDIBits(screen, info.hbmMask, 0, side, mask.data(), &format, DIB_RGB_COLORS), side);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  const DWORD bgr = colours[static_cast<size_t>(y) * side + x];
  // A set mask bit lets the background show through.
  const bool transparent = (mask[static_cast<size_t>(y) * side + x] & 0xFFFFFF) != 0;
  // A 32-bit DIB pixel keeps blue in its low byte, so red is bits 16 to 23.
  return {RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF), transparent};
}

TEST_F(SfxResources, EveryIconSizeIsFoundWithItsOwnPicture) {
  const std::wstring file = Wide(path);
  // Index -1 with no arrays makes ExtractIconExW return the number of icons in the file.
  EXPECT_EQ(ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0), 1u) << "one icon group";
  for (const IconImage& image : kImages) {
    SCOPED_TRACE(std::to_string(image.side) + "x" + std::to_string(image.side));
    HICON icon = nullptr;
    UINT id = 0;
    // Asks for one side×side image; the return value is the number of icons extracted.
    ASSERT_EQ(PrivateExtractIconsW(file.c_str(), 0, image.side, image.side, &icon, &id, 1, 0), 1u);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_EQ(bitmap.bmWidth, image.side);
    EXPECT_EQ(bitmap.bmHeight, image.side);
    // Bottom-right pixel must be opaque and in this size's own colour.
    const Pixel inside = PixelOf(icon, image.side, image.side - 1, image.side - 1);
    EXPECT_EQ(inside.colour, image.colour);
    EXPECT_FALSE(inside.transparent);
    EXPECT_TRUE(PixelOf(icon, image.side, 0, 0).transparent);
    EXPECT_FALSE(PixelOf(icon, image.side, kTransparentCorner, 0).transparent);
    DestroyIcon(icon);
  }
}

// With the icon and version resources added, /AUTO must still check the file, unzip it and end
// without a box.
TEST_F(SfxResources, TheProgramChecksItselfAndUnzips) {
  const std::string target = folder + "\\target";
  Process sfx;
  ASSERT_TRUE(StartSelfExtractor(sfx, folder, "/AUTO " + target));
  ExpectEndWithoutBoxes(sfx);
  ExpectSampleUnzippedTo(target);
}

}  // namespace
