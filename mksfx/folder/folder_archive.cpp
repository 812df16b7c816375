#include "folder/folder_archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "folder/folder_scan.h"
#include "folder/pack_file.h"
#include "zipfile/entry_crypt.h"
#include "zipfile/entry_names.h"
#include "zip/zip_layout.h"
#include "zipfile/zip_writer.h"

namespace {

// How each entry's data is made.
enum class Handling {
  Whole,   // read whole and packed by a worker
  Pieces,  // deflated by the workers in pieces, which are laid end to end
  Copied,  // stored, copied through in blocks
  None,    // a folder
};

// One file's packing, or one piece's, in steps that any thread may take: the
// first step to come reads the file, each step with --best makes one of its
// zopfli parts, and the thread that ends the last step finishes the file.
struct FileWork {
  std::size_t index = 0;  // among the works, which are taken in this order
  std::size_t entry = 0;
  bool piece = false, lastPiece = false;
  std::uint64_t pieceStart = 0;
  std::size_t pieceSize = 0;
  std::size_t steps = 1;
  std::atomic<std::size_t> stepsLeft{0};
  std::once_flag loadOnce;
  LoadedFile file;
  std::vector<Bytes> parts;
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // the first failure, set under the packer's lock
  std::uint64_t held = 0;    // of the packer's budget, until the file is written
};

struct Step {
  FileWork* work;
  std::size_t index;
};

struct PackSlot {
  bool done = false;
  PackedFile packed;
  Bytes input;  // a piece's bytes, whose CRC is taken in file order
  std::exception_ptr error;
  FileWork* work = nullptr;
};

// Steps run by worker threads in file order, each file handed over in its own
// slot and taken in entry order, so that the archive does not depend on which
// finished first. A file is read only when what the files read and not yet
// written hold leaves room for it in the budget, or when it is the one the
// archive waits for, which always goes ahead.
struct ParallelPacker {
  const std::vector<FolderEntry>& entries;
  std::string shownFolder;
  Compression compression;
  std::size_t room;
  std::deque<FileWork> files;
  std::vector<Step> steps;
  std::vector<PackSlot> slots;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bytesPacked{0};
  std::mutex lock;
  std::condition_variable finished, roomMade;
  std::uint64_t budget = 0, held = 0;  // under the lock
  std::size_t taking = 0;              // the work the archive waits for
  std::vector<std::thread> workers;
  std::vector<std::size_t> firstWork;  // of each entry

  ParallelPacker(const std::vector<FolderEntry>& e, const std::string& folder, const Compression& c, std::size_t r,
                 const std::vector<Handling>& handling)
      : entries(e), shownFolder(folder), compression(c), room(r), firstWork(e.size()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      firstWork[i] = files.size();
      if (handling[i] == Handling::Pieces) {
        std::uint64_t size = entries[i].size;
        for (std::uint64_t at = 0; at == 0 || at < size; at += PIECE_SIZE) {
          FileWork& w = files.emplace_back();
          w.index = files.size() - 1;
          w.entry = i;
          w.piece = true;
          w.pieceStart = at;
          w.pieceSize = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE_SIZE, size - at));
          w.lastPiece = at + PIECE_SIZE >= size;
          AddSteps(w, w.pieceSize);
        }
        continue;
      }
      if (handling[i] != Handling::Whole) continue;
      FileWork& w = files.emplace_back();
      w.index = files.size() - 1;
      w.entry = i;
      AddSteps(w, static_cast<std::size_t>(entries[i].size));
    }
    slots = std::vector<PackSlot>(files.size());
  }
  // With --best, a step for each of the zopfli parts of size bytes.
  void AddSteps(FileWork& w, std::size_t size) {
    if (compression.best) w.steps = std::max<std::size_t>(1, ZopfliPartCount(size));
    w.stepsLeft = w.steps;
    for (std::size_t k = 0; k < w.steps; ++k) steps.push_back({&w, k});
  }
  ~ParallelPacker() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    roomMade.notify_all();
    for (std::thread& t : workers) t.join();
  }
};

