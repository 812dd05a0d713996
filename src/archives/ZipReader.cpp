// The ZIP reader over libarchive's seekable ZIP reader.
#include "archives/ZipReader.h"

#include "archives/Utf8Locale.h"

#include <algorithm>

namespace snipwell {

void ZipReader::Open(const std::string &path) {
  // Close first, so if ListArchive throws, the reader holds an empty list rather than the names of
  // the archive opened before.
  Close();
  // The UTF-8 scope lasts through ListArchive, so non-ASCII entry names convert. The thread's
  // locale comes back when the function returns or throws.
  Utf8Scope utf8;
  listing_ = ListArchive(path, ArchiveFormat::Zip);
}

void ZipReader::Close() {
  listing_ = {};
}

size_t ZipReader::Find(const std::string &name) const {
  const auto &names = listing_.Names;
  // This is a linear scan for an exact byte match. When names repeat, the lowest index wins.
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? NotFound : static_cast<size_t>(it - names.begin());
}

ZipReader::Result ZipReader::Extract(const std::string &archivePath, const std::string &name,
                                     const EntryDestination &to) {
  Utf8Scope utf8;
  // The open cursor is reused only when the path string is identical. Any other path, or no cursor
  // yet, replaces it, which closes the previous archive.
  if (!cursor_ || cursor_->Path() != archivePath)
    cursor_ = std::make_unique<ArchiveCursor>(archivePath, ArchiveFormat::Zip);
  const ArchiveCursor::Position found = cursor_->Seek(name);
  if (found.Status == ArchiveCursor::Found::No)
    return {Outcome::NotFound, "not in the archive", {}};
  if (found.Status == ArchiveCursor::Found::Failed)
    return {Outcome::Damaged, found.Reason, {}};
  InflateResult inflated;
  try {
    // Only FileError is caught here. Any other exception from the inflater reaches the caller.
    inflated = InflateEntry(*cursor_, name, to, OnDecompressFile);
  } catch (const FileError &error) {
    // Only the temporary file's writes throw here; the archive was open already.
    return {Outcome::NotWritten, error.what(), {}};
  }
  switch (inflated.Status) {
  case InflateResult::Outcome::Ok:
    return {Outcome::Ok, {}, inflated.TemporaryPath};
  case InflateResult::Outcome::Refused:
    return {Outcome::Refused, inflated.Reason, {}};
  case InflateResult::Outcome::Damaged:
    return {Outcome::Damaged, inflated.Reason, {}};
  case InflateResult::Outcome::Aborted:
    // Aborted leaves the switch and uses the final return, which also covers any value the cases
    // do not name.
    break;
  }
  return {Outcome::Aborted, inflated.Reason, {}};
}

} // namespace snipwell
