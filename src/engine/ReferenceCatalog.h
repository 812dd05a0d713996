// What a run asks of a catalogue of known-good dumps (a DAT file): which entry an image is, as
// it is or once padded back to an entry's size. The catalogue itself lives apart from the core
// (src/verify), with the libraries it needs; the run only holds this interface.
#pragma once

#include "io/Stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snipwell {

struct ReferenceMatch {
  std::string EntryName; // the catalogue's name of the image: outside input, shown escaped
  int64_t Size = 0;      // the entry's size
  int64_t PadLength = 0; // bytes of PadByte the image needs to be the entry; 0: it is as it is
  uint8_t PadByte = 0xFF;
};

class ReferenceCatalog {
public:
  virtual ~ReferenceCatalog() = default;
  // The entry the first `length` bytes of image are as they are or, trying each byte of
  // padBytes in turn, once padded with that byte to an entry's size; nothing when none. An
  // entry's size and CRC32 are checked first, its SHA-1 (or MD5) only for those that agree.
  // `pump` runs between the blocks of the reads. A short read is a FileError.
  virtual std::optional<ReferenceMatch> Find(Stream &image, int64_t length, const std::vector<uint8_t> &padBytes,
                                             const std::function<void()> &pump) const = 0;
};

} // namespace snipwell
