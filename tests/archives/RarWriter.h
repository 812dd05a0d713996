// Writes small RAR 4.x and RAR 5.0 archives with stored (uncompressed) entries for tests.
#pragma once

#include "archives/Crc32.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snipwell::test {

struct RarEntry {
  RarEntry(std::string name, Bytes data) : Name(std::move(name)), Data(std::move(data)) {}

  std::string Name; // as stored: RAR 4.x Windows-host names use "\" between folders
  Bytes Data;
  // RAR 4.x: 2 Win32, 3 Unix. RAR 5.0: 0 Windows, 1 Unix. Defaults to the Windows host.
  std::optional<uint8_t> HostOs;
  std::optional<uint32_t> Attributes; // defaults: 0x20 for Windows, 0100644 for Unix
  bool Encrypted = false;             // flagged encrypted (the data is not really encrypted)
  bool ContinuesInNextVolume = false; // the entry is split; its rest is in a later volume
  std::optional<uint32_t> Crc;        // overrides the data's CRC-32 (to fake damage)
  std::optional<Bytes> StoredData;    // overrides what is stored (a cut or altered copy)
};

namespace rar_detail {

inline uint32_t Crc32(const Bytes &data) {
  return snipwell::Crc32(data.data(), data.size());
}

inline void Put16(Bytes &out, uint32_t v) {
  const uint8_t bytes[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  out.insert(out.end(), bytes, bytes + 2);
}
inline void Put32(Bytes &out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void PutVint(Bytes &out, uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0)
      b |= 0x80;
    out.push_back(b);
  } while (v != 0);
}
inline void Append(Bytes &out, const Bytes &more) {
  out.insert(out.end(), more.begin(), more.end());
}
inline void Append(Bytes &out, const std::string &more) {
  out.insert(out.end(), more.begin(), more.end());
}

// A RAR 4.x block: HEAD_CRC is the low half of the CRC-32 of everything after it.
inline void Block4(Bytes &out, const Bytes &afterCrc) {
  Put16(out, Crc32(afterCrc) & 0xFFFF);
  Append(out, afterCrc);
}

// A RAR 5.0 header: CRC-32 over HeaderSize and the header itself.
inline void Header5(Bytes &out, const Bytes &body) {
  Bytes sized;
  PutVint(sized, body.size());
  Append(sized, body);
  Put32(out, Crc32(sized));
  Append(out, sized);
}

constexpr uint32_t DosTime = 0x576EB1AA; // 2023-11-14 22:13:20
constexpr uint32_t UnixTime = 0x6553F100;

} // namespace rar_detail

