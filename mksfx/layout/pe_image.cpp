/*
 * Parses PE32 and PE32+ headers into PeHeaders and edits the image through them: AddSection writes
 * one more section header after the existing table, and ReplaceSectionData rebuilds the file with
 * one section's raw data swapped and the later sections shifted. Both edits re-read the headers
 * from the bytes they are given, so each works on the image as it now is, not on a PeHeaders the
 * caller holds. The checksum helpers sum the file in 16-bit words with the CheckSum field skipped,
 * either from a view in memory or by reading an output file back in blocks.
 */
#include "layout/pe_image.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets are in bytes: DOS_ from the file's start, FH_ from the file header's start, OPT_ from
// the optional header's start, and the _FROM_PE values from the "PE\0\0" signature.
enum : std::uint32_t {
  DOS_LFANEW = 0x3C,
  FILE_HEADER_FROM_PE = 4,
  OPTIONAL_HEADER_FROM_PE = 24,
  MAGIC_PE32 = 0x10B,
  MAGIC_PE32_PLUS = 0x20B,
  // Offsets inside the optional header; the same for PE32 and PE32+.
  OPT_ENTRY_POINT = 16,
  OPT_SECTION_ALIGNMENT = 32,
  OPT_FILE_ALIGNMENT = 36,
  OPT_SIZE_OF_HEADERS = 60,
  // NumberOfRvaAndSizes and the data directories follow the fields above,
  // which PE32+ widens by 16 bytes.
  OPT_DIRECTORY_COUNT = 92,
  OPT_DIRECTORIES = 96,
  PE32_PLUS_WIDENING = 16,
  MOST_DIRECTORIES = 16,
  // Offsets inside the file header.
  FH_NUMBER_OF_SECTIONS = 2,
  FH_SIZE_OF_OPTIONAL_HEADER = 16,
};

// A zero alignment is taken as 1, so RoundUp never gets zero; the result is cut to 32 bits, the
// width of the header fields it goes into.
std::uint32_t Align(std::uint64_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>(RoundUp(value, alignment ? alignment : 1));
}

// The size of the section in memory, as the loader maps it.
std::uint32_t VirtualSpan(const PeSection& s) { return s.virtualSize ? s.virtualSize : s.rawSize; }

// End of the address range the image occupies, before the new section.
std::uint32_t ImageEnd(const PeHeaders& pe) {
  // Starts from the headers' own aligned size, so the end is never below the headers; each section
  // can then only push it further. Example: alignment 0x1000, sizeOfHeaders 0x400 and one section
  // at 0x1000 spanning 0x1200 give max(0x1000, Align(0x2200)) = 0x3000.
  std::uint32_t end = Align(pe.sizeOfHeaders, pe.sectionAlignment);
  for (const PeSection& s : pe.sections)
    end = std::max(end, Align(std::uint64_t{s.virtualAddress} + VirtualSpan(s), pe.sectionAlignment));
  return end;
}

// Where the section table must end: neither past the declared header size
// nor into the first section's raw data.
std::size_t HeaderRoomEnd(const PeHeaders& pe) {
  std::size_t end = pe.sizeOfHeaders;
  for (const PeSection& s : pe.sections)
    if (s.rawSize != 0) end = std::min<std::size_t>(end, s.rawPointer);
  return end;
}

// The section that holds address, or sections.size() when none does.
std::size_t SectionOf(const PeHeaders& pe, std::uint32_t address) {
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    // Subtracting before comparing keeps the test from overflowing near the top of the 32-bit
    // range; the first section that matches wins.
    if (address >= s.virtualAddress && address - s.virtualAddress < VirtualSpan(s)) return i;
  }
  return pe.sections.size();
}

