// The volume of the program's path, which a spanned set's disk prompts name
// and whose label they read: a drive, in the short or the long form, or a
// network share, in either form; nothing for any other path.
#include <gtest/gtest.h>

#include <string>

#include "base/base.h"

namespace {

std::wstring VolumeOf(const wchar_t* path, u32 room = 64) {
  wchar_t volume[64];
  volume[0] = 'x';  // not left as it was
  PathVolume(path, volume, room);
  return volume;
}

TEST(PathVolume, OfEachFormOfPath) {
  struct Case {
    const wchar_t* path;
    const wchar_t* volume;
  } cases[] = {
      {L"A:\\SETUP.EXE", L"A:"},
      {L"c:\\setup\\SETUP.EXE", L"c:"},
      {L"\\\\?\\C:\\deep\\SETUP.EXE", L"C:"},
      {L"\\\\server\\share\\SETUP.EXE", L"\\\\server\\share"},
      {L"\\\\server\\share\\disks\\one\\SETUP.EXE", L"\\\\server\\share"},
      {L"//server/share/SETUP.EXE", L"\\\\server\\share"},
      {L"\\\\?\\UNC\\server\\share\\SETUP.EXE", L"\\\\server\\share"},
      {L"\\\\?\\unc\\server\\share\\SETUP.EXE", L"\\\\server\\share"},
      // No volume whose label could be read: a share without its share
      // name, a device's path, a volume's name, a relative path (as Wine
      // gives a program started from a share: "UNC\server\share\...").
      {L"\\\\server", L""},
      {L"\\\\server\\\\SETUP.EXE", L""},
      {L"\\\\.\\C:\\SETUP.EXE", L""},
      {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\SETUP.EXE", L""},
      {L"\\\\?\\UNC\\server", L""},
      {L"UNC\\server\\share\\SETUP.EXE", L""},
      {L"SETUP.EXE", L""},
      {L"1:\\SETUP.EXE", L""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeOf(c.path), c.volume) << ::testing::PrintToString(std::wstring(c.path));
}

// A volume is whole or not there: "\\server\share" takes 14 characters and
// its terminating NUL.
TEST(PathVolume, ThatDoesNotFitIsLeftEmpty) {
  const wchar_t* path = L"\\\\server\\share\\SETUP.EXE";
  EXPECT_EQ(VolumeOf(path, 15), L"\\\\server\\share");
  EXPECT_EQ(VolumeOf(path, 14), L"");
  EXPECT_EQ(VolumeOf(L"A:\\SETUP.EXE", 3), L"A:");
  EXPECT_EQ(VolumeOf(L"A:\\SETUP.EXE", 2), L"");
}

}  // namespace
