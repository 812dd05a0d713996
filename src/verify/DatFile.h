// DAT files: the Logiqx XML layout in which preservation groups list known-good dumps
// (datafile > game or machine > rom with name, size, crc, md5, sha1), read with libxml2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace snipwell {

// A DAT that cannot be read, or is not a Logiqx DAT: the reason, with its line where known.
class DatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct DatEntry {
  std::string Game; // the name of the game (or machine) element
  std::string Name; // the name of the rom element
  uint64_t Size = 0;
  uint32_t Crc = 0;
  std::optional<std::array<uint8_t, 20>> Sha1;
  std::optional<std::array<uint8_t, 16>> Md5;
};

struct DatFile {
  std::vector<DatEntry> Entries; // in the file's order
  size_t Unusable = 0;           // rom elements without a size or CRC (e.g. status "nodump")
};

// Reads the DAT at path. The XML is outside input: no network access, no DTD loaded, and a
// document that declares an entity is refused, so nothing it says can make the parser fetch or
// expand anything. Throws DatError: unreadable, not well-formed, another root than datafile, a
// malformed size or checksum, or no rom with a size and a CRC at all.
DatFile ReadDat(const std::string &path);

} // namespace snipwell