// Section i holds the base relocation table and nothing else that a
// directory points to, and its raw data follows that of the section before.
bool HoldsOnlyRelocations(const PeHeaders& pe, std::size_t i) {
  const PeSection& s = pe.sections[i];
  for (std::size_t d = 0; d < pe.directories.size(); ++d) {
    // The certificate entry holds a file offset, so the section its number falls in says nothing
    // about it, and it is let through like the relocation entry.
    bool inside = pe.directories[d].address != 0 && SectionOf(pe, pe.directories[d].address) == i;
    if (inside && d != PE_BASE_RELOCATION_DIRECTORY && d != PE_CERTIFICATE_DIRECTORY) return false;
  }
  // Reads the section before i, so i must be at least 1; ReplaceSectionData asks only about
  // sections after the one it replaces. The raw-order test lets those sections be copied one after
  // another in table order.
  const PeSection& before = pe.sections[i - 1];
  return DirectoryOf(pe, PE_BASE_RELOCATION_DIRECTORY).address == s.virtualAddress && s.rawSize != 0 &&
         s.rawPointer >= std::uint64_t{before.rawPointer} + before.rawSize;
}

void WriteSection(Bytes& image, const PeHeaders& pe, std::size_t index, const PeSection& s) {
  // Only the size and address fields are written; the name and characteristics stay as the old
  // header had them.
  std::size_t at = pe.sectionTableOffset + index * PE_SECTION_HEADER_SIZE;
  PutU32(image, at + 8, s.virtualSize);
  PutU32(image, at + 12, s.virtualAddress);
  PutU32(image, at + 16, s.rawSize);
  PutU32(image, at + 20, s.rawPointer);
}

PeSection ReadSection(ByteView image, std::size_t at) {
  PeSection s;
  const char* name = reinterpret_cast<const char*>(&image[at]);
  // A full 8-byte name has no NUL, so strnlen caps the length at 8.
  s.name.assign(name, strnlen(name, 8));
  s.virtualSize = GetU32(image, at + 8);
  s.virtualAddress = GetU32(image, at + 12);
  s.rawSize = GetU32(image, at + 16);
  s.rawPointer = GetU32(image, at + 20);
  s.characteristics = GetU32(image, at + 36);
  return s;
}

}  // namespace

PeHeaders ReadPeHeaders(ByteView image, const std::string& what) {
  auto fail = [&](const std::string& why) {
    throw BuildError(what + ": not a usable Windows executable (" + why + ")");
  };
  // 64 bytes is the DOS header, which must hold e_lfanew at 0x3C.
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') fail("no MZ header");
  PeHeaders pe{};
  pe.peOffset = GetU32(image, DOS_LFANEW);
  pe.optionalOffset = pe.peOffset + OPTIONAL_HEADER_FROM_PE;
  static const std::uint8_t signature[4] = {'P', 'E', 0, 0};
  // The 24 bytes checked cover the signature and the file header, so the section count and
  // optional header size read below lie in the file.
  if (!HasRange(image, pe.peOffset, OPTIONAL_HEADER_FROM_PE) ||
      std::memcmp(&image[pe.peOffset], signature, 4) != 0)
    fail("no PE signature");
  std::size_t fileHeader = pe.peOffset + FILE_HEADER_FROM_PE;
  std::size_t optional = pe.peOffset + OPTIONAL_HEADER_FROM_PE;
  std::uint16_t sizeOfOptional = GetU16(image, fileHeader + FH_SIZE_OF_OPTIONAL_HEADER);
  std::uint16_t count = GetU16(image, fileHeader + FH_NUMBER_OF_SECTIONS);
  // An optional header shorter than 64 bytes cannot hold SizeOfHeaders at offset 60, the last
  // fixed field read here.
  if (!HasRange(image, optional, sizeOfOptional) || sizeOfOptional < OPT_SIZE_OF_HEADERS + 4)
    fail("optional header cut short");
  std::uint16_t magic = GetU16(image, optional);
  if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS) fail("neither PE32 nor PE32+");
  pe.pe32Plus = magic == MAGIC_PE32_PLUS;
  pe.entryPoint = GetU32(image, optional + OPT_ENTRY_POINT);
  pe.sectionAlignment = GetU32(image, optional + OPT_SECTION_ALIGNMENT);
  pe.fileAlignment = GetU32(image, optional + OPT_FILE_ALIGNMENT);
  pe.sizeOfImage = GetU32(image, optional + PE_OPT_SIZE_OF_IMAGE);
  pe.sizeOfHeaders = GetU32(image, optional + OPT_SIZE_OF_HEADERS);
  pe.sectionTableOffset = optional + sizeOfOptional;
  // PE32+ moves NumberOfRvaAndSizes and the directories 16 bytes further into the optional header.
  std::size_t widening = pe.pe32Plus ? std::size_t{PE32_PLUS_WIDENING} : 0;
  pe.directoriesOffset = optional + OPT_DIRECTORIES + widening;
  if (sizeOfOptional >= OPT_DIRECTORIES + widening) {
    // Reads no more entries than the header declares, than the optional header has room for, or
    // than 16. Example: PE32 with 224 bytes gives (224 - 96) / 8 = 16; PE32+ with 240 gives (240 -
    // 112) / 8 = 16. This count shadows the section count; after the block, count is the number of
    // sections again.
    std::size_t room = (sizeOfOptional - OPT_DIRECTORIES - widening) / PE_DIRECTORY_ENTRY_SIZE;
    std::size_t count = std::min<std::size_t>({GetU32(image, optional + OPT_DIRECTORY_COUNT + widening), room,
                                               MOST_DIRECTORIES});
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = pe.directoriesOffset + i * PE_DIRECTORY_ENTRY_SIZE;
      pe.directories.push_back({GetU32(image, at), GetU32(image, at + 4)});
    }
  }
  if (count == 0) fail("no sections");
  if (!HasRange(image, pe.sectionTableOffset, std::size_t{count} * PE_SECTION_HEADER_SIZE))
    fail("section table cut short");
  for (std::size_t i = 0; i < count; ++i) {
    PeSection s = ReadSection(image, pe.sectionTableOffset + i * PE_SECTION_HEADER_SIZE);
    // Only sections with raw bytes must lie within the file; an empty one may carry any
    // rawPointer.
    if (s.rawSize != 0 && !HasRange(image, s.rawPointer, s.rawSize))
      fail("section " + s.name + " lies past the end of the file");
    pe.sections.push_back(s);
  }
  return pe;
}

