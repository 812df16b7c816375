// An archive read from a file, made fit for the extractor: names given in
// UTF-8 or in a code page stored in UTF-8, ZIP64 records only where a value
// needs them, and with --encrypt every file entry encrypted.
#pragma once
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/progress_sink.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_aes.h"
#include "zipfile/zip_reader.h"
#include "zipfile/zip_writer.h"

// What happens to each entry, decided before anything is written.
struct RecodeEntry {
  ZipEntryFields fields;  // as they will be written
  std::string shown;      // the name in messages and listings
  bool renamed = false;
  bool encrypt = false;
};
struct RecodeSettings {
  unsigned codePage = DEFAULT_CODE_PAGE;         // of unmarked names from other hosts
  unsigned oemCodePage = DEFAULT_OEM_CODE_PAGE;  // of unmarked names from MS-DOS and Windows
  bool encrypt = false;
  EncryptMethod method = EncryptMethod::Aes256;  // with encrypt
};
struct RecodePlan {
  std::vector<RecodeEntry> entries;  // in file order
  std::vector<std::size_t> inputIndex;  // of each in archive.entries
  bool change = false;
  std::vector<std::string> warnings;    // names the extractor writes other than as stored
  EncryptMethod method = EncryptMethod::Aes256;  // of the entries to encrypt
};

// Every name is stored in UTF-8, flagged as such when it is not ASCII. A
// name flagged as UTF-8 already, or in ASCII, stays as it is; others are
// read from an Info-ZIP Unicode path field (version 1, with the CRC of the
// stored name), else as UTF-8 when they come from a Unix host and are valid
// UTF-8, else in the OEM code page when they come from an MS-DOS or Windows
// host (FAT or NTFS), else in codePage; then the local and central names
// both change and the Unicode path field goes. A Unicode path field that
// gives another ASCII name than the stored one is honoured the same way:
// the stored name becomes its name, as unzip and 7-Zip show it. An archive
// with ZIP64 records is written anew, with them only where a value needs
// them. With encrypt every file entry will be encrypted. Refuses, naming the entry, a name that is no text
// where it is read from, a flagged name that is not UTF-8, a name longer
// than the extractor reads, a Unicode path name that would turn a file into
// a folder or a folder into a file, and with encrypt an entry that is
// encrypted already; then the names the extractor would refuse or write to
// one file (see CheckWrittenNames).
RecodePlan PlanRecode(ByteView zip, const ZipArchive& archive, const std::string& label,
                      const RecodeSettings& settings);

// The name shown for each entry of the archive, in central directory order.
std::vector<std::string> ShownNames(const RecodePlan& plan);

// Writes the archive to out from its current position, which is the file
// offset of its first byte: copied as it is (see RelocateArchive) when the
// plan changes no entry and the copy keeps its offsets below 4 GiB, else
// written anew entry by entry, with ZIP64 records where a value needs them
// and only there. Only the central directory is gathered in memory, and an
// entry to encrypt. Returns the end record's offset. password is in the code
// page's bytes.
std::uint64_t WriteArchive(RecodePlan& plan, ByteView zip, const ZipArchive& archive, const std::string& password,
                           ProgressSink& progress, ArchiveOutput& out);

// True, with the archive written anew in recoded, when the plan changes an
// entry; false when it changes none.
bool ApplyRecode(RecodePlan& plan, ByteView zip, const ZipArchive& archive, const std::string& password,
                 ProgressSink& progress, Bytes& recoded);
