// The byte strings of the GBA SRAM patcher: the signatures of known save-library routines, their
// replacements, the table of rows that pairs them, and the data of the EEPROM V111 relocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace snipwell::sram {

// Bytes written as text, "05 4B AA": two upper- or lower-case hex digits per byte, one space
// between bytes. Count is the length the string is known by; a text of another length, or one
// that is not written this way, does not compile.
template <size_t Count, size_t N> consteval std::array<uint8_t, Count> Hex(const char (&text)[N]) {
  static_assert(N == 3 * Count, "the text does not hold the stated number of bytes");
  auto digit = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9')
      return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
      return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
      return static_cast<uint8_t>(c - 'a' + 10);
    throw std::invalid_argument("not a hex digit");
  };
  std::array<uint8_t, Count> bytes{};
  for (size_t i = 0; i < Count; ++i) {
    const char separator = text[3 * i + 2];
    if (separator != (i + 1 < Count ? ' ' : '\0'))
      throw std::invalid_argument("bytes are separated by one space");
    bytes[i] = static_cast<uint8_t>(digit(text[3 * i]) << 4 | digit(text[3 * i + 1]));
  }
  return bytes;
}

using ByteString = std::span<const uint8_t>;

// clang-format off

// Signatures, in image order.
inline constexpr auto S01 = Hex<98>("05 4B AA 21 19 70 05 4A 55 21 11 70 B0 21 19 70 E0 21 09 05 08 70 70 47 55 55 00 0E AA 2A 00 0E 30 B5 91 B0 68 46 00 F0 F3 F8 6D 46 01 35 06 4A AA 20 10 70 05 49 55 20 08 70 90 20 10 70 10 A9 03 4A 10 1C 08 E0 00 00 55 55 00 0E AA 2A 00 0E 20 4E 00 00 08 88 01 38 08 80 08 88 00 28 F9 D1 0C 48");
inline constexpr auto S02 = Hex<24>("14 49 AA 24 0C 70 13 4B 55 22 1A 70 80 20 08 70 0C 70 1A 70 10 20 08 70");
inline constexpr auto S03 = Hex<22>("AA 25 0D 70 13 4B 55 22 1A 70 80 20 08 70 0D 70 1A 70 30 20 20 70");
inline constexpr auto S04 = Hex<12>("22 70 09 4B 55 22 1A 70 A0 22 22 70");
inline constexpr auto S05 = Hex<22>("AA 25 0D 70 14 4B 55 22 1A 70 80 20 08 70 0D 70 1A 70 30 20 20 70");
inline constexpr auto S06 = Hex<12>("10 70 0B 49 55 20 08 70 A0 20 10 70");
inline constexpr auto S07 = Hex<38>("F0 B5 A0 B0 0D 1C 16 1C 1F 1C 03 04 1C 0C 0F 4A 10 88 0F 49 08 40 03 21 08 43 10 80 0D 48 00 68 01 68 80 20 80 02");
inline constexpr auto S08 = Hex<8>("FF F7 88 FD 00 04 03 0C");
inline constexpr auto S09 = Hex<8>("70 B5 90 B0 15 4D 29 88");
inline constexpr auto S10 = Hex<8>("70 B5 46 46 40 B4 90 B0");
inline constexpr auto S11 = Hex<24>("F0 B5 90 B0 0F 1C 00 04 04 0C 03 48 00 68 40 89 84 42 05 D3 01 48 41 E0");
inline constexpr auto S12 = Hex<20>("A2 B0 0D 1C 00 04 03 0C 03 48 00 68 80 88 83 42 05 D3 01 48");
inline constexpr auto S13 = Hex<22>("30 B5 A9 B0 0D 1C 00 04 04 0C 03 48 00 68 80 88 84 42 05 D3 01 48");
inline constexpr auto S14 = Hex<22>("A2 B0 0D 1C 00 04 03 0C 03 48 00 68 80 88 83 42 05 D3 01 48 48 E0");
inline constexpr auto S15 = Hex<24>("F0 B5 AC B0 0D 1C 00 04 01 0C 12 06 17 0E 03 48 00 68 80 88 81 42 05 D3");
inline constexpr auto S16 = Hex<24>("F0 B5 47 46 80 B4 AC B0 0E 1C 00 04 05 0C 12 06 12 0E 90 46 03 48 00 68");
inline constexpr auto S17 = Hex<12>("90 B5 93 B0 6F 46 39 1D 08 1C 00 F0");
inline constexpr auto S18 = Hex<36>("80 B5 94 B0 6F 46 39 1C 08 80 38 1C 01 88 0F 29 04 D9 01 48 56 E0 00 00 FF 80 00 00 23 48 23 49 0A 88 23 4B");
inline constexpr auto S19 = Hex<42>("80 B5 94 B0 6F 46 79 60 39 1C 08 80 38 1C 01 88 0F 29 03 D9 00 48 73 E0 FF 80 00 00 38 1C 01 88 08 1C FF F7 21 FE 39 1C 0C 31");
inline constexpr auto S20 = Hex<8>("FF F7 AA FF 00 04 03 0C");
inline constexpr auto S21 = Hex<6>("70 B5 90 B0 15 4D");
inline constexpr auto S22 = Hex<6>("70 B5 46 46 40 B4");
inline constexpr auto S23 = Hex<38>("F0 B5 90 B0 0F 1C 00 04 04 0C 0F 2C 04 D9 01 48 40 E0 00 00 FF 80 00 00 20 1C FF F7 D7 FE 00 04 05 0C 00 2D 35 D1");
inline constexpr auto S24 = Hex<8>("00 03 70 B5 90 B0 15 4D");
inline constexpr auto S25 = Hex<8>("00 03 70 B5 46 46 40 B4");