// A file or piece read whole, its packed stream beside it.
std::uint64_t CostOf(const ParallelPacker& p, const FileWork& w) {
  return 2 * (w.piece ? w.pieceSize : p.entries[w.entry].size) + p.room;
}

void Reserve(ParallelPacker& p, FileWork& w) {
  std::uint64_t cost = CostOf(p, w);
  std::unique_lock<std::mutex> hold(p.lock);
  p.roomMade.wait(hold, [&] { return p.stop || p.held + cost <= p.budget || w.index <= p.taking; });
  p.held += cost;
  w.held = cost;
}

// The archive waits for work i now; what the work done held is free again.
void MoveOn(ParallelPacker& p, std::size_t i, FileWork* done) {
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.taking = i;
    if (done) p.held -= done->held;
  }
  p.roomMade.notify_all();
}

void SetError(ParallelPacker& p, FileWork& w) {
  std::lock_guard<std::mutex> hold(p.lock);
  if (!w.failed) w.error = std::current_exception();
  w.failed = true;
}

// Step k makes zopfli part k; the last step also makes those of whatever the
// file has grown by since it was scanned.
void MakeParts(ParallelPacker& p, FileWork& w, std::size_t k) {
  std::size_t end = k + 1 == w.steps ? w.parts.size() : std::min(k + 1, w.parts.size());
  for (; k < end && !p.stop; ++k) {
    w.parts[k] = ZopfliPart(w.file.data(), w.file.size(), k);
    p.bytesPacked += std::min<std::size_t>(ZOPFLI_PART, w.file.size() - k * ZOPFLI_PART);
  }
}

void FinishFile(ParallelPacker& p, FileWork& w) {
  PackSlot result;
  try {
    if (w.error) std::rethrow_exception(w.error);
    std::size_t size = w.file.size();
    if (w.piece) {
      result.packed.data = FinishPiece(w.file, p.compression, w.parts, w.lastPiece);
      result.input = std::move(w.file.bytes);
    } else {
      result.packed = FinishPacking(std::move(w.file), p.compression, w.parts);
    }
    if (!p.compression.best) p.bytesPacked += size;
  } catch (...) {
    result.error = std::current_exception();
  }
  w.file = LoadedFile{};
  w.parts = std::vector<Bytes>{};
  result.done = true;
  result.work = &w;
  std::lock_guard<std::mutex> hold(p.lock);
  p.slots[w.index] = std::move(result);
  p.finished.notify_all();
}

void RunStep(ParallelPacker& p, const Step& step) {
  FileWork& w = *step.work;
  const FolderEntry& e = p.entries[w.entry];
  std::call_once(w.loadOnce, [&] {
    try {
      Reserve(p, w);
      if (p.stop) throw BuildError("stopped");  // the archive failed; never shown
      std::string shown = p.shownFolder + e.name;
      w.file = w.piece ? LoadPiece(e.path, shown, w.pieceStart, w.pieceSize, w.lastPiece)
                       : LoadFile(e.path, shown, p.room, e.size);
      if (p.compression.best) w.parts.resize(ZopfliPartCount(w.file.size()));
    } catch (...) {
      SetError(p, w);
    }
  });
  if (p.compression.best && !w.failed) {
    try {
      MakeParts(p, w, step.index);
    } catch (...) {
      SetError(p, w);
    }
  }
  if (--w.stepsLeft == 0) FinishFile(p, w);
}

void RunWorker(ParallelPacker& p) {
  for (std::size_t i; !p.stop && (i = p.next++) < p.steps.size();) RunStep(p, p.steps[i]);
}

