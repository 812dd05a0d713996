// The archive cursor and the one-pass listing over libarchive.
#include "archives/ArchiveCursor.h"

#include "archives/ArchiveVolumes.h"
#include "io/Stream.h"

#include <cstring>

namespace snipwell {

namespace {
constexpr size_t DrainBlock = 64 * 1024;
} // namespace

ArchiveListing ListArchive(const std::string &path, ArchiveFormat format) {
  ArchiveListing listing;
  std::string error;
  int openErrno = 0;
  ArchiveReader reader = OpenArchiveReader(path, format, error, openErrno);
  if (openErrno != 0)
    throw FileError("Cannot open file \"" + path + "\". " + std::strerror(openErrno));
  if (!reader) {
    listing.Problem = error;
    return listing;
  }
  const LibArchiveApi &la = *LibArchive();
  archive_entry *entry = nullptr;
  while (true) {
    const int read = la.read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF)
      break;
    // A warning on a header is about its name (one that does not convert), which is repaired
    // below; anything worse ends the list there, and says why.
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) {
      listing.Problem = ArchiveErrorText(reader.get(), "the archive is damaged");
      break;
    }
    bool repaired = false;
    listing.Names.push_back(EntryPathName(entry, repaired));
    listing.RepairedNames += repaired ? 1 : 0;
  }
  return listing;
}

bool ArchiveCursor::StampOf(std::vector<FileStamp> &stamps) const {
  stamps.clear();
  for (const std::string &part : format_ == ArchiveFormat::SevenZip ? SevenZipParts(path_) : std::vector{path_}) {
    const std::optional<FileStamp> stamp = StampOfFile(part);
    if (!stamp)
      return false;
    stamps.push_back(*stamp);
  }
  return true;
}

void ArchiveCursor::Invalidate() {
  reader_.reset();
  entry_ = nullptr;
}

ArchiveCursor::Position ArchiveCursor::Reopen() {
  Invalidate();
  firstIndex_.clear();
  index_ = -1;
  dataTouched_ = false;
  atEnd_ = false;
  std::string error;
  int openErrno = 0;
  // Stamped before opening: a change while it opens shows at the next Seek.
  if (!StampOf(stamp_))
    stamp_.clear();
  ++opens_;
  reader_ = OpenArchiveReader(path_, format_, error, openErrno);
  if (openErrno != 0)
    throw FileError("Cannot open file \"" + path_ + "\". " + std::strerror(openErrno));
  if (!reader_)
    return {Found::Failed, error};
  return {Found::Yes, {}};
}

bool ArchiveCursor::Drain(std::string &reason) {
  std::vector<uint8_t> block(DrainBlock);
  la_ssize_t got = 0;
  while ((got = LibArchive()->read_data(reader_.get(), block.data(), block.size())) > 0) {
  }
  // A warning (a bad CRC, found once all of the entry was decoded) is the passed entry's own
  // damage: the decoder is still in step for the next one, which checks its own CRC.
  if (got < 0 && got != ARCHIVE_WARN)
    reason = ArchiveErrorText(reader_.get(), "the archive is damaged");
  return got == 0 || got == ARCHIVE_WARN;
}

ArchiveCursor::Position ArchiveCursor::Seek(const std::string &name) {
  std::vector<FileStamp> now;
  if (reader_ && (!StampOf(now) || now != stamp_))
    Invalidate();
  if (reader_) {
    const auto known = firstIndex_.find(name);
    if (known != firstIndex_.end()) {
      if (known->second == index_ && !dataTouched_ && entry_ != nullptr)
        return {Found::Yes, {}};
      // Behind the cursor: the archive is read again from its start.
      Invalidate();
    } else if (atEnd_) {
      return {Found::No, {}};
    }
  }
  if (!reader_) {
    Position opened = Reopen();
    if (opened.Status != Found::Yes)
      return opened;
  }
  const LibArchiveApi &la = *LibArchive();
  while (true) {
    // libarchive 3.6 loses its place in a 7z solid block when an entry's data is skipped:
    // the next entry's data then fails as "Truncated 7-Zip file body". Reading the data
    // through keeps the decoder in step (a solid block has to be decoded up to the entry
    // anyway). The ZIP reader seeks past data instead, from the central directory.
    if (format_ == ArchiveFormat::SevenZip && entry_ != nullptr && !dataTouched_) {
      std::string reason;
      if (!Drain(reason)) {
        Invalidate();
        return {Found::Failed, reason};
      }
    }
    archive_entry *entry = nullptr;
    const int read = la.read_next_header(reader_.get(), &entry);
    if (read == ARCHIVE_EOF) {
      atEnd_ = true;
      entry_ = nullptr;
      return {Found::No, {}};
    }
    // A warning on a header is about its name, which is repaired as the listing repairs it.
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) {
      const std::string reason = ArchiveErrorText(reader_.get(), "the archive is damaged");
      Invalidate();
      return {Found::Failed, reason};
    }
    entry_ = entry;
    ++index_;
    dataTouched_ = false;
    bool repaired = false;
    const std::string entryName = EntryPathName(entry, repaired);
    // Not passed before (else it would be in the map): this is the first entry of the name.
    if (firstIndex_.emplace(entryName, index_).second && entryName == name)
      return {Found::Yes, {}};
  }
}

la_ssize_t ArchiveCursor::ReadData(void *buffer, size_t size) {
  dataTouched_ = true;
  return LibArchive()->read_data(reader_.get(), buffer, size);
}

} // namespace snipwell