// Patches.
inline constexpr auto P01 = Hex<138>("05 4B 80 21 09 02 09 22 12 06 9F 44 11 80 03 49 C3 02 C9 18 11 80 70 47 FE FF FF 01 00 00 00 00 30 B5 91 B0 68 46 00 F0 F3 F8 6D 46 01 35 06 4A AA 20 00 00 05 49 55 20 00 00 90 20 00 00 10 A9 03 4A 10 1C 08 E0 00 00 55 55 00 0E AA 2A 00 0E 20 4E 00 00 08 88 01 38 08 80 08 88 00 28 F9 D1 0C 48 13 20 13 20 00 06 04 0C E0 20 00 05 62 20 62 20 00 06 00 0E 04 43 07 49 AA 20 00 00 07 4A 55 20 00 00 F0 20 00 00 00 00");
inline constexpr auto P02 = Hex<24>("0E 21 09 06 FF 24 80 22 13 4B 52 02 01 3A 8C 54 FC D1 00 00 00 00 00 00");
inline constexpr auto P03 = Hex<22>("FF 25 08 22 00 00 52 02 01 3A A5 54 FC D1 00 00 00 00 00 00 00 00");
inline constexpr auto P04 = Hex<12>("00 00 09 4B 55 22 00 00 A0 22 00 00");
inline constexpr auto P05 = Hex<12>("00 00 0B 49 55 20 00 00 A0 20 00 00");
inline constexpr auto P06 = Hex<38>("70 B5 A0 B0 00 03 40 18 E0 21 09 05 09 18 08 78 10 70 01 3B 01 32 01 31 00 2B F8 D1 00 20 20 B0 70 BC 02 BC 08 47");
inline constexpr auto P07 = Hex<8>("1B 23 1B 02 32 20 03 43");
inline constexpr auto P08 = Hex<8>("00 B5 00 20 02 BC 08 47");
inline constexpr auto P09 = Hex<42>("7C B5 90 B0 00 03 0A 1C E0 21 09 05 09 18 01 23 1B 03 10 78 08 70 01 3B 01 32 01 31 00 2B F8 D1 00 20 10 B0 7C BC 02 BC 08 47");
inline constexpr auto P10 = Hex<38>("00 04 0A 1C 40 0B E0 21 09 05 41 18 07 31 00 23 08 78 10 70 01 33 01 32 01 39 07 2B F8 D9 00 20 70 BC 02 BC 08 47");
inline constexpr auto P11 = Hex<40>("70 B5 00 04 0A 1C 40 0B E0 21 09 05 41 18 07 31 00 23 10 78 08 70 01 33 01 32 01 39 07 2B F8 D9 00 20 70 BC 02 BC 08 47");
inline constexpr auto P12 = Hex<14>("00 B5 3D 20 00 02 1F 21 08 43 02 BC 08 47");
inline constexpr auto P13 = Hex<36>("7C B5 00 07 00 0C E0 21 09 05 09 18 01 23 1B 03 FF 20 08 70 01 3B 01 31 00 2B FA D1 00 20 7C BC 02 BC 08 47");
inline constexpr auto P14 = Hex<42>("7C B5 90 B0 00 03 0A 1C E0 21 09 05 09 18 01 23 1B 03 10 78 08 70 01 3B 01 32 01 31 00 2B F8 D1 00 20 10 B0 7C BC 08 BC 08 47");
inline constexpr auto P15 = Hex<6>("00 20 70 47 15 4D");
inline constexpr auto P16 = Hex<6>("00 20 70 47 40 B4");
inline constexpr auto P17 = Hex<38>("70 B5 00 03 0A 1C E0 21 09 05 41 18 01 23 1B 03 10 78 08 70 01 3B 01 32 01 31 00 2B F8 D1 00 20 70 BC 02 BC 08 47");
inline constexpr auto P18 = Hex<8>("00 03 00 20 70 47 15 4D");
inline constexpr auto P19 = Hex<8>("00 03 00 20 70 47 40 B4");

