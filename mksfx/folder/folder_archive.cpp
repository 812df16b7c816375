#include "folder/folder_archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "folder/folder_scan.h"
#include "folder/pack_file.h"
#include "zipfile/entry_crypt.h"
#include "zip/zip_layout.h"
#include "zipfile/zip_writer.h"

namespace {

// One file's packing, in steps that any thread may take: the first step to
// come reads the file, each step with --best makes one of its zopfli parts,
// and the thread that ends the last step finishes the file.
struct FileWork {
  std::size_t entry = 0;
  std::size_t steps = 1;
  std::atomic<std::size_t> stepsLeft{0};
  std::once_flag loadOnce;
  LoadedFile file;
  std::vector<Bytes> parts;
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // the first failure, set under the packer's lock
};

struct Step {
  FileWork* work;
  std::size_t index;
};

struct PackSlot {
  bool done = false;
  PackedFile packed;
  std::exception_ptr error;
};

// Steps run by worker threads in file order, each file handed over in its own
// slot and taken in entry order, so that the archive does not depend on which
// finished first.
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
  std::condition_variable finished;
  std::vector<std::thread> workers;

  ParallelPacker(const std::vector<FolderEntry>& e, const std::string& folder, const Compression& c, std::size_t r)
      : entries(e), shownFolder(folder), compression(c), room(r), slots(e.size()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].folder) continue;
      FileWork& w = files.emplace_back();
      w.entry = i;
      if (compression.best) w.steps = std::max<std::size_t>(1, ZopfliPartCount(static_cast<std::size_t>(entries[i].size)));
      w.stepsLeft = w.steps;
      for (std::size_t k = 0; k < w.steps; ++k) steps.push_back({&w, k});
    }
  }
  ~ParallelPacker() {
    stop = true;
    for (std::thread& t : workers) t.join();
  }
};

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
    result.packed = FinishPacking(std::move(w.file), p.compression, w.parts);
    if (!p.compression.best) p.bytesPacked += size;
  } catch (...) {
    result.error = std::current_exception();
  }
  w.file = LoadedFile{};
  w.parts = std::vector<Bytes>{};
  result.done = true;
  std::lock_guard<std::mutex> hold(p.lock);
  p.slots[w.entry] = std::move(result);
  p.finished.notify_all();
}

void RunStep(ParallelPacker& p, const Step& step) {
  FileWork& w = *step.work;
  const FolderEntry& e = p.entries[w.entry];
  std::call_once(w.loadOnce, [&] {
    try {
      w.file = LoadFile(e.path, p.shownFolder + e.name, p.room, e.size);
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

// Waits for entry i, keeping the progress bar moving meanwhile.
PackedFile TakePacked(ParallelPacker& p, std::size_t i, std::uint64_t filesDone, ProgressSink& progress) {
  std::unique_lock<std::mutex> hold(p.lock);
  while (!p.slots[i].done) {
    p.finished.wait_for(hold, std::chrono::milliseconds(100));
    progress.Advance(filesDone, p.bytesPacked);
  }
  PackSlot slot = std::move(p.slots[i]);
  if (slot.error) std::rethrow_exception(slot.error);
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

void AddFile(ZipWriter& zip, ZipEntryFields f, PackedFile packed, const FolderArchiveSettings& s) {
  f.method = packed.method;
  f.crc = packed.crc;
  f.uncompressedSize = packed.size;
  f.versionNeeded = packed.method == METHOD_DEFLATED ? VERSION_DEFLATED : VERSION_STORED;
  if (!s.password.empty() && IsAes(s.encryption)) {
    SealEntryAes(f, packed.data, s.password, StrengthOf(s.encryption));
  } else if (!s.password.empty()) {
    EncryptEntry(packed.data, s.password, static_cast<std::uint8_t>(packed.crc >> 24));
    f.flags |= FLAG_ENCRYPTED;
    f.versionNeeded = VERSION_DEFLATED;
  }
  if (packed.data.size() > ZIP_LARGEST_SIZE) throw BuildError("a packed file would be larger than 4 GiB");
  f.compressedSize = static_cast<std::uint32_t>(packed.data.size());
  AppendZipEntry(zip, f, packed.data.data());
}

// Every record at its largest: no file packs to more than its size. The
// buffers grow in place then, and untouched room costs nothing.
void ReserveRoom(ZipWriter& zip, const FolderScan& scan, std::size_t room) {
  std::uint64_t local = 0, central = 0;
  for (const FolderEntry& e : scan.entries) {
    std::uint64_t nameAndExtra = 2 * e.name.size() + 16;
    local += LOCAL_HEADER_SIZE + nameAndExtra + room + e.size;
    central += CENTRAL_HEADER_SIZE + nameAndExtra;
  }
  zip.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(local + central + END_RECORD_SIZE, SIZE_MAX / 2)));
  zip.central.reserve(static_cast<std::size_t>(central));
}

unsigned WorkerCount(unsigned asked, std::size_t steps) {
  unsigned count = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>(count, std::max<std::size_t>(steps, 1)));
}

}  // namespace

Bytes ArchiveFolder(const FolderScan& scan, const std::string& folder, const FolderArchiveSettings& s,
                    ProgressSink& progress) {
  std::string shownFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::size_t room = s.password.empty() ? 0 : EncryptionRoomFront(s.encryption);
  ZipWriter zip;
  ReserveRoom(zip, scan, s.password.empty() ? 0 : room + EncryptionRoomBack(s.encryption) + 2 * AES_EXTRA_SIZE);
  progress.Begin(scan.fileCount, scan.totalBytes);
  try {
    ParallelPacker packer(scan.entries, shownFolder, s.compression, room);
    for (unsigned i = WorkerCount(s.threads, packer.steps.size()); i > 0; --i)
      packer.workers.emplace_back(RunWorker, std::ref(packer));
    std::uint64_t filesDone = 0;
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
      const FolderEntry& e = scan.entries[i];
      ZipEntryFields f = FieldsOf(e);
      if (e.folder) {
        AppendZipEntry(zip, f, nullptr);
        progress.EntryDone("adding", e.name, false, 0, 0, false);
        continue;
      }
      PackedFile packed = TakePacked(packer, i, filesDone, progress);
      std::uint64_t packedSize = packed.data.size() - room;
      bool deflated = packed.method == METHOD_DEFLATED;
      std::uint32_t size = packed.size;
      AddFile(zip, f, std::move(packed), s);
      progress.EntryDone("adding", e.name, deflated, size, packedSize, !s.password.empty());
      progress.Advance(++filesDone, packer.bytesPacked);
    }
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
  return FinishZip(zip);
}