// Waits for work i, keeping the progress bar moving meanwhile; work gets
// the file's work, whose budget is freed once it is written.
PackedFile TakePacked(ParallelPacker& p, std::size_t i, std::uint64_t filesDone, ProgressSink& progress,
                      FileWork*& work, Bytes* input = nullptr) {
  std::unique_lock<std::mutex> hold(p.lock);
  while (!p.slots[i].done) {
    p.finished.wait_for(hold, std::chrono::milliseconds(100));
    progress.Advance(filesDone, p.bytesPacked);
  }
  PackSlot slot = std::move(p.slots[i]);
  work = slot.work;
  if (slot.error) std::rethrow_exception(slot.error);
  if (input) *input = std::move(slot.input);
  return std::move(slot.packed);
}

ZipEntryFields FieldsOf(const FolderEntry& e) {
  ZipEntryFields f;
  f.time = e.modified.time;
  f.date = e.modified.date;
  f.externalAttributes = e.folder ? DOS_ATTRIBUTE_FOLDER : DOS_ATTRIBUTE_ARCHIVE;
  SetStoredName(f, e.storedName);
  return f;
}

void AddFile(ArchiveOutput& out, ZipWriter& zip, ZipEntryFields f, PackedFile packed, const FolderArchiveSettings& s) {
  f.method = packed.method;
  f.crc = packed.crc;
  f.uncompressedSize = packed.size;
  f.versionNeeded = packed.method == METHOD_DEFLATED ? VERSION_DEFLATED : VERSION_STORED;
  if (!s.password.empty()) {
    MarkEntryEncrypted(f, s.encryption, false);
    if (IsAes(s.encryption))
      EncryptEntryAes(packed.data, s.password, StrengthOf(s.encryption));
    else
      EncryptEntry(packed.data, s.password, static_cast<std::uint8_t>(packed.crc >> 24));
  }
  f.compressedSize = packed.data.size();
  WriteZipEntry(out, zip, f, packed.data);
}

// A local header written before its entry's data, whose CRC and sizes are
// known only once the data is written.
struct OpenRecord {
  std::uint64_t at = 0;
  std::size_t headerSize = 0;
  bool wide = false;  // both sizes in a ZIP64 extra field
  const FolderArchiveSettings* encrypting = nullptr;  // with --encrypt
  std::unique_ptr<EntrySealer> sealer;
};

// The fields as written: with --encrypt, an AES entry, or a ZipCrypto one
// followed by a data descriptor, whose encryption header is checked against
// the DOS time, since the CRC is not known before the data is written; the
// sizes count what encryption adds.
ZipEntryFields AsWritten(ZipEntryFields f, const OpenRecord& record) {
  if (!record.encrypting) return f;
  f.compressedSize += EncryptionRoomFront(record.encrypting->encryption) +
                      EncryptionRoomBack(record.encrypting->encryption);
  MarkEntryEncrypted(f, record.encrypting->encryption, true);
  return f;
}

// A new sealer for the data, its salt and verifier or encryption header
// written at the output's position.
void StartSealing(ArchiveOutput& out, OpenRecord& record, const ZipEntryFields& f) {
  if (!record.encrypting) return;
  record.sealer = std::make_unique<EntrySealer>(record.encrypting->encryption, record.encrypting->password,
                                                static_cast<std::uint8_t>(f.time >> 8));
  record.sealer->Begin(out);
}

void WriteData(ArchiveOutput& out, OpenRecord& record, const std::uint8_t* data, std::size_t size) {
  if (record.sealer)
    record.sealer->WriteCopy(out, data, size);
  else
    out.Write(data, size);
}

// Writes the local header with the scanned size standing in for both sizes,
// so that it already has its final length. A file of 4 GiB or more gets
// both sizes in ZIP64 form: its packed size, known only at the end, may
// need it as well.
OpenRecord BeginRecord(ArchiveOutput& out, ZipEntryFields& f, std::uint16_t method, std::uint16_t versionNeeded,
                       std::uint64_t scanned, const FolderArchiveSettings& s) {
  f.method = method;
  f.versionNeeded = versionNeeded;
  f.uncompressedSize = f.compressedSize = scanned;
  OpenRecord record;
  record.at = out.Position();
  if (!s.password.empty()) record.encrypting = &s;
  ZipEntryFields written = AsWritten(f, record);
  record.wide = written.compressedSize > ZIP_LARGEST_PLAIN || scanned > ZIP_LARGEST_PLAIN;
  Bytes header = LocalHeader(written, record.wide);
  record.headerSize = header.size();
  out.Write(header);
  StartSealing(out, record, f);
  return record;
}