// clang-format on

// One row: where Signature is first found, Patch is written (also over the bytes behind the
// signature when the patch is longer). FinalLog is the log line of the library version that the
// row completes; it is empty for the other rows.
struct SramPatchRow {
  ByteString Signature;
  ByteString Patch;
  std::string_view FinalLog;
};

// Tried in this order; each comment is the row's number.
inline constexpr std::array<SramPatchRow, 31> SramPatchTable{{
    {S01, P01, ""},                                           // 1
    {S02, P02, ""},                                           // 2
    {S03, P03, ""},                                           // 3
    {S04, P04, "SRAM Patched: SRAM_Flash1M_V102"},            // 4
    {S01, P01, ""},                                           // 5
    {S02, P02, ""},                                           // 6
    {S05, P03, ""},                                           // 7
    {S06, P05, ""},                                           // 8
    {S04, P04, "SRAM Patched: SRAM_Flash1M_V103"},            // 9
    {S07, P06, ""},                                           // 10
    {S08, P07, ""},                                           // 11
    {S09, P08, ""},                                           // 12
    {S10, P08, ""},                                           // 13
    {S11, P09, "SRAM Patched: SRAM_Flash512_V130_V131_V133"}, // 14
    {S12, P10, ""},                                           // 15
    {S13, P11, "SRAM Patched: SRAM_EEProm_V120_V121_V122"},   // 16
    {S14, P10, ""},                                           // 17
    {S15, P11, "SRAM Patched: SRAM_EEProm_V124"},             // 18
    {S14, P10, ""},                                           // 19
    {S16, P11, "SRAM Patched: SRAM_EEProm_V126"},             // 20
    {S17, P12, ""},                                           // 21
    {S18, P13, ""},                                           // 22
    {S19, P14, "SRAM Patched: SRAM_Flash_V120_V121"},         // 23
    {S20, P07, ""},                                           // 24
    {S21, P15, ""},                                           // 25
    {S22, P16, ""},                                           // 26
    {S23, P17, "SRAM Patched: SRAM_Flash_V123_V124"},         // 27
    {S20, P07, ""},                                           // 28
    {S24, P18, ""},                                           // 29
    {S25, P19, ""},                                           // 30
    {S23, P17, "SRAM Patched: SRAM_Flash_V125_V126"},         // 31
}};

// The EEPROM V111 relocation: an 8-byte jump over the start of the routine (V111Sig), the
// EEPROM base 0x0D000000 built by its code turned into the SRAM base 0x0E000000 (V111FixFind to
// V111FixPut), and a replacement routine placed in free space at the end of the image.
// V111Jump: ldr r0, [pc]; bx r0; then the target word, whose bytes 4-6 are set when patching
// (byte 7 stays 0x08, the high byte of the cartridge address). V111Routine: bytes 184-186 are
// the return address, set when patching; byte 187 stays 0x08.
// clang-format off
inline constexpr auto V111Sig = Hex<8>("0E 48 39 68 01 60 0E 48");
inline constexpr auto V111Jump = Hex<8>("00 48 00 47 00 00 00 08");
inline constexpr auto V111FixFind = Hex<8>("27 E0 D0 20 00 05 01 88");
inline constexpr auto V111FixPut = Hex<8>("27 E0 E0 20 00 05 01 88");
inline constexpr auto V111Routine = Hex<188>("39 68 27 48 81 42 23 D0 89 1C 08 88 01 28 02 D1 24 48 78 60 33 E0 00 23 00 22 89 1C 10 B4 01 24 08 68 20 40 5B 00 03 43 89 1C 52 1C 06 2A F7 D1 10 BC 39 60 DB 01 02 20 00 02 1B 18 0E 20 00 06 1B 18 7B 60 39 1C 08 31 08 88 09 38 08 80 16 E0 15 49 00 23 00 22 10 B4 01 24 08 68 20 40 5B 00 03 43 89 1C 52 1C 06 2A F7 D1 10 BC DB 01 02 20 00 02 1B 18 0E 20 00 06 1B 18 08 3B 3B 60 0B 48 39 68 01 60 0A 48 79 68 01 60 0A 48 39 1C 08 31 0A 88 80 21 09 06 0A 43 02 60 07 48 00 47 00 00 00 00 00 0D 00 00 00 0E 04 00 00 0E D4 00 00 04 D8 00 00 04 DC 00 00 04 00 00 00 08");
// clang-format on

} // namespace snipwell::sram
