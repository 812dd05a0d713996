// The ZIP reader: lists an archive's entries through its central directory, and reads entries
// out by name through a cursor that stays open from one entry to the next.
#pragma once

#include "archives/ArchiveCursor.h"
#include "archives/EntryInflater.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace snipwell {

class ZipReader {
public:
  static constexpr size_t NotFound = static_cast<size_t>(-1);

  // Fired while an entry is inflated: bytes so far and the entry's recorded size. Answering
  // false stops the entry (Outcome::Aborted).
  std::function<bool(int64_t current, int64_t total)> OnDecompressFile;

  // Loads the entry list of path. A file that is no ZIP archive, or whose directory is
  // damaged, lists what could be read and says why in ListProblem; one that cannot be opened at
  // all throws FileError.
  void Open(const std::string &path);
  void Close();

  size_t Count() const { return listing_.Names.size(); }
  const std::string &FileName(size_t index) const { return listing_.Names[index]; }
  // The first entry whose name is exactly name (case included), or NotFound.
  size_t Find(const std::string &name) const;
  // Why the list is not whole (empty when it is), and how many names had to be repaired.
  const std::string &ListProblem() const { return listing_.Problem; }
  size_t RepairedNames() const { return listing_.RepairedNames; }

  enum class Outcome {
    Ok,
    NotFound,   // no entry has that name
    Refused,    // an unsafe name, a link or device, an encrypted or oversized entry: nothing was read
    Damaged,    // the library failed or warned (e.g. a bad CRC), or more or fewer bytes came than recorded
    Aborted,    // OnDecompressFile answered false
    NotWritten, // the temporary file could not be made or written (a full disk): nothing is left of it
  };
  struct Result {
    Outcome Status = Outcome::Ok;
    std::string Reason;        // the library's or our own words
    std::string TemporaryPath; // Ok, not in memory: the temporary file that holds the entry
  };

  // Inflates the first entry named name of the archive at archivePath into to: memory when it
  // is recorded as small enough, else a new temporary file of ours (see EntryDestination). The
  // archive stays open for the next call, until CloseArchive or a call on another archive.
  // Throws FileError when the archive cannot be opened.
  Result Extract(const std::string &archivePath, const std::string &name, const EntryDestination &to);
  void CloseArchive() { cursor_.reset(); }
  // How often Extract opened the archive it keeps open (0 when none is).
  size_t ArchiveOpens() const { return cursor_ ? cursor_->Opens() : 0; }

private:
  ArchiveListing listing_;
  std::unique_ptr<ArchiveCursor> cursor_;
};

} // namespace snipwell
