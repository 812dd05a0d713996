// The DS cartridge header and banner as this tool reads them, their decoded records, the
// header CRC and the filter that makes banner titles displayable.
// Layout: the published DS cartridge header (GBATEK, "DS Cartridge Header", "DS Cartridge Icon/Title").
#pragma once

#include "io/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace snipwell {

// Bytes of the header area that are read, and bytes that the header CRC covers.
inline constexpr size_t NdsHeaderReadSize = 0x160;
inline constexpr size_t NdsHeaderCrcSize = 0x15E;
// Bytes of the banner block that are read.
inline constexpr size_t BannerReadSize = 0x840;

// The decoded header. Texts hold one character per byte over the field's whole width, zero
// bytes included. Numbers are signed 32-bit: 8- and 16-bit fields are zero-extended, a 32-bit
// field is kept bit for bit (0xFFFFFFFF reads as -1).
struct HeaderInfo {
  std::string GameTitle; // 12 characters
  std::string GameCode;  // 4
  std::string MakerCode; // 2
  int32_t UnitCode = 0;
  int32_t DeviceCode = 0;
  int32_t CardSize = 0;
  int32_t RomVersion = 0;
  int32_t AutoStart = 0;
  int32_t Arm9Source = 0;
  int32_t Arm9Exec = 0;
  int32_t Arm9Copy = 0;
  int32_t Arm9Size = 0;
  int32_t Arm7Source = 0;
  int32_t Arm7Exec = 0;
  int32_t Arm7Copy = 0;
  int32_t Arm7Size = 0;
  int32_t FilenameOffset = 0;
  int32_t FilenameSize = 0;
  int32_t FatOffset = 0;
  int32_t FatSize = 0;
  int32_t Arm9OverlaySource = 0;
  int32_t Arm9OverlaySize = 0;
  int32_t Arm7OverlaySource = 0;
  int32_t Arm7OverlaySize = 0;
  int32_t ControlFlagsRead = 0;
  int32_t ControlFlagsInit = 0;
  int32_t IconTitleOffset = 0;
  int32_t SecureCrc16 = 0;
  int32_t RomTimeout = 0;
  int32_t Arm9Unk = 0;
  int32_t Arm7Unk = 0;
  int32_t RomSize = 0;
  int32_t HeaderSize = 0;
  int32_t LogoCrc16 = 0;
  int32_t HeaderCrc16 = 0;
  int32_t RealHeaderCrc16 = 0; // computed over bytes 0x000-0x15D as read
};

// The decoded banner. Each title holds the 256 bytes of its 128 UTF-16LE code units, one
// character per byte, undecoded.
struct BannerInfo {
  int32_t Version = 0;
  int32_t BannerCrc16 = 0;
  std::string JapaneseTitle;
  std::string EnglishTitle;
  std::string FrenchTitle;
  std::string GermanTitle;
  std::string ItalianTitle;
  std::string SpanishTitle;
};

// What the header says about where an image's data lies: the used size, and every region the
// header declares (GBATEK, "DS Cartridge Header" and "DSi Cartridge Header"). Read from the
// first 0x230 bytes, which reach the DSi extension's second modcrypt area.
inline constexpr size_t DsLayoutReadSize = 0x230;

struct DsRegion {
  int64_t Offset = 0;
  int64_t Size = 0;
  int64_t End() const { return Offset + Size; }
};

struct DsLayout {
  uint32_t RomSize = 0;    // 0x080: total used size (on DSi images without the DSi area)
  bool IsDsi = false;      // unit code (0x012) bit 1: DSi-enhanced or DSi-only
  uint32_t DsiRomSize = 0; // 0x210: total used size with the DSi area (DSi images; may be 0)
  // ARM9, ARM7, file name table, file allocation table, ARM9 and ARM7 overlay tables.
  DsRegion Classic[6];
  // ARM9i, ARM7i, NTR and TWL digest areas, sector and block hash tables, modcrypt areas 1
  // and 2 (only meaningful on DSi images).
  DsRegion Dsi[8];
  uint32_t BannerOffset = 0; // 0x068; 0 = no banner
};

// Reads the first 0x230 bytes; bytes beyond the end of the stream read as zero.
DsLayout ReadDsLayout(Stream &stream);
// Bytes of a banner of the given version (its first 2 bytes): 0x840, 0x940, 0xA40, or 0x23C0
// for the DSi banner 0x0103; an unknown version counts as 0x840.
int64_t BannerLength(uint16_t version);

// Reads 0x160 bytes from offset 0 and decodes them. Bytes beyond the end of the stream read as zero.
HeaderInfo ReadHeaderInfo(Stream &stream);
// Reads 0x840 bytes from offset (taken as unsigned: IconTitleOffset as stored) and decodes
// them. Bytes outside the stream read as zero.
BannerInfo ReadBannerInfo(Stream &stream, int64_t offset);
// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final xor) of count bytes.
int32_t Crc16(const uint8_t *bytes, size_t count);
// The text without the characters whose code is below 32.
std::string StripControlChars(const std::string &text);

} // namespace snipwell
