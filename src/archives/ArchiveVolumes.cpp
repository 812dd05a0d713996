// Volume sets and split archives, told from the archives' own headers and from the names of
// the files beside them.
#include "archives/ArchiveVolumes.h"

#include "archives/Crc32.h"
#include "io/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {

namespace {

// A file opened for reading, closed on every way out.
class ReadOnlyFile {
public:
  explicit ReadOnlyFile(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile &) = delete;
  ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  // Up to size bytes from offset; fewer at the end of the file or on a failure.
  std::string Read(int64_t offset, size_t size) const {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

private:
  int fd_;
};

uint32_t Le16(const std::string &b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t Le32(const std::string &b, size_t at) {
  return Le16(b, at) | Le16(b, at + 2) << 16;
}
uint32_t Crc32Of(const std::string &b, size_t from, size_t to) {
  return Crc32(reinterpret_cast<const uint8_t *>(b.data()) + from, to - from);
}

// RAR 4.x (technote of RAR 3.93): marker block, then the main header (type 0x73) whose flags
// say 0x0001 volume, 0x0010 new volume naming, 0x0100 first volume; file headers (type 0x74)
// say 0x0001 continued from the previous volume.
RarVolume Rar4Volume(const ReadOnlyFile &file) {
  constexpr size_t Marker = 7;
  const std::string main = file.Read(Marker, 13);
  if (main.size() < 7 || static_cast<uint8_t>(main[2]) != 0x73)
    return RarVolume::NotAVolume;
  const uint32_t mainSize = Le16(main, 5);
  const std::string whole = file.Read(Marker, mainSize);
  if (mainSize < 7 || whole.size() != mainSize || (Crc32Of(whole, 2, mainSize) & 0xFFFF) != Le16(whole, 0))
    return RarVolume::NotAVolume;
  const uint32_t flags = Le16(whole, 3);
  if ((flags & 0x0001) == 0)
    return RarVolume::NotAVolume;
  if ((flags & 0x0100) != 0)
    return RarVolume::First;
  // Sets named name.partN.rar come from versions that flag the first volume.
  if ((flags & 0x0010) != 0)
    return RarVolume::Later;
  // Older sets flag no first volume: a volume whose first file goes on from the previous one
  // is a later one. A few blocks are enough to reach the first file header.
  int64_t at = Marker + mainSize;
  for (int block = 0; block < 16; ++block) {
    const std::string head = file.Read(at, 11);
    if (head.size() < 7)
      break;
    const uint32_t blockFlags = Le16(head, 3), size = Le16(head, 5);
    if (static_cast<uint8_t>(head[2]) == 0x74)
      return (blockFlags & 0x0001) != 0 ? RarVolume::Later : RarVolume::First;
    if (size < 7)
      break;
    int64_t next = at + size;
    if ((blockFlags & 0x8000) != 0) {
      if (head.size() < 11)
        break;
      next += Le32(head, 7);
    }
    at = next;
  }
  return RarVolume::First;
}

// A RAR 5.0 variable-length integer: 7 bits a byte, low first, high bit = more.
bool ReadVint(const std::string &b, size_t &at, uint64_t &value) {
  value = 0;
  for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
    const auto byte = static_cast<uint8_t>(b[at++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

// RAR 5.0 (its technote): after the signature, CRC32, HeaderSize, then the main header (type
// 1) with header flags, and archive flags 0x0001 volume, 0x0002 volume number present (every
// volume but the first). An archive whose headers are encrypted starts with type 4 instead.
RarVolume Rar5Volume(const ReadOnlyFile &file) {
  constexpr size_t Signature = 8;
  const std::string head = file.Read(Signature, 4 + 3);
  size_t at = 4;
  uint64_t headerSize = 0;
  if (!ReadVint(head, at, headerSize) || headerSize == 0 || headerSize > 0x200000)
    return RarVolume::NotAVolume;
  const std::string header = file.Read(Signature, at + headerSize);
  if (header.size() != at + headerSize || Crc32Of(header, 4, header.size()) != Le32(header, 0))
    return RarVolume::NotAVolume;
  uint64_t type = 0, flags = 0, ignored = 0, archiveFlags = 0;
  if (!ReadVint(header, at, type) || type != 1 || !ReadVint(header, at, flags))
    return RarVolume::NotAVolume;
  if (((flags & 0x0001) != 0 && !ReadVint(header, at, ignored)) ||
      ((flags & 0x0002) != 0 && !ReadVint(header, at, ignored)) || !ReadVint(header, at, archiveFlags))
    return RarVolume::NotAVolume;
  if ((archiveFlags & 0x0001) == 0)
    return RarVolume::NotAVolume;
  return (archiveFlags & 0x0002) != 0 ? RarVolume::Later : RarVolume::First;
}

constexpr std::string_view Rar4Signature{"Rar!\x1A\x07\x00", 7};
constexpr std::string_view Rar5Signature{"Rar!\x1A\x07\x01\x00", 8};

// Where the part number starts in a name ending in ".7z.NNN", or npos.
size_t SevenZipPartNumber(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < 3 || name.size() - dot - 1 < 3)
    return std::string::npos;
  if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot + 1), name.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::string::npos;
  if (ToLowerAscii(name.substr(dot - 3, 3)) != ".7z")
    return std::string::npos;
  return dot + 1;
}

constexpr const char *CutShort = "the archive is cut short";

// RAR 4.x blocks: HEAD_CRC, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE, and with flag 0x8000 an ADD_SIZE
// (a file header's PACK_SIZE, whose high half follows its fixed part when flag 0x0100 is set).
std::string Rar4CutShort(const ReadOnlyFile &file, int64_t size) {
  int64_t at = 7;
  while (at < size) {
    const std::string head = file.Read(at, 36);
    if (head.size() < 7)
      return CutShort;
    const auto type = static_cast<uint8_t>(head[2]);
    const uint32_t flags = Le16(head, 3), headSize = Le16(head, 5);
    if (headSize < 7)
      return {}; // not a block the walk understands: the library judges
    // Headers after the main header are encrypted: they cannot be walked.
    if (type == 0x73 && (flags & 0x0080) != 0)
      return {};
    int64_t data = 0;
    if ((flags & 0x8000) != 0) {
      if (head.size() < 11)
        return CutShort;
      data = Le32(head, 7);
      if (type == 0x74 && (flags & 0x0100) != 0) {
        if (head.size() < 36)
          return CutShort;
        data += static_cast<int64_t>(Le32(head, 32)) << 32;
      }
    }
    at += headSize + data;
    if (at > size)
      return CutShort;
    if (type == 0x7B) // end of archive
      return {};
  }
  return {};
}

// RAR 5.0 headers: CRC32, HeaderSize vint, then Type, Flags, [ExtraSize], [DataSize] vints;
// type 5 ends the archive, type 4 (archive encryption) hides the rest.
std::string Rar5CutShort(const ReadOnlyFile &file, int64_t size) {
  int64_t at = 8;
  while (at < size) {
    const std::string head = file.Read(at, 4 + 10 * 5);
    size_t pos = 4;
    uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, data = 0;
    if (!ReadVint(head, pos, headerSize))
      return CutShort;
    const size_t body = pos;
    if (!ReadVint(head, pos, type) || !ReadVint(head, pos, flags) ||
        ((flags & 0x0001) != 0 && !ReadVint(head, pos, extra)) || ((flags & 0x0002) != 0 && !ReadVint(head, pos, data)))
      return CutShort;
    if (type == 4)
      return {};
    if (headerSize > static_cast<uint64_t>(size) || data > static_cast<uint64_t>(size))
      return CutShort;
    at += static_cast<int64_t>(body + headerSize + data);
    if (at > size)
      return CutShort;
    if (type == 5)
      return {};
  }
  return CutShort;
}

} // namespace

std::string RarCutShortProblem(const std::string &path) {
  const ReadOnlyFile file(path);
  const int64_t size = file.IsOpen() ? file.Size() : -1;
  if (size < 0)
    return {};
  const std::string signature = file.Read(0, Rar5Signature.size());
  if (signature == Rar5Signature)
    return Rar5CutShort(file, size);
  if (signature.starts_with(Rar4Signature))
    return Rar4CutShort(file, size);
  return {};
}

RarVolume ReadRarVolume(const std::string &path) {
  const ReadOnlyFile file(path);
  if (!file.IsOpen())
    return RarVolume::NotAVolume;
  const std::string signature = file.Read(0, Rar5Signature.size());
  if (signature == Rar5Signature)
    return Rar5Volume(file);
  if (signature.starts_with(Rar4Signature))
    return Rar4Volume(file);
  return RarVolume::NotAVolume;
}

bool IsSevenZipPart(const std::string &name) {
  return SevenZipPartNumber(name) != std::string::npos;
}

bool IsLaterSevenZipPart(const std::string &name) {
  const size_t number = SevenZipPartNumber(name);
  return number != std::string::npos && std::stoull(name.substr(number)) != 1;
}

std::vector<std::string> SevenZipParts(const std::string &path) {
  std::vector<std::string> parts{path};
  const size_t number = SevenZipPartNumber(path);
  if (number == std::string::npos || path.substr(number) != "001")
    return parts;
  const std::string stem = path.substr(0, number);
  // 7-Zip numbers parts with at least three digits; a set never has a thousand of them in
  // practice, but a name of more digits is still followed.
  for (uint64_t next = 2;; ++next) {
    std::string digits = std::to_string(next);
    if (digits.size() < 3)
      digits.insert(0, 3 - digits.size(), '0');
    const std::string part = stem + digits;
    if (InspectPath(part) != PathKind::File)
      break;
    parts.push_back(part);
  }
  return parts;
}

std::string SplitZipProblem(const std::string &path) {
  const ReadOnlyFile file(path);
  const int64_t size = file.IsOpen() ? file.Size() : -1;
  // The end of central directory record (22 bytes) ends the file, after a comment of at most
  // 65,535 bytes; its disk numbers (APPNOTE 4.3.16) are 0 in an archive of one file.
  constexpr int64_t Record = 22, MaxComment = 0xFFFF;
  if (size < Record)
    return {};
  const int64_t from = std::max<int64_t>(0, size - Record - MaxComment);
  const std::string tail = file.Read(from, static_cast<size_t>(size - from));
  for (size_t at = tail.size() >= Record ? tail.size() - Record + 1 : 0; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") != 0)
      continue;
    const uint32_t disk = Le16(tail, at + 4), directoryDisk = Le16(tail, at + 6);
    if (disk == 0 && directoryDisk == 0)
      return {};
    return "a ZIP archive split into " + std::to_string(disk + 1) +
           " files (.z01 ...), which cannot be read; join its parts into one archive first";
  }
  return {};
}

} // namespace snipwell
