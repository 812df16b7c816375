// The packed message block: the offset table, every text the program shows,
// and the main dialog template placed after the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "message_ids.h"
#include "packed_resources.h"
#include "support.h"

namespace {

// There are 55 text slots, numbered 0 to 54. MessageOffsets has one entry more, marking where the
// texts end and the main template begins.
enum { TEXT_COUNT = 55 };

// Every text the program shows or uses, exactly, by number.
const std::map<int, std::string> kExpectedTexts = {
    {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
    {1, "Please insert disk %d in drive %s."},
    {2, "Please insert last disk of set in drive %s."},
    {3, "After unzipping, %s will be started."},
    {4, "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
    {5, "No password specified"},
    {6, "Incorrect password specified"},
    {7, "NOAUTO"},
    {8, "Setup"},
    {9, "AUTO"},
    {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "Abort unzip operation?"},
    {12, "The folder given after AUTO is longer than 260 characters."},
    {13, "Unzip Aborted"},
    {14, "no memory for resources"},
    {15, "Could not start \"%s\":\n%s"},
    {16, "File %s already exists.  Overwrite file?"},
    {17, "No folder specified."},
    {18, "The folder name is too long, please choose a shorter one."},
    {19, "The selected folder contains unsupported\ncharacters, please choose a different folder."},
    {20, "To unzip all files in %s to a temporary folder press the Unzip button."},
    {21, "%d file(s) unzipped successfully"},
    {22, "To unzip all files in %s to the specified folder press the Unzip button."},
    {28, "Can't create output file: %s"},
    {29, "Unsupported compression method"},
    {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
    {31, "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "Could not create \"%s\" - unzip operation cancelled."},
    {34, "Unzipping %s"},
    {35, "Error writing to %s.  Possible cause: disk full."},
    {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "I/O error on file.  Possible cause: file transfer error."},
    {38, "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
         "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
         "exist.\n\nYou can also unzip this file with a standard zip utility like Tolvar or PKUNZIP."},
    {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
         "downloaded this file, try downloading again."},
    {40, "Zip contains the unsafe name \"%s\", which leads out of the target folder - unzip "
         "operation cancelled."},
    {41, "The path for \"%s\" is longer than Windows allows - unzip operation cancelled."},
    {45, "Drive %s is not a valid drive, unzip operation cancelled."},
    {48, "Unzip to Folder:"},
    {49, "TEMP"},
    {50, "Zip contains filenames longer than are allowed by\nWindows. Tolvar Self-Extractor cannot "
         "process this\nZip file."},
    {51, "this self-extractor file"},
    {52, "%s is encrypted with AES, which needs Windows 7 or later - unzip operation cancelled."},
    {53, "ZIP damaged: file %s fails its authentication code and was removed.  Possible cause: file transfer "
         "error."},
    {54, "Zip contains the name \"%s\", which is not valid UTF-8 - unzip operation cancelled.  Possible cause: "
         "file transfer error."},
};

// Texts whose first lines are fixed and whose rest is the program's own wording.
const std::map<int, std::string> kExpectedBeginnings = {
    {27, "Tolvar not found on your system.\n\n"},
    {43, "This self-extracting Zip file was created by\nTolvar Self-Extractor\n"},
};

// With 44 exact texts and 2 fixed beginnings, these 9 numbers complete the 55 slots.
const int kUnusedNumbers[] = {23, 24, 25, 26, 33, 42, 44, 46, 47};

// The block is unpacked with zlib, not the stub's decoder, so these checks of the data do not
// depend on that decoder.
Bytes Unpacked() { return InflateWithZlib(PackedMessages, PACKED_MESSAGES_SIZE); }

// The text is read from its offset up to the first NUL. The test on per-text NULs makes sure that
// this NUL is the one just before the next offset.
std::string TextAt(const Bytes& block, int n) {
  return std::string(reinterpret_cast<const char*>(block.data()) + MessageOffsets[n]);
}

// The stub's table is exactly the unpacked block: the texts, then the main
// template, which the stub copies out by its size.
TEST(MessageBlock, UnpacksToTheTextsFollowedByTheMainTemplate) {
  Bytes block = Unpacked();
  EXPECT_EQ(block.size(), size_t(MESSAGE_TABLE_SIZE));
  // The texts take exactly the bytes up to the last offset, so the template begins right after the
  // NUL of text 54.
  EXPECT_EQ(size_t(MESSAGE_TEXT_SIZE), size_t(MessageOffsets[TEXT_COUNT]));
  EXPECT_EQ(size_t(MESSAGE_TEXT_SIZE + MAIN_TEMPLATE_SIZE), block.size());
}

// The names the stub's code uses stand for the numbers the texts have.
TEST(MessageBlock, NamesAreTheirNumbers) {
  // The map is keyed by each name's value, so two names sharing a value collapse into one entry
  // and the size check below fails. MSG_MAIN_DIALOG takes the slot after the texts, where the
  // template's offset is.
  const std::map<int, int> kNumbers = {
      {MSG_INCOMPLETE, 0}, {MSG_INSERT_DISK, 1}, {MSG_INSERT_LAST_DISK, 2}, {MSG_WILL_RUN, 3}, {MSG_BAD_DISK_LABEL, 4},
      {MSG_NO_PASSWORD, 5}, {MSG_WRONG_PASSWORD, 6}, {MSG_NOAUTO, 7}, {MSG_SETUP, 8}, {MSG_AUTO, 9},
      {MSG_NEEDS_WIN95, 10}, {MSG_ASK_ABORT, 11}, {MSG_AUTO_FOLDER_TOO_LONG, 12}, {MSG_ABORTED, 13},
      {MSG_NO_MEMORY, 14}, {MSG_CANNOT_START, 15}, {MSG_ASK_OVERWRITE, 16}, {MSG_NO_FOLDER, 17}, {MSG_FOLDER_TOO_LONG, 18},
      {MSG_FOLDER_UNSUPPORTED, 19}, {MSG_DESCRIPTION_TEMP, 20}, {MSG_UNZIPPED_COUNT, 21}, {MSG_DESCRIPTION, 22},
      {MSG_NO_ARCHIVE_MANAGER, 27}, {MSG_CANNOT_CREATE, 28}, {MSG_UNSUPPORTED_METHOD, 29}, {MSG_BAD_CRC, 30},
      {MSG_INVALID_HEADER, 31}, {MSG_CANNOT_CREATE_FOLDER, 32}, {MSG_UNZIPPING, 34}, {MSG_WRITE_ERROR, 35},
      {MSG_READ_ERROR, 36}, {MSG_IO_ERROR, 37}, {MSG_HELP, 38}, {MSG_DAMAGED, 39}, {MSG_UNSAFE_NAME, 40},
      {MSG_PATH_TOO_LONG, 41}, {MSG_ABOUT, 43}, {MSG_INVALID_DRIVE, 45}, {MSG_BROWSE_TITLE, 48},
      {MSG_TEMP, 49}, {MSG_NAME_TOO_LONG, 50}, {MSG_THIS_FILE, 51}, {MSG_AES_UNAVAILABLE, 52},
      {MSG_BAD_AUTHENTICATION, 53}, {MSG_DAMAGED_NAME, 54}, {MSG_MAIN_DIALOG, TEXT_COUNT},
  };
  for (const auto& [name, number] : kNumbers) EXPECT_EQ(name, number);
  // There are 44 + 2 texts plus the template, so 47 names in all.
  EXPECT_EQ(kNumbers.size(), kExpectedTexts.size() + kExpectedBeginnings.size() + 1) << "a name for every text";
}

TEST(MessageBlock, EveryTextEndsWithItsNulJustBeforeTheNextOffset) {
  Bytes block = Unpacked();
  ASSERT_EQ(MESSAGE_OFFSET_COUNT, TEXT_COUNT + 1);
  EXPECT_EQ(MessageOffsets[0], 0u);
  // For each text, the offsets must strictly increase and stay within the block, and the byte
  // before the next offset must be NUL. The text's length must be the gap minus one, which rules
  // out a NUL inside a text. For example, offsets 10 and 15 give a four-character text, and an
  // empty text has a gap of 1.
  for (int n = 0; n < TEXT_COUNT; n++) {
    SCOPED_TRACE(n);
    ASSERT_LT(MessageOffsets[n], MessageOffsets[n + 1]);
    ASSERT_LE(MessageOffsets[n + 1], block.size());
    EXPECT_EQ(block[MessageOffsets[n + 1] - 1], 0);
    EXPECT_EQ(TextAt(block, n).size(), MessageOffsets[n + 1] - MessageOffsets[n] - 1);
  }
}

TEST(MessageBlock, ShownTextsAreExact) {
  Bytes block = Unpacked();
  for (const auto& [n, text] : kExpectedTexts) EXPECT_EQ(TextAt(block, n), text) << "message " << n;
}

TEST(MessageBlock, OwnWordedTextsKeepTheirFixedBeginning) {
  Bytes block = Unpacked();
  for (const auto& [n, beginning] : kExpectedBeginnings) {
    std::string text = TextAt(block, n);
    EXPECT_EQ(text.compare(0, beginning.size(), beginning), 0) << "message " << n << ": " << text;
    // The program's own wording must add more than 20 characters after the fixed beginning.
    EXPECT_GT(text.size(), beginning.size() + 20) << "message " << n << " has no text of its own";
    // Both are shown as they are, never formatted.
    EXPECT_EQ(text.find('%'), std::string::npos) << "message " << n;
  }
}

TEST(MessageBlock, UnusedNumbersHoldEmptyTexts) {
  Bytes block = Unpacked();
  // Each unused number points at a lone NUL. The sum below checks that the three lists together
  // account for all 55 numbers.
  for (int n : kUnusedNumbers) EXPECT_EQ(TextAt(block, n), "") << "message " << n;
  EXPECT_EQ(kExpectedTexts.size() + kExpectedBeginnings.size() + std::size(kUnusedNumbers),
            size_t(TEXT_COUNT));
}

TEST(MessageBlock, TextsArePlainAscii) {
  Bytes block = Unpacked();
  // Only the texts are checked, up to the last offset. The template after them holds binary values
  // that may exceed 0x7F.
  for (size_t i = 0; i < MessageOffsets[TEXT_COUNT]; i++)
    EXPECT_LT(block[i], 0x80) << "at offset " << i;
}

// The stub's bytes must hold no ZIP signature, or a scan of a finished
// self-extractor would find one outside its archive.
TEST(PackedData, HoldsNoZipSignature) {
  // These are the bytes that follow "PK" in the usual ZIP signatures: local header, central
  // directory, end record, spanning marker and data descriptor.
  const char* tails[] = {"\x03\x04", "\x01\x02", "\x05\x06", "00", "\x07\x08"};
  struct Block { const char* name; const uint8_t* data; size_t size; };
  const Block blocks[] = {
      {"messages", PackedMessages, PACKED_MESSAGES_SIZE},
      {"password template", PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE},
      {"offsets", reinterpret_cast<const uint8_t*>(MessageOffsets), sizeof MessageOffsets},
  };
  // Every start position with four bytes left is tried. The offset table is scanned as raw bytes
  // too, since it is part of the stub's image.
  for (const Block& b : blocks)
    for (size_t i = 0; i + 4 <= b.size; i++)
      for (const char* tail : tails)
        EXPECT_FALSE(b.data[i] == 'P' && b.data[i + 1] == 'K' && !std::memcmp(b.data + i + 2, tail, 2))
            << b.name << " at " << i;
}

}  // namespace