namespace rar_detail {

// One entry's data (or a piece of it) in one volume.
struct Piece {
  const RarEntry *Entry;
  size_t Offset = 0, Size = 0;
  bool FromPrevious = false, ToNext = false;
};

// Whole entries, as one archive stores them.
inline std::vector<Piece> WholeEntries(const std::vector<RarEntry> &entries) {
  std::vector<Piece> pieces;
  for (const RarEntry &e : entries)
    pieces.push_back({&e, 0, (e.StoredData ? *e.StoredData : e.Data).size(), false, e.ContinuesInNextVolume});
  return pieces;
}

// The entries cut into volumes of at most volumeData bytes of data each (an entry of no data
// still gets a header in the volume where it falls).
inline std::vector<std::vector<Piece>> SplitIntoVolumes(const std::vector<RarEntry> &entries, size_t volumeData) {
  std::vector<std::vector<Piece>> volumes(1);
  size_t room = volumeData;
  for (const RarEntry &e : entries) {
    const size_t size = (e.StoredData ? *e.StoredData : e.Data).size();
    size_t offset = 0;
    do {
      if (room == 0 && size > offset) {
        volumes.emplace_back();
        room = volumeData;
      }
      const size_t take = std::min(room, size - offset);
      volumes.back().push_back({&e, offset, take, offset > 0, offset + take < size});
      offset += take;
      room -= take;
    } while (offset < size);
  }
  return volumes;
}

// What a piece stores, and the CRC-32 its header carries: a piece that continues in the next
// volume carries its own stored bytes' CRC, the last piece the whole entry's (RAR technote:
// split files).
inline Bytes PieceData(const Piece &p) {
  const Bytes &stored = p.Entry->StoredData ? *p.Entry->StoredData : p.Entry->Data;
  return Bytes(stored.begin() + static_cast<std::ptrdiff_t>(p.Offset),
               stored.begin() + static_cast<std::ptrdiff_t>(p.Offset + p.Size));
}
inline uint32_t PieceCrc(const Piece &p) {
  if (p.Entry->Crc)
    return *p.Entry->Crc;
  return p.ToNext ? Crc32(PieceData(p)) : Crc32(p.Entry->Data);
}

// One RAR 4.x volume. endFlags: 0x0001 when another volume follows.
inline Bytes Rar4Volume(const std::vector<Piece> &pieces, uint16_t mainFlags, uint16_t endFlags) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Bytes main = {0x73};
  Put16(main, mainFlags);
  Put16(main, 13);
  main.insert(main.end(), 6, 0);
  Block4(out, main);
  for (const Piece &p : pieces) {
    const RarEntry &e = *p.Entry;
    const uint8_t host = e.HostOs.value_or(2);
    const uint32_t attributes = e.Attributes.value_or(host == 3 ? 0100644 : 0x20);
    const Bytes data = PieceData(p);
    uint16_t flags = 0x8000;
    if (e.Encrypted)
      flags |= 0x0004 | 0x0400;
    if (p.FromPrevious)
      flags |= 0x0001;
    if (p.ToNext)
      flags |= 0x0002;
    Bytes h = {0x74};
    Put16(h, flags);
    Put16(h, static_cast<uint32_t>(32 + e.Name.size() + (e.Encrypted ? 8 : 0)));
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, static_cast<uint32_t>(e.Data.size()));
    h.push_back(host);
    Put32(h, PieceCrc(p));
    Put32(h, DosTime);
    h.push_back(e.Encrypted ? 29 : 20);
    h.push_back(0x30); // store
    Put16(h, static_cast<uint32_t>(e.Name.size()));
    Put32(h, attributes);
    Append(h, e.Name);
    if (e.Encrypted)
      h.insert(h.end(), 8, 0x5A); // salt
    Block4(out, h);
    Append(out, data);
  }
  // End of archive: type 0x7B, flags 0x4000 (old versions skip it) and 0x0001 (next volume).
  Bytes end = {0x7B};
  Put16(end, 0x4000u | endFlags);
  Put16(end, 7);
  Block4(out, end);
  return out;
}

// One RAR 5.0 volume. volumeNumber: 0 for the first (or no volume), written when above 0.
inline Bytes Rar5Volume(const std::vector<Piece> &pieces, uint32_t archiveFlags, uint64_t volumeNumber,
                        uint32_t endFlags) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  Bytes main;
  PutVint(main, 1);
  PutVint(main, 0);
  PutVint(main, archiveFlags);
  if ((archiveFlags & 0x0002) != 0)
    PutVint(main, volumeNumber);
  Header5(out, main);
  for (const Piece &p : pieces) {
    const RarEntry &e = *p.Entry;
    const uint8_t host = e.HostOs.value_or(0);
    const uint32_t attributes = e.Attributes.value_or(host == 1 ? 0100644 : 0x20);
    const Bytes data = PieceData(p);
    Bytes extra;
    if (e.Encrypted) {
      // Encryption record: version 0 (AES-256), no flags, KDF count 15, salt and IV.
      Bytes record;
      PutVint(record, 0x01);
      PutVint(record, 0);
      PutVint(record, 0);
      record.push_back(15);
      record.insert(record.end(), 32, 0x5A);
      PutVint(extra, record.size());
      Append(extra, record);
    }
    // Header flags: 0x01 extra area, 0x02 data area, 0x08 data continued from the previous
    // volume, 0x10 data continued in the next volume.
    uint32_t headerFlags = 0x02;
    if (!extra.empty())
      headerFlags |= 0x01;
    if (p.FromPrevious)
      headerFlags |= 0x08;
    if (p.ToNext)
      headerFlags |= 0x10;
    Bytes h;
    PutVint(h, 2);
    PutVint(h, headerFlags);
    if (!extra.empty())
      PutVint(h, extra.size());
    PutVint(h, data.size());
    PutVint(h, 0x06); // mtime and CRC present
    PutVint(h, e.Data.size());
    PutVint(h, attributes);
    Put32(h, UnixTime);
    Put32(h, PieceCrc(p));
    PutVint(h, 0); // store
    PutVint(h, host);
    PutVint(h, e.Name.size());
    Append(h, e.Name);
    Append(h, extra);
    Header5(out, h);
    Append(out, data);
  }
  Bytes end;
  PutVint(end, 5);
  PutVint(end, 0);
  PutVint(end, endFlags);
  Header5(out, end);
  return out;
}

} // namespace rar_detail

