// Writes small RAR 4.x and RAR 5.0 archives with stored (uncompressed) entries for tests.
#pragma once

#include "support/TempDir.h"

#include <array>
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

inline uint32_t Crc32(const uint8_t *data, size_t size, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i)
    crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
inline uint32_t Crc32(const Bytes &data) {
  return Crc32(data.data(), data.size());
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

// mainFlags: 0x0001 volume, 0x0010 new volume naming (name.partN.rar), 0x0100 first volume.
inline Bytes Rar4Archive(const std::vector<RarEntry> &entries, uint16_t mainFlags = 0) {
  using namespace rar_detail;
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Bytes main = {0x73};
  Put16(main, mainFlags);
  Put16(main, 13);
  main.insert(main.end(), 6, 0);
  Block4(out, main);
  for (const RarEntry &e : entries) {
    const uint8_t host = e.HostOs.value_or(2);
    const uint32_t attributes = e.Attributes.value_or(host == 3 ? 0100644 : 0x20);
    const Bytes &stored = e.StoredData ? *e.StoredData : e.Data;
    uint16_t flags = 0x8000;
    if (e.Encrypted)
      flags |= 0x0004 | 0x0400;
    if (e.ContinuesInNextVolume)
      flags |= 0x0002;
    Bytes h = {0x74};
    Put16(h, flags);
    Put16(h, static_cast<uint32_t>(32 + e.Name.size() + (e.Encrypted ? 8 : 0)));
    Put32(h, static_cast<uint32_t>(stored.size()));
    Put32(h, static_cast<uint32_t>(e.Data.size()));
    h.push_back(host);
    Put32(h, e.Crc.value_or(Crc32(e.Data)));
    Put32(h, DosTime);
    h.push_back(e.Encrypted ? 29 : 20);
    h.push_back(0x30); // store
    Put16(h, static_cast<uint32_t>(e.Name.size()));
    Put32(h, attributes);
    Append(h, e.Name);
    if (e.Encrypted)
      h.insert(h.end(), 8, 0x5A); // salt
    Block4(out, h);
    Append(out, stored);
  }
  Append(out, Bytes{0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});
  return out;
}

// archiveFlags: 0x0001 volume.
inline Bytes Rar5Archive(const std::vector<RarEntry> &entries, uint32_t archiveFlags = 0) {
  using namespace rar_detail;
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  Bytes main;
  PutVint(main, 1);
  PutVint(main, 0);
  PutVint(main, archiveFlags);
  Header5(out, main);
  for (const RarEntry &e : entries) {
    const uint8_t host = e.HostOs.value_or(0);
    const uint32_t attributes = e.Attributes.value_or(host == 1 ? 0100644 : 0x20);
    const Bytes &stored = e.StoredData ? *e.StoredData : e.Data;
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
    uint32_t headerFlags = 0x02;
    if (!extra.empty())
      headerFlags |= 0x01;
    if (e.ContinuesInNextVolume)
      headerFlags |= 0x08;
    Bytes h;
    PutVint(h, 2);
    PutVint(h, headerFlags);
    if (!extra.empty())
      PutVint(h, extra.size());
    PutVint(h, stored.size());
    PutVint(h, 0x06); // mtime and CRC present
    PutVint(h, e.Data.size());
    PutVint(h, attributes);
    Put32(h, UnixTime);
    Put32(h, e.Crc.value_or(Crc32(e.Data)));
    PutVint(h, 0); // store
    PutVint(h, host);
    PutVint(h, e.Name.size());
    Append(h, e.Name);
    Append(h, extra);
    Header5(out, h);
    Append(out, stored);
  }
  Bytes end;
  PutVint(end, 5);
  PutVint(end, 0);
  PutVint(end, 0);
  Header5(out, end);
  return out;
}

} // namespace snipwell::test