void AddSection(Bytes& image, const std::string& label, const std::string& name, std::uint32_t characteristics,
                std::uint32_t rawPointer, std::uint32_t rawSize) {
  PeHeaders pe = ReadPeHeaders(image, label);
  // The new header goes right after the last one; it must end before both the declared header size
  // and any section's raw data, lie within the file, and find its 40 bytes all zero, so nothing
  // already there is overwritten.
  std::size_t at = pe.sectionTableOffset + pe.sections.size() * PE_SECTION_HEADER_SIZE;
  if (at + PE_SECTION_HEADER_SIZE > HeaderRoomEnd(pe) || !HasRange(image, at, PE_SECTION_HEADER_SIZE) ||
      std::any_of(image.begin() + at, image.begin() + at + PE_SECTION_HEADER_SIZE,
                  [](std::uint8_t b) { return b != 0; }))
    throw BuildError(label + ": no room for another section header (the section table ends at " +
                     std::to_string(at) + ", the headers at " + std::to_string(HeaderRoomEnd(pe)) + ")");
  // The new section starts at the first aligned address past every existing section.
  std::uint32_t virtualAddress = ImageEnd(pe);
  std::memset(&image[at], 0, PE_SECTION_HEADER_SIZE);
  std::memcpy(&image[at], name.data(), std::min<std::size_t>(name.size(), 8));
  // Virtual size equals raw size, so the loader maps exactly the bytes in the file. Example:
  // ImageEnd 0x7000, rawSize 0x300 and alignment 0x1000 give SizeOfImage Align(0x7300) = 0x8000.
  // The checksum field is left as it was.
  PutU32(image, at + 8, rawSize);
  PutU32(image, at + 12, virtualAddress);
  PutU32(image, at + 16, rawSize);
  PutU32(image, at + 20, rawPointer);
  PutU32(image, at + 36, characteristics);
  std::size_t optional = pe.peOffset + OPTIONAL_HEADER_FROM_PE;
  PutU16(image, pe.peOffset + FILE_HEADER_FROM_PE + FH_NUMBER_OF_SECTIONS,
         static_cast<std::uint16_t>(pe.sections.size() + 1));
  PutU32(image, optional + PE_OPT_SIZE_OF_IMAGE, Align(std::uint64_t{virtualAddress} + rawSize, pe.sectionAlignment));
}

