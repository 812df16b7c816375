#include "zipfile/zip64.h"

#include <algorithm>

#include "zip/zip_layout.h"

EndNumbers ReadEndNumbers(ByteView zip, std::size_t end, const std::string& label) {
  auto fail = [&](const std::string& why) { throw BuildError(label + ": " + why); };
  EndNumbers n{};
  n.thisDisk = GetU16(zip, end + END_THIS_DISK);
  n.centralDisk = GetU16(zip, end + END_CENTRAL_DISK);
  n.entriesOnDisk = GetU16(zip, end + END_ENTRIES_ON_DISK);
  n.entriesTotal = GetU16(zip, end + END_ENTRIES_TOTAL);
  n.centralSize = GetU32(zip, end + END_CENTRAL_SIZE);
  n.centralOffset = GetU32(zip, end + END_CENTRAL_OFFSET);
  n.directoryEnd = end;
  std::size_t locator = end - ZIP64_LOCATOR_SIZE;
  if (end < ZIP64_LOCATOR_SIZE || GetU32(zip, locator) != ZIP64_LOCATOR_SIG) {
    // zip -fz writing to a pipe marks the directory's offset without
    // writing a ZIP64 end record; unzip then finds the directory just in
    // front of the end record, and so does this, and only there.
    if (n.centralOffset == ZIP64_SENTINEL32 && n.centralSize != ZIP64_SENTINEL32 && n.centralSize <= end &&
        GetU32(zip, end - n.centralSize) == ZIP_CENTRAL_SIG) {
      n.centralOffset = end - n.centralSize;
      return n;
    }
    // 0xFFFF entries is a count the plain record can hold; these are not.
    if (n.centralSize == ZIP64_SENTINEL32 || n.centralOffset == ZIP64_SENTINEL32)
      fail("the end record holds ZIP64 markers, but there is no ZIP64 end record, and no central directory "
           "lies just in front of it");
    return n;
  }
  if (GetU32(zip, locator + LOCATOR_END_DISK) != 0 || GetU32(zip, locator + LOCATOR_DISK_COUNT) > 1)
    fail("archives split over several files are not supported");
  // Only strong encryption, refused anyway, makes the record longer than its
  // fixed fields, so it lies right in front of its locator.
  std::size_t record = locator - ZIP64_END_SIZE;
  if (locator < ZIP64_END_SIZE || GetU32(zip, record) != ZIP64_END_SIG ||
      GetU64(zip, record + ZIP64_END_LENGTH) != ZIP64_END_FIXED_LENGTH)
    fail("ZIP64 end record damaged (it is not in front of its locator)");
  n.thisDisk = GetU32(zip, record + ZIP64_END_THIS_DISK);
  n.centralDisk = GetU32(zip, record + ZIP64_END_CENTRAL_DISK);
  n.entriesOnDisk = GetU64(zip, record + ZIP64_END_ENTRIES_ON_DISK);
  n.entriesTotal = GetU64(zip, record + ZIP64_END_ENTRIES_TOTAL);
  n.centralSize = GetU64(zip, record + ZIP64_END_CENTRAL_SIZE);
  n.centralOffset = GetU64(zip, record + ZIP64_END_CENTRAL_OFFSET);
  n.directoryEnd = record;
  n.zip64 = true;
  return n;
}

bool FindZip64Extra(ByteView zip, ByteRange extra, ByteRange& data) {
  return FindExtraField(zip, extra, EXTRA_ZIP64, data);
}

bool FindExtraField(ByteView zip, ByteRange extra, std::uint16_t id, ByteRange& data) {
  std::size_t end = extra.at + extra.length;
  for (std::size_t p = extra.at; p + 4 <= end;) {
    std::size_t length = GetU16(zip, p + 2);
    if (GetU16(zip, p) == id) {
      data = {p + 4, std::min<std::size_t>(length, end - (p + 4))};
      return true;
    }
    p += 4 + length;
  }
  return false;
}

const Zip64Number* ReadMarkedNumbers(ByteView zip, ByteRange data, Zip64Number* numbers, std::size_t count) {
  std::size_t p = data.at, end = data.at + data.length;
  for (std::size_t i = 0; i < count; ++i) {
    Zip64Number& n = numbers[i];
    if (!n.marked) continue;
    if (end - p < n.width) return &n;
    n.value = n.width == 8 ? GetU64(zip, p) : GetU32(zip, p);
    p += n.width;
  }
  return nullptr;
}