// The local header written again with the entry's CRC and sizes, which must
// not change its length; then the central header. An encrypted entry's
// authentication code or data descriptor goes after its data first.
void FinishRecord(ArchiveOutput& out, ZipWriter& zip, const ZipEntryFields& f, OpenRecord& record,
                  const std::string& shown, std::uint64_t scanned) {
  ZipEntryFields written = AsWritten(f, record);
  if (record.sealer) {
    record.sealer->End(out);
    record.sealer.reset();
    if (written.flags & FLAG_DESCRIPTOR) out.Write(DataDescriptor(written, record.wide));
  }
  Bytes final = LocalHeader(written, record.wide);
  if (final.size() != record.headerSize)
    throw BuildError(shown + ": grew from " + std::to_string(scanned) + " to " + std::to_string(f.uncompressedSize) +
                     " bytes while being read");
  out.WriteAt(record.at, final.data(), final.size());
  AddCentralHeader(zip, written, record.at);
}

// A large file that is stored goes through in blocks, its CRC and sizes
// written into its header once it has been read to its end. Returns its size.
std::uint64_t CopyFile(ArchiveOutput& out, ZipWriter& zip, ZipEntryFields f, const FolderEntry& e,
                       const std::string& shown, std::atomic<std::uint64_t>& bytesPacked,
                       const FolderArchiveSettings& s) {
  OpenRecord record = BeginRecord(out, f, METHOD_STORED, VERSION_STORED, e.size, s);
  CopiedFile copied = CopyFileData(e.path, shown, [&](const std::uint8_t* data, std::size_t size) {
    WriteData(out, record, data, size);
    bytesPacked += size;
  });
  f.crc = copied.crc;
  f.uncompressedSize = f.compressedSize = copied.size;
  FinishRecord(out, zip, f, record, shown, e.size);
  return copied.size;
}

// A large file deflated in pieces, which the workers make, written as each
// comes; stored after all, read once more, when the stream is no smaller than
// the file. Returns its size.
std::uint64_t WritePieces(ParallelPacker& p, ArchiveOutput& out, ZipWriter& zip, ZipEntryFields f,
                          std::size_t entry, std::uint64_t& filesDone, ProgressSink& progress, bool& deflated,
                          std::uint64_t& packedSize, const FolderArchiveSettings& s) {
  const FolderEntry& e = p.entries[entry];
  std::string shown = p.shownFolder + e.name;
  OpenRecord record = BeginRecord(out, f, METHOD_DEFLATED, VERSION_DEFLATED, e.size, s);
  std::uint64_t size = 0, packed = 0;
  std::uint32_t crc = 0;
  std::size_t end = entry + 1 < p.firstWork.size() ? p.firstWork[entry + 1] : p.files.size();
  for (std::size_t k = p.firstWork[entry]; k < end; ++k) {
    MoveOn(p, k, nullptr);
    FileWork* work = nullptr;
    Bytes input;
    PackedFile piece = TakePacked(p, k, filesDone, progress, work, &input);
    crc = Crc32(input.data(), input.size(), crc);
    size += input.size();
    packed += piece.data.size();
    WriteData(out, record, piece.data.data(), piece.data.size());
    MoveOn(p, k + 1, work);
  }
  deflated = packed < size;
  if (!deflated) {
    // The data written again from its start, under a new salt or header.
    out.Rewind(record.at + record.headerSize);
    StartSealing(out, record, f);
    CopiedFile copied = CopyFileData(e.path, shown, [&](const std::uint8_t* data, std::size_t length) {
      WriteData(out, record, data, length);
    });
    if (copied.size != size || copied.crc != crc) throw BuildError(shown + ": changed while being read");
    f.method = METHOD_STORED;
    f.versionNeeded = VERSION_STORED;
    packed = size;
  }
  f.crc = crc;
  f.uncompressedSize = size;
  f.compressedSize = packed;
  FinishRecord(out, zip, f, record, shown, e.size);
  packedSize = packed;
  return size;
}