PeDirectory DirectoryOf(const PeHeaders& pe, std::size_t index) {
  return index < pe.directories.size() ? pe.directories[index] : PeDirectory{0, 0};
}

bool FileOffsetOf(const PeHeaders& pe, std::uint32_t rva, std::uint32_t size, std::size_t& offset) {
  for (const PeSection& s : pe.sections) {
    if (rva < s.virtualAddress) continue;
    std::uint64_t inside = rva - s.virtualAddress;
    // Bytes past rawSize are not in the file and bytes past the virtual span are not mapped, so
    // the range must fit both. Example: a section at 0x2000 with 0x400 raw bytes at file offset
    // 0x600 maps rva 0x2100, size 8, to offset 0x700. The first section that fits is taken.
    if (inside + size <= std::min(s.rawSize, VirtualSpan(s))) {
      offset = s.rawPointer + inside;
      return true;
    }
  }
  return false;
}

void ReplaceSectionData(Bytes& image, const std::string& label, std::size_t index, const Bytes& data,
                        std::size_t directory) {
  PeHeaders pe = ReadPeHeaders(image, label);
  // Edits go to copies so that pe keeps the old addresses: SectionOf(pe, ...) in the loop below
  // must find each directory by where it pointed before the move.
  std::vector<PeSection> sections = pe.sections;
  std::vector<PeDirectory> directories = pe.directories;
  // Every later section is checked before out is built, so a refusal leaves image as it was.
  for (std::size_t i = index + 1; i < sections.size(); ++i)
    if (!HoldsOnlyRelocations(pe, i))
      throw BuildError(label + ": the section " + sections[i].name +
                       " after the resources holds more than base relocations, so the resources cannot change size");
  if (directory >= directories.size())
    throw BuildError(label + ": the image has no directory entry " + std::to_string(directory));
  PeSection& changed = sections[index];
  // The new file is built in out: everything before the changed section, then the new data padded
  // with zeros to the file alignment.
  Bytes out(image.begin(), image.begin() + changed.rawPointer);
  Append(out, data);
  PadWithZeros(out, pe.fileAlignment);
  // The growth is the change in raw size and may be negative. Example: rawPointer 0x1000, old
  // rawSize 0x600, 0x7A0 bytes of data and file alignment 0x200 give out.size() 0x1800, a new
  // rawSize 0x800 and a growth of 0x200.
  std::int64_t rawGrowth = static_cast<std::int64_t>(out.size() - changed.rawPointer) - changed.rawSize;
  // tail follows the end of the last old raw data copied, so whatever lay after the final section
  // can be appended at the end.
  std::size_t tail = std::size_t{changed.rawPointer} + changed.rawSize;
  changed.virtualSize = static_cast<std::uint32_t>(data.size());
  changed.rawSize = static_cast<std::uint32_t>(out.size() - changed.rawPointer);
  directories.at(directory) = {changed.virtualAddress, changed.virtualSize};
  // Later sections are laid out anew from the aligned end of the changed one, each keeping its
  // virtual span.
  std::uint32_t next = Align(std::uint64_t{changed.virtualAddress} + changed.virtualSize, pe.sectionAlignment);
  for (std::size_t i = index + 1; i < sections.size(); ++i) {
    PeSection& s = sections[i];
    // Each later section's old bytes are copied and its rawPointer set to where they landed;
    // directory entries into it, found by its old address, keep their offset inside it.
    AppendRange(out, image, s.rawPointer, s.rawSize);
    tail = std::size_t{s.rawPointer} + s.rawSize;
    s.rawPointer = static_cast<std::uint32_t>(out.size() - s.rawSize);
    for (PeDirectory& d : directories)
      if (&d - directories.data() != PE_CERTIFICATE_DIRECTORY && d.address != 0 && SectionOf(pe, d.address) == i)
        d.address = d.address - s.virtualAddress + next;
    s.virtualAddress = next;
    next = Align(std::uint64_t{next} + VirtualSpan(s), pe.sectionAlignment);
  }
  // Whatever followed the last section's raw data in the old file is appended unchanged.
  AppendRange(out, image, tail, image.size() - std::min(tail, image.size()));
  // The header bytes lie in the copied prefix, so they are rewritten in out; headers before index
  // are left as copied.
  for (std::size_t i = index; i < sections.size(); ++i) WriteSection(out, pe, i, sections[i]);
  for (std::size_t d = 0; d < directories.size(); ++d) {
    PutU32(out, pe.directoriesOffset + d * PE_DIRECTORY_ENTRY_SIZE, directories[d].address);
    PutU32(out, pe.directoriesOffset + d * PE_DIRECTORY_ENTRY_SIZE + 4, directories[d].size);
  }
  std::size_t initialized = pe.optionalOffset + PE_OPT_SIZE_OF_INITIALIZED_DATA;
  // rawGrowth may be negative; the unsigned wrap of the sum then subtracts it.
  PutU32(out, initialized, static_cast<std::uint32_t>(GetU32(out, initialized) + rawGrowth));
  pe.sections = sections;
  // pe.sections is replaced first so that ImageEnd sees the moved sections.
  PutU32(out, pe.optionalOffset + PE_OPT_SIZE_OF_IMAGE, ImageEnd(pe));
  image.swap(out);
}

