#include "folder/folder_archive.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "folder/folder_scan.h"
#include "folder/pack_file.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_crypt.h"
#include "zip/zip_layout.h"
#include "zipfile/zip_writer.h"

namespace {

struct PackSlot {
  bool done = false;
  PackedFile packed;
  std::exception_ptr error;
};

// Files packed by worker threads, each into its own slot, handed over in
// entry order, so that the archive does not depend on which finished first.
struct ParallelPacker {
  const std::vector<FolderEntry>& entries;
  std::string shownFolder;
  int level;
  std::size_t room;
  std::vector<PackSlot> slots;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bytesRead{0};
  std::mutex lock;
  std::condition_variable finished;
  std::vector<std::thread> workers;

  ParallelPacker(const std::vector<FolderEntry>& e, const std::string& folder, int l, std::size_t r)
      : entries(e), shownFolder(folder), level(l), room(r), slots(e.size()) {}
  ~ParallelPacker() {
    stop = true;
    for (std::thread& t : workers) t.join();
  }
};

void PackOne(ParallelPacker& p, std::size_t i) {
  PackSlot result;
  try {
    if (!p.entries[i].folder)
      result.packed =
          PackFile(p.entries[i].path, p.shownFolder + p.entries[i].name, p.level, p.room, p.entries[i].size, p.bytesRead);
  } catch (...) {
    result.error = std::current_exception();
  }
  result.done = true;
  std::lock_guard<std::mutex> hold(p.lock);
  p.slots[i] = std::move(result);
  p.finished.notify_all();
}

void RunWorker(ParallelPacker& p) {
  for (std::size_t i; !p.stop && (i = p.next++) < p.entries.size();) PackOne(p, i);
}

// Waits for entry i, keeping the progress bar moving meanwhile.
PackedFile TakePacked(ParallelPacker& p, std::size_t i, std::uint64_t filesDone, ProgressSink& progress) {
  std::unique_lock<std::mutex> hold(p.lock);
  while (!p.slots[i].done) {
    p.finished.wait_for(hold, std::chrono::milliseconds(100));
    progress.Advance(filesDone, p.bytesRead);
  }
  PackSlot slot = std::move(p.slots[i]);
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(slot.packed);
}

ZipEntryFields FieldsOf(const FolderEntry& e) {
  ZipEntryFields f;
  f.name = e.storedName;
  f.time = e.modified.time;
  f.date = e.modified.date;
  f.externalAttributes = e.folder ? DOS_ATTRIBUTE_FOLDER : DOS_ATTRIBUTE_ARCHIVE;
  // unzip and other tools on other systems find the name in UTF-8 here.
  if (!IsAscii(e.name)) f.localExtra = f.centralExtra = UnicodePathExtra(e.storedName, e.name);
  return f;
}

void AddFile(ZipWriter& zip, ZipEntryFields f, PackedFile packed, const std::string& password) {
  f.method = packed.method;
  f.crc = packed.crc;
  f.uncompressedSize = packed.size;
  f.versionNeeded = packed.method == METHOD_DEFLATED ? VERSION_DEFLATED : VERSION_STORED;
  if (!password.empty()) {
    EncryptEntry(packed.data, password, static_cast<std::uint8_t>(packed.crc >> 24));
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

unsigned WorkerCount(unsigned asked, std::uint64_t files) {
  unsigned count = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::uint64_t>(count, std::max<std::uint64_t>(files, 1)));
}

}  // namespace

Bytes ArchiveFolder(const FolderScan& scan, const std::string& folder, const FolderArchiveSettings& s,
                    ProgressSink& progress) {
  std::string shownFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::size_t room = s.password.empty() ? 0 : ENCRYPTION_HEADER_SIZE;
  ZipWriter zip;
  ReserveRoom(zip, scan, room);
  progress.Begin(scan.fileCount, scan.totalBytes);
  try {
    ParallelPacker packer(scan.entries, shownFolder, s.level, room);
    for (unsigned i = WorkerCount(s.threads, scan.fileCount); i > 0; --i)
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
      AddFile(zip, f, std::move(packed), s.password);
      progress.EntryDone("adding", e.name, deflated, size, packedSize, !s.password.empty());
      progress.Advance(++filesDone, packer.bytesRead);
    }
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
  return FinishZip(zip);
}