// mainFlags: 0x0001 volume, 0x0010 new volume naming (name.partN.rar), 0x0100 first volume.
inline Bytes Rar4Archive(const std::vector<RarEntry> &entries, uint16_t mainFlags = 0) {
  return rar_detail::Rar4Volume(rar_detail::WholeEntries(entries), mainFlags, 0);
}

// archiveFlags: 0x0001 volume.
inline Bytes Rar5Archive(const std::vector<RarEntry> &entries, uint32_t archiveFlags = 0) {
  return rar_detail::Rar5Volume(rar_detail::WholeEntries(entries), archiveFlags, 0, 0);
}

// A RAR 4.x volume set: the entries' data cut into volumes of at most volumeData bytes each,
// an entry split where a volume ends. Every volume is flagged a volume (0x0001) and, with
// newNumbering, named name.partN.rar (0x0010); the first is flagged the first (0x0100) and
// every end block but the last says that another volume follows. Without newNumbering the
// volumes are name.rar, name.r00, name.r01 ...; without flagFirst no volume is flagged the
// first, as versions before RAR 3.0 wrote them.
inline std::vector<Bytes> Rar4VolumeSet(const std::vector<RarEntry> &entries, size_t volumeData,
                                        bool newNumbering = true, bool flagFirst = true) {
  const auto volumes = rar_detail::SplitIntoVolumes(entries, volumeData);
  std::vector<Bytes> out;
  for (size_t i = 0; i < volumes.size(); ++i) {
    const uint16_t mainFlags = 0x0001 | (newNumbering ? 0x0010 : 0) | (i == 0 && flagFirst ? 0x0100 : 0);
    out.push_back(rar_detail::Rar4Volume(volumes[i], mainFlags, i + 1 < volumes.size() ? 0x0001 : 0));
  }
  return out;
}

// A RAR 5.0 volume set (named name.partN.rar), cut as Rar4VolumeSet cuts it: every volume is
// flagged a volume (0x0001), all but the first carry their volume number (0x0002), and every
// end header but the last says that another volume follows (0x0001).
inline std::vector<Bytes> Rar5VolumeSet(const std::vector<RarEntry> &entries, size_t volumeData) {
  const auto volumes = rar_detail::SplitIntoVolumes(entries, volumeData);
  std::vector<Bytes> out;
  for (size_t i = 0; i < volumes.size(); ++i)
    out.push_back(
        rar_detail::Rar5Volume(volumes[i], 0x0001 | (i > 0 ? 0x0002 : 0), i, i + 1 < volumes.size() ? 0x0001 : 0));
  return out;
}

// The file names of a set's volumes as the archivers name them: stem.part1.rar, stem.part2.rar
// ... (new numbering; two digits from ten volumes on), or stem.rar, stem.r00, stem.r01 ...
inline std::vector<std::string> RarVolumeNames(const std::string &stem, size_t count, bool newNumbering = true) {
  std::vector<std::string> names;
  const size_t width = std::to_string(count).size();
  for (size_t i = 0; i < count; ++i) {
    std::string number = std::to_string(newNumbering ? i + 1 : i - 1);
    if (newNumbering) {
      number.insert(0, width - number.size(), '0');
      names.push_back(stem + ".part" + number + ".rar");
    } else {
      names.push_back(i == 0 ? stem + ".rar" : stem + ".r" + std::string(number.size() < 2 ? "0" : "") + number);
    }
  }
  return names;
}

} // namespace snipwell::test
