// A DAT file as a catalogue of known-good dumps: its entries indexed by size and CRC32, so one
// image is looked up among any number of entries with one read for its CRC, and the checksums
// it would have once padded to each size the DAT knows are worked out without the padding.
#pragma once

#include "engine/ReferenceCatalog.h"
#include "verify/Checksums.h"
#include "verify/DatFile.h"

#include <memory>
#include <string>
#include <vector>

namespace snipwell {

class DatCatalog final : public ReferenceCatalog {
public:
  // Loads zlib and libcrypto (std::runtime_error when they are missing).
  explicit DatCatalog(DatFile dat);
  // Reads the DAT at path and indexes it. Throws DatError.
  static std::unique_ptr<DatCatalog> Load(const std::string &path);

  std::optional<ReferenceMatch> Find(Stream &image, int64_t length, const std::vector<uint8_t> &padBytes,
                                     const std::function<void()> &pump) const override;

  const DatFile &Dat() const { return dat_; }

private:
  struct Key {
    uint64_t Size;
    uint32_t Crc;
    uint32_t Entry; // index into dat_.Entries; ties keep the file's order
    auto operator<=>(const Key &) const = default;
  };
  struct Candidate {
    uint32_t Entry;
    int64_t PadLength;
    uint8_t PadByte;
  };
  // Appends the entries of this size and CRC.
  void Lookup(uint64_t size, uint32_t crc, int64_t padLength, uint8_t padByte, std::vector<Candidate> &found) const;
  // The CRC of `gap` bytes of byte between sizes_[i] and sizes_[i + 1].
  uint32_t GapCrc(size_t i, uint8_t byte) const;

  DatFile dat_;
  std::vector<Key> keys_;       // sorted
  std::vector<uint64_t> sizes_; // the distinct sizes, ascending
  // Going from size i to size i + 1: the shift, and the CRC of the bytes between for the two
  // usual fills, so the padded CRC walks up the sizes at one step per size.
  std::vector<Crc32Shift> gapShift_;
  std::vector<uint32_t> gapCrcFF_, gapCrc00_;
};

} // namespace snipwell
