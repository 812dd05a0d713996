// The ZIP reader over libarchive's seekable ZIP reader.
#include "archives/ZipReader.h"

#include "archives/LibArchive.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace snipwell {

namespace {
// Inflated in steps of this size; each step fires OnDecompressFile.
constexpr int64_t DecompressStep = 256 * 1024;
// Images are at most 2 GiB − 1 bytes long (lengths are compared as 32-bit signed values).
constexpr int64_t LargestEntry = 0x7FFFFFFF;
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

} // namespace

void ZipReader::Open(const std::string &path) {
  Close();
  path_ = path;
  std::string error;
  int openErrno = 0;
  ArchiveReader reader = OpenArchiveReader(path, ArchiveFormat::Zip, error, openErrno);
  if (openErrno != 0)
    throw FileError("Cannot open file \"" + path + "\". " + std::strerror(openErrno));
  if (!reader)
    return;
  archive_entry *entry = nullptr;
  // A warning on a header (a name that cannot be converted, say) ends the list there, as a
  // damaged directory does: the entries before it stay.
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK)
    names_.push_back(EntryPathName(entry));
}

void ZipReader::Close() {
  path_.clear();
  names_.clear();
}

size_t ZipReader::Find(const std::string &name) const {
  const auto it = std::find(names_.begin(), names_.end(), name);
  return it == names_.end() ? NotFound : static_cast<size_t>(it - names_.begin());
}

ZipReader::Result ZipReader::Extract(size_t index, MemoryStream &out) {
  out.SetSize(0);
  auto damaged = [&out](std::string reason) {
    out.SetSize(0);
    return Result{Outcome::Damaged, std::move(reason)};
  };
  if (index >= names_.size())
    return damaged("no such entry");

  std::string error;
  int openErrno = 0;
  ArchiveReader reader = OpenArchiveReader(path_, ArchiveFormat::Zip, error, openErrno);
  if (openErrno != 0)
    throw FileError("Cannot open file \"" + path_ + "\". " + std::strerror(openErrno));
  if (!reader)
    return damaged(error);

  archive_entry *entry = nullptr;
  for (size_t i = 0; i <= index; ++i) {
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK)
      return damaged(ArchiveErrorText(reader.get(), "the archive changed since it was listed"));
  }
  const std::string name = EntryPathName(entry);
  if (name != names_[index])
    return damaged("the archive changed since it was listed");
  if (std::string refusal = EntryRefusal(entry, name); !refusal.empty())
    return Result{Outcome::Refused, refusal};
  if (!archive_entry_size_is_set(entry))
    return damaged("the entry's size is not recorded");

  const int64_t size = archive_entry_size(entry);
  // The size is the archive's word, read before a byte is inflated: no image is this large,
  // and trusting it would try to allocate whatever the archive claims.
  if (size > LargestEntry)
    return Result{Outcome::Refused, "larger than any image"};
  out.Reserve(size);
  AdviseHugePages(out.Bytes().data(), static_cast<size_t>(size));
  out.SetSize(size);
  int64_t done = 0;
  while (true) {
    // Once the recorded size has arrived, one more read must report the end: that is where
    // the library checks the CRC, and where an entry longer than recorded shows itself.
    uint8_t spare = 0;
    const la_ssize_t got = done < size ? archive_read_data(reader.get(), out.Data() + done,
                                                           static_cast<size_t>(std::min(size - done, DecompressStep)))
                                       : archive_read_data(reader.get(), &spare, 1);
    if (got < 0)
      return damaged(ArchiveErrorText(reader.get(), "the entry's data cannot be read"));
    if (got == 0)
      break;
    if (done >= size)
      return damaged("the entry holds more data than recorded");
    done += got;
    if (OnDecompressFile)
      OnDecompressFile(done, size);
  }
  if (done != size)
    return damaged("short read: " + std::to_string(done) + " of " + std::to_string(size) + " bytes");
  return {};
}

} // namespace snipwell