std::size_t ChecksumOffset(const PeHeaders& pe) { return pe.optionalOffset + PE_OPT_CHECKSUM; }

namespace {

// The 16-bit words of data, which starts at offset at (even) of the file,
// added to sum with their carries folded, the checksum field left out.
void AddWords(std::uint64_t& sum, const std::uint8_t* data, std::size_t size, std::uint64_t at,
              std::uint64_t field) {
  // Bytes pair little-endian from even offsets; a lone last byte counts as a word with a zero high
  // byte. Folding after each add keeps sum at most 0x10000 between words.
  for (std::size_t i = 0; i < size; i += 2) {
    // Skipping the words at field and field + 2 leaves out the 4-byte CheckSum field; this matches
    // only when field and at are even, as the callers' block starts keep at.
    if (at + i == field || at + i == field + 2) continue;
    sum += data[i] | (i + 1 < size ? data[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
}

std::uint32_t FinishChecksum(std::uint64_t sum, std::uint64_t size) {
  // One last fold brings the sum to 16 bits, then the file length is added.
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + size);
}

}  // namespace

std::uint32_t PeChecksum(ByteView image, const PeHeaders& pe) {
  enum : std::size_t { BLOCK = 8 << 20 };  // even, so that every block starts on a word
  std::uint64_t sum = 0;
  // The word pairing carries across blocks because each block starts at an even offset; each block
  // is handed to Release once summed.
  for (std::size_t at = 0; at < image.size(); at += BLOCK) {
    std::size_t length = std::min<std::size_t>(BLOCK, image.size() - at);
    AddWords(sum, image.data() + at, length, at, ChecksumOffset(pe));
    image.Release(image.data() + at, length);
  }
  return FinishChecksum(sum, image.size());
}

std::uint32_t PeChecksumOf(ArchiveOutput& file, std::size_t checksumAt) {
  enum : std::size_t { BLOCK = 1 << 20 };  // even, so that every block starts on a word
  Bytes block(BLOCK);
  // size is the write position, so the sum covers what has been written so far; checksumAt must be
  // the CheckSum field's offset in that file.
  std::uint64_t sum = 0, size = file.Position();
  for (std::uint64_t at = 0; at < size; at += BLOCK) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - at));
    file.ReadAt(at, block.data(), length);
    AddWords(sum, block.data(), length, at, checksumAt);
  }
  return FinishChecksum(sum, size);
}
