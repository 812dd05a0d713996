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
