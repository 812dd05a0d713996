// The ZIP reader: opens an archive through its central directory, names its entries and
// inflates one entry into memory with progress events.
#pragma once

#include "io/Stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace snipwell {

class ZipReader {
public:
  static constexpr size_t NotFound = static_cast<size_t>(-1);

  // Fired while an entry is inflated: bytes so far and the entry's size.
  std::function<void(int64_t current, int64_t total)> OnDecompressFile;

  // Loads the entry list of path. A file that is no ZIP archive (or whose directory is
  // damaged) yields no entries; one that cannot be opened at all throws FileError.
  void Open(const std::string &path);
  void Close();

  size_t Count() const { return names_.size(); }
  const std::string &FileName(size_t index) const { return names_[index]; }
  // The first entry whose stored name is exactly name (case included), or NotFound.
  size_t Find(const std::string &name) const;

  enum class Outcome {
    Ok,
    Refused, // an unsafe name, a link or device, an encrypted or oversized entry: nothing was read
    Damaged, // the library failed or warned (e.g. a bad CRC), or fewer bytes came than stored
  };
  struct Result {
    Outcome Status = Outcome::Ok;
    std::string Reason; // the library's or our own words
  };

  // Inflates entry index into out, which then holds exactly the entry (length = its size).
  // out is left empty on any failure.
  Result Extract(size_t index, MemoryStream &out);

private:
  std::string path_;
  std::vector<std::string> names_;
};

} // namespace snipwell