// How the entry's data is made: files above what a thread holds are
// streamed (encrypted as they are written with --encrypt), and may be of any
// size.
Handling HandlingOf(const FolderEntry& e, const Compression& c) {
  if (e.folder) return Handling::None;
  if (e.size > WHOLE_FILE_MAX)
    return c.level == LEVEL_STORE ? Handling::Copied : Handling::Pieces;
  return Handling::Whole;
}

unsigned WorkerCount(unsigned asked, std::size_t steps) {
  unsigned count = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>(count, std::max<std::size_t>(steps, 1)));
}

}  // namespace

FolderArchiveEnd ArchiveFolder(const FolderScan& scan, const std::string& folder, const FolderArchiveSettings& s,
                               ProgressSink& progress, ArchiveOutput& out) {
  std::string shownFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::size_t room = s.password.empty() ? 0 : EncryptionRoomFront(s.encryption);
  bool encrypted = !s.password.empty();
  std::vector<Handling> handling;
  for (const FolderEntry& e : scan.entries) handling.push_back(HandlingOf(e, s.compression));
  ZipWriter zip;
  FolderArchiveEnd end{};
  progress.Begin(scan.fileCount, scan.totalBytes);
  try {
    ParallelPacker packer(scan.entries, shownFolder, s.compression, room, handling);
    unsigned workers = WorkerCount(s.threads, packer.steps.size());
    packer.budget = workers * std::uint64_t{PACKING_BUDGET};
    for (unsigned i = workers; i > 0; --i) packer.workers.emplace_back(RunWorker, std::ref(packer));
    std::uint64_t filesDone = 0;
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
      const FolderEntry& e = scan.entries[i];
      ZipEntryFields f = FieldsOf(e);
      if (e.folder) {
        WriteZipEntry(out, zip, f, ByteView());
        progress.EntryDone("adding", e.name, false, 0, 0, false);
        continue;
      }
      if (handling[i] == Handling::Pieces) {
        bool deflated = false;
        std::uint64_t packedSize = 0;
        std::uint64_t size = WritePieces(packer, out, zip, f, i, filesDone, progress, deflated, packedSize, s);
        end.total += size;
        progress.EntryDone("adding", e.name, deflated, size, packedSize, encrypted);
        progress.Advance(++filesDone, packer.bytesPacked);
        continue;
      }
      if (handling[i] == Handling::Copied) {
        std::uint64_t size = CopyFile(out, zip, f, e, shownFolder + e.name, packer.bytesPacked, s);
        end.total += size;
        progress.EntryDone("adding", e.name, false, size, size, encrypted);
        progress.Advance(++filesDone, packer.bytesPacked);
        continue;
      }
      std::size_t k = packer.firstWork[i];
      MoveOn(packer, k, nullptr);
      FileWork* work = nullptr;
      PackedFile packed = TakePacked(packer, k, filesDone, progress, work);
      std::uint64_t packedSize = packed.data.size() - room;
      bool deflated = packed.method == METHOD_DEFLATED;
      std::uint32_t size = packed.size;
      end.total += size;
      AddFile(out, zip, f, std::move(packed), s);
      MoveOn(packer, k + 1, work);
      progress.EntryDone("adding", e.name, deflated, size, packedSize, !s.password.empty());
      progress.Advance(++filesDone, packer.bytesPacked);
    }
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
  Bytes directory = DirectoryAndEnd(zip, out.Position(), {}, end.endOffset);
  out.Write(directory);
  return end;
}
