// Readers of the DS cartridge header and banner, the header CRC-16 and the title filter.
// Offsets as in GBATEK, "DS Cartridge Header" and "DS Cartridge Icon/Title".
#include "formats/NdsHeader.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

namespace snipwell {

namespace {

// The standard reflected table of polynomial 0xA001 (the CRC-16/ARC table), built at compile
// time so no 256-entry literal has to be checked by eye.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    uint16_t crc = static_cast<uint16_t>(value);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    table[value] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
static_assert(Crc16Table[1] == 0xC0C1 && Crc16Table[128] == 0xA001 && Crc16Table[255] == 0x4040,
              "CRC-16/ARC table entries as published");

// Fills count bytes from offset with one read; what the stream does not deliver (a file shorter
// than the header, a banner offset past the end) stays zero.
void ReadZeroFilled(Stream &stream, int64_t offset, uint8_t *buffer, size_t count) {
  std::memset(buffer, 0, count);
  stream.Seek(offset);
  stream.Read(buffer, count);
}

int32_t U8(const uint8_t *bytes, size_t offset) {
  return bytes[offset];
}

int32_t U16(const uint8_t *bytes, size_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8);
}

// Kept bit for bit: 0x80000000 and above read as negative numbers.
int32_t U32(const uint8_t *bytes, size_t offset) {
  const uint32_t value = static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
                         static_cast<uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<int32_t>(value);
}

// One character per byte over the whole width; zero bytes stay.
std::string Text(const uint8_t *bytes, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char *>(bytes + offset), width);
}

} // namespace

DsLayout ReadDsLayout(Stream &stream) {
  std::array<uint8_t, DsLayoutReadSize> b{};
  ReadZeroFilled(stream, 0, b.data(), b.size());
  const uint8_t *p = b.data();
  const auto u32 = [p](size_t offset) { return static_cast<uint32_t>(U32(p, offset)); };
  const auto region = [&u32](size_t offsetField, size_t sizeField) {
    return DsRegion{u32(offsetField), u32(sizeField)};
  };

  DsLayout layout;
  layout.RomSize = u32(0x080);
  layout.IsDsi = (p[0x012] & 0x02) != 0;
  layout.DsiRomSize = u32(0x210);
  layout.BannerOffset = u32(0x068);
  const std::pair<size_t, size_t> classic[] = {{0x20, 0x2C}, {0x30, 0x3C}, {0x40, 0x44},
                                               {0x48, 0x4C}, {0x50, 0x54}, {0x58, 0x5C}};
  const std::pair<size_t, size_t> dsi[] = {{0x1C0, 0x1CC}, {0x1D0, 0x1DC}, {0x1E0, 0x1E4}, {0x1E8, 0x1EC},
                                           {0x1F0, 0x1F4}, {0x1F8, 0x1FC}, {0x220, 0x224}, {0x228, 0x22C}};
  for (size_t i = 0; i < std::size(classic); ++i)
    layout.Classic[i] = region(classic[i].first, classic[i].second);
  for (size_t i = 0; i < std::size(dsi); ++i)
    layout.Dsi[i] = region(dsi[i].first, dsi[i].second);
  return layout;
}

int64_t BannerLength(uint16_t version) {
  switch (version) {
  case 0x0002:
    return 0x940;
  case 0x0003:
    return 0xA40;
  case 0x0103:
    return 0x23C0;
  default:
    return 0x840;
  }
}

HeaderInfo ReadHeaderInfo(Stream &stream) {
  std::array<uint8_t, NdsHeaderReadSize> b{};
  ReadZeroFilled(stream, 0, b.data(), b.size());
  const uint8_t *p = b.data();

  HeaderInfo h;
  h.GameTitle = Text(p, 0x000, 12);
  h.GameCode = Text(p, 0x00C, 4);
  h.MakerCode = Text(p, 0x010, 2);
  h.UnitCode = U8(p, 0x012);
  h.DeviceCode = U8(p, 0x013);
  h.CardSize = U8(p, 0x014);
  // 0x015-0x01D: not read.
  h.RomVersion = U8(p, 0x01E);
  h.AutoStart = U8(p, 0x01F);
  h.Arm9Source = U32(p, 0x020);
  h.Arm9Exec = U32(p, 0x024);
  h.Arm9Copy = U32(p, 0x028);
  h.Arm9Size = U32(p, 0x02C);
  h.Arm7Source = U32(p, 0x030);
  h.Arm7Exec = U32(p, 0x034);
  h.Arm7Copy = U32(p, 0x038);
  h.Arm7Size = U32(p, 0x03C);
  h.FilenameOffset = U32(p, 0x040);
  h.FilenameSize = U32(p, 0x044);
  h.FatOffset = U32(p, 0x048);
  h.FatSize = U32(p, 0x04C);
  h.Arm9OverlaySource = U32(p, 0x050);
  h.Arm9OverlaySize = U32(p, 0x054);
  h.Arm7OverlaySource = U32(p, 0x058);
  h.Arm7OverlaySize = U32(p, 0x05C);
  h.ControlFlagsRead = U32(p, 0x060);
  h.ControlFlagsInit = U32(p, 0x064);
  h.IconTitleOffset = U32(p, 0x068);
  h.SecureCrc16 = U16(p, 0x06C);
  h.RomTimeout = U16(p, 0x06E);
  h.Arm9Unk = U32(p, 0x070);
  h.Arm7Unk = U32(p, 0x074);
  // 0x078-0x07F: not read.
  h.RomSize = U32(p, 0x080);
  h.HeaderSize = U32(p, 0x084);
  // 0x088-0x15B: not read (reserved area, and the logo at 0x0C0).
  h.LogoCrc16 = U16(p, 0x15C);
  h.HeaderCrc16 = U16(p, 0x15E);
  h.RealHeaderCrc16 = Crc16(p, NdsHeaderCrcSize);
  return h;
}

BannerInfo ReadBannerInfo(Stream &stream, int64_t offset) {
  // The caller passes IconTitleOffset, a signed 32-bit copy of an unsigned field: a negative
  // value stands for an offset of 2 GiB or more, which is where we read (past the end of any
  // real image, so the block reads as zeros).
  if (offset < 0)
    offset = static_cast<int64_t>(static_cast<uint32_t>(offset));
  std::array<uint8_t, BannerReadSize> b{};
  ReadZeroFilled(stream, offset, b.data(), b.size());
  const uint8_t *p = b.data();

  BannerInfo banner;
  banner.Version = U16(p, 0x000);
  banner.BannerCrc16 = U16(p, 0x002);
  // 0x004-0x23F: not read (reserved area, icon bitmap, icon palette).
  banner.JapaneseTitle = Text(p, 0x240, 256);
  banner.EnglishTitle = Text(p, 0x340, 256);
  banner.FrenchTitle = Text(p, 0x440, 256);
  banner.GermanTitle = Text(p, 0x540, 256);
  banner.ItalianTitle = Text(p, 0x640, 256);
  banner.SpanishTitle = Text(p, 0x740, 256);
  return banner;
}

int32_t Crc16(const uint8_t *bytes, size_t count) {
  uint32_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i)
    crc = (crc >> 8) ^ Crc16Table[(crc ^ bytes[i]) & 0xFF];
  return static_cast<int32_t>(crc);
}

std::string StripControlChars(const std::string &text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 32)
      kept += c;
  return kept;
}

} // namespace snipwell
