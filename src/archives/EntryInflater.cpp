// Reading archive entries out into memory or a temporary file, with their lengths checked.
#include "archives/EntryInflater.h"

#include "io/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <vector>

namespace snipwell {

namespace {

// Read in steps of this size; each step fires the progress.
constexpr int64_t ReadStep = 256 * 1024;

// Memory for a whole image is touched once, page by page. With 4 KiB pages that is some 16,000
// faults for 64 MiB, which on a virtual machine can cost more than inflating the entry; asking
// for transparent huge pages on the 2 MiB-aligned inside of the block cuts them to a few dozen.
// Only advice: where huge pages are off, nothing changes.
void AdviseHugePages(uint8_t *data, size_t size) {
  constexpr uintptr_t HugePage = 2 << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
  const uintptr_t last = (begin + size) & ~(HugePage - 1);
  if (last > first)
    ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

bool AllZero(const uint8_t *data, size_t size) {
  return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

InflateResult Damaged(std::string reason) {
  return {InflateResult::Outcome::Damaged, std::move(reason), {}};
}

std::string ShortRead(int64_t done, int64_t size) {
  return "short read: " + std::to_string(done) + " of " + std::to_string(size) + " bytes";
}

// Where the bytes go while they are read: memory, or a file removed unless it is kept.
class Sink {
public:
  virtual ~Sink() = default;
  // Room for up to count bytes at offset done.
  virtual uint8_t *Room(int64_t done, size_t count) = 0;
  // The count bytes at Room arrived.
  virtual void Took(size_t count) = 0;
  virtual void Finish(int64_t total) = 0;
};

class MemorySink final : public Sink {
public:
  MemorySink(MemoryStream &memory, int64_t recorded) : bytes_(memory.Bytes()), recorded_(recorded) {
    memory.SetSize(0);
  }
  ~MemorySink() override {
    if (!kept_)
      std::vector<uint8_t>().swap(bytes_);
  }
  uint8_t *Room(int64_t done, size_t count) override {
    const size_t need = static_cast<size_t>(done) + count;
    if (need > bytes_.capacity()) {
      // Grown with what arrives, doubling, but never past the recorded size: more than that
      // is damage, found by the read after it.
      const size_t grown = std::max(need, std::min(bytes_.capacity() * 2, static_cast<size_t>(recorded_)));
      bytes_.reserve(grown);
      AdviseHugePages(bytes_.data(), bytes_.capacity());
    }
    bytes_.resize(need);
    return bytes_.data() + done;
  }
  void Took(size_t) override {}
  void Finish(int64_t total) override {
    bytes_.resize(static_cast<size_t>(total));
    kept_ = true;
  }

private:
  std::vector<uint8_t> &bytes_;
  int64_t recorded_;
  bool kept_ = false;
};

class FileSink final : public Sink {
public:
  explicit FileSink(const std::string &folder) : file_(FileStream::CreateTemporary(folder)), block_(ReadStep) {}
  ~FileSink() override {
    if (!kept_) {
      file_.reset();
      RemoveFile(path_);
    }
  }
  uint8_t *Room(int64_t, size_t count) override {
    if (count > block_.size())
      block_.resize(count);
    return block_.data();
  }
  void Took(size_t count) override {
    // A block of zeros is left as a hole: a zero-filled entry (a "zip bomb", deflated to about
    // a kilobyte per MiB) then costs neither memory nor disk space.
    if (AllZero(block_.data(), count))
      file_->Seek(file_->Position() + static_cast<int64_t>(count));
    else
      file_->Write(block_.data(), count);
  }
  void Finish(int64_t total) override {
    // A trailing hole has no length until it is set.
    if (file_->Size() != total)
      file_->SetSize(total);
    file_->Close();
    kept_ = true;
  }
  const std::string &Path() const { return path_; }

private:
  std::unique_ptr<FileStream> file_;
  std::string path_ = file_->Path();
  std::vector<uint8_t> block_;
  bool kept_ = false;
};

} // namespace

InflateResult InflateEntry(ArchiveCursor &cursor, const std::string &name, const EntryDestination &to,
                           const InflateProgress &progress) {
  const LibArchiveApi &la = *LibArchive();
  archive_entry *entry = cursor.Entry();
  if (std::string refusal = EntryRefusal(entry, name); !refusal.empty())
    return {InflateResult::Outcome::Refused, refusal, {}};
  if (!la.entry_size_is_set(entry))
    return Damaged("the entry's size is not recorded");
  const int64_t size = la.entry_size(entry);
  // The recorded size decides only where the bytes go; no image is larger than this.
  if (size < 0 || size > LargestEntry)
    return {InflateResult::Outcome::Refused, "larger than any image", {}};

  std::unique_ptr<Sink> sink;
  FileSink *file = nullptr;
  if (to.Memory != nullptr && size <= to.MemoryLimit) {
    sink = std::make_unique<MemorySink>(*to.Memory, size);
  } else {
    auto made = std::make_unique<FileSink>(to.Folder ? to.Folder() : std::string());
    file = made.get();
    sink = std::move(made);
  }

  int64_t done = 0;
  auto fail = [&cursor](InflateResult result) {
    // The library's place in the data is lost: the next entry starts from a fresh reader.
    cursor.Invalidate();
    return result;
  };
  try {
    while (true) {
      // Once the recorded size has arrived, one more read must report the end: that is where
      // the library checks the CRC, and where an entry longer than recorded shows itself.
      uint8_t spare = 0;
      const size_t want = done < size ? static_cast<size_t>(std::min(size - done, ReadStep)) : 1;
      uint8_t *room = done < size ? sink->Room(done, want) : &spare;
      const la_ssize_t got = cursor.ReadData(room, want);
      if (got < 0)
        return fail(Damaged(cursor.ErrorText("the entry's data cannot be read")));
      if (got == 0)
        break;
      if (done >= size)
        return fail(Damaged("the entry holds more data than recorded"));
      sink->Took(static_cast<size_t>(got));
      done += got;
      if (progress && !progress(done, size))
        return fail({InflateResult::Outcome::Aborted, "stopped", {}});
    }
    if (done != size)
      return fail(Damaged(ShortRead(done, size)));
    sink->Finish(done);
  } catch (...) {
    cursor.Invalidate();
    throw;
  }
  return {InflateResult::Outcome::Ok, {}, file != nullptr ? file->Path() : std::string()};
}

} // namespace snipwell
