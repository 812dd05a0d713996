// Save-library byte strings typed for the tests, apart from the patcher's own table, so a
// wrong byte in either shows.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace snipwell::test::sram {

using Bytes = std::vector<uint8_t>;

// Reads whitespace-separated hexadecimal tokens and stops at the first one that does not parse, so
// any text after it is dropped. A value above 0xFF keeps only its low byte because of the cast.
// For example, "0E 48" gives {0x0E, 0x48}.
inline Bytes Hex(const std::string &text) {
  std::istringstream in(text);
  Bytes bytes;
  unsigned value = 0;
  // std::hex is set again on each pass, and the loop ends when extraction fails at the end of the
  // text.
  while (in >> std::hex >> value)
    bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// The save-library byte strings, typed here apart from the patcher's own table.
// clang-format off
inline const Bytes S01 = Hex("05 4B AA 21 19 70 05 4A 55 21 11 70 B0 21 19 70 E0 21 09 05 08 70 70 47 55 55 00 0E AA 2A 00 0E 30 B5 91 B0 68 46 00 F0 F3 F8 6D 46 01 35 06 4A AA 20 10 70 05 49 55 20 08 70 90 20 10 70 10 A9 03 4A 10 1C 08 E0 00 00 55 55 00 0E AA 2A 00 0E 20 4E 00 00 08 88 01 38 08 80 08 88 00 28 F9 D1 0C 48");
// Each constant is an inline variable, so every translation unit that includes this header shares
// one object, built by Hex during static initialization.
inline const Bytes S02 = Hex("14 49 AA 24 0C 70 13 4B 55 22 1A 70 80 20 08 70 0C 70 1A 70 10 20 08 70");
inline const Bytes S03 = Hex("AA 25 0D 70 13 4B 55 22 1A 70 80 20 08 70 0D 70 1A 70 30 20 20 70");
inline const Bytes S04 = Hex("22 70 09 4B 55 22 1A 70 A0 22 22 70");
inline const Bytes S05 = Hex("AA 25 0D 70 14 4B 55 22 1A 70 80 20 08 70 0D 70 1A 70 30 20 20 70");
inline const Bytes S06 = Hex("10 70 0B 49 55 20 08 70 A0 20 10 70");
inline const Bytes S13 = Hex("30 B5 A9 B0 0D 1C 00 04 04 0C 03 48 00 68 80 88 84 42 05 D3 01 48");
inline const Bytes S14 = Hex("A2 B0 0D 1C 00 04 03 0C 03 48 00 68 80 88 83 42 05 D3 01 48 48 E0");
inline const Bytes S15 = Hex("F0 B5 AC B0 0D 1C 00 04 01 0C 12 06 17 0E 03 48 00 68 80 88 81 42 05 D3");
inline const Bytes S20 = Hex("FF F7 AA FF 00 04 03 0C");
inline const Bytes S21 = Hex("70 B5 90 B0 15 4D");
inline const Bytes S22 = Hex("70 B5 46 46 40 B4");
inline const Bytes S23 = Hex("F0 B5 90 B0 0F 1C 00 04 04 0C 0F 2C 04 D9 01 48 40 E0 00 00 FF 80 00 00 20 1C FF F7 D7 FE 00 04 05 0C 00 2D 35 D1");
inline const Bytes S24 = Hex("00 03 70 B5 90 B0 15 4D");
inline const Bytes S25 = Hex("00 03 70 B5 46 46 40 B4");
inline const Bytes P01 = Hex("05 4B 80 21 09 02 09 22 12 06 9F 44 11 80 03 49 C3 02 C9 18 11 80 70 47 FE FF FF 01 00 00 00 00 30 B5 91 B0 68 46 00 F0 F3 F8 6D 46 01 35 06 4A AA 20 00 00 05 49 55 20 00 00 90 20 00 00 10 A9 03 4A 10 1C 08 E0 00 00 55 55 00 0E AA 2A 00 0E 20 4E 00 00 08 88 01 38 08 80 08 88 00 28 F9 D1 0C 48 13 20 13 20 00 06 04 0C E0 20 00 05 62 20 62 20 00 06 00 0E 04 43 07 49 AA 20 00 00 07 4A 55 20 00 00 F0 20 00 00 00 00");
inline const Bytes P02 = Hex("0E 21 09 06 FF 24 80 22 13 4B 52 02 01 3A 8C 54 FC D1 00 00 00 00 00 00");
inline const Bytes P03 = Hex("FF 25 08 22 00 00 52 02 01 3A A5 54 FC D1 00 00 00 00 00 00 00 00");
inline const Bytes P04 = Hex("00 00 09 4B 55 22 00 00 A0 22 00 00");
inline const Bytes P05 = Hex("00 00 0B 49 55 20 00 00 A0 20 00 00");
inline const Bytes P07 = Hex("1B 23 1B 02 32 20 03 43");
inline const Bytes P10 = Hex("00 04 0A 1C 40 0B E0 21 09 05 41 18 07 31 00 23 08 78 10 70 01 33 01 32 01 39 07 2B F8 D9 00 20 70 BC 02 BC 08 47");
inline const Bytes P11 = Hex("70 B5 00 04 0A 1C 40 0B E0 21 09 05 41 18 07 31 00 23 10 78 08 70 01 33 01 32 01 39 07 2B F8 D9 00 20 70 BC 02 BC 08 47");
inline const Bytes P15 = Hex("00 20 70 47 15 4D");
inline const Bytes P16 = Hex("00 20 70 47 40 B4");
inline const Bytes P17 = Hex("70 B5 00 03 0A 1C E0 21 09 05 41 18 01 23 1B 03 10 78 08 70 01 3B 01 32 01 31 00 2B F8 D1 00 20 70 BC 02 BC 08 47");
inline const Bytes P18 = Hex("00 03 00 20 70 47 15 4D");
inline const Bytes P19 = Hex("00 03 00 20 70 47 40 B4");
inline const Bytes V111Sig = Hex("0E 48 39 68 01 60 0E 48");
inline const Bytes V111Jump = Hex("00 48 00 47 00 00 00 08");
inline const Bytes V111FixFind = Hex("27 E0 D0 20 00 05 01 88");
inline const Bytes V111FixPut = Hex("27 E0 E0 20 00 05 01 88");
inline const Bytes V111Routine = Hex("39 68 27 48 81 42 23 D0 89 1C 08 88 01 28 02 D1 24 48 78 60 33 E0 00 23 00 22 89 1C 10 B4 01 24 08 68 20 40 5B 00 03 43 89 1C 52 1C 06 2A F7 D1 10 BC 39 60 DB 01 02 20 00 02 1B 18 0E 20 00 06 1B 18 7B 60 39 1C 08 31 08 88 09 38 08 80 16 E0 15 49 00 23 00 22 10 B4 01 24 08 68 20 40 5B 00 03 43 89 1C 52 1C 06 2A F7 D1 10 BC DB 01 02 20 00 02 1B 18 0E 20 00 06 1B 18 08 3B 3B 60 0B 48 39 68 01 60 0A 48 79 68 01 60 0A 48 39 1C 08 31 0A 88 80 21 09 06 0A 43 02 60 07 48 00 47 00 00 00 00 00 0D 00 00 00 0E 04 00 00 0E D4 00 00 04 D8 00 00 04 DC 00 00 04 00 00 00 08");
inline const Bytes S07 = Hex("F0 B5 A0 B0 0D 1C 16 1C 1F 1C 03 04 1C 0C 0F 4A 10 88 0F 49 08 40 03 21 08 43 10 80 0D 48 00 68 01 68 80 20 80 02");
// clang-format on

} // namespace snipwell::test::sram
