// The ROM header report's lines.
#include "formats/HeaderReport.h"
#include "formats/NdsImageBuilder.h"
#include "io/Stream.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using test::NdsImageBuilder;
using test::Utf16Field;

// Appends one char per code, so values up to 0xFF become single raw bytes with no encoding
// applied.
std::string Bytes(std::initializer_list<unsigned> codes) {
  std::string text;
  for (const unsigned code : codes)
    text += static_cast<char>(code);
  return text;
}

// Every field gets a value of its own, so a field printed on the wrong line shows. The 12-byte
// title carries four trailing zero bytes that the report must drop.
HeaderInfo KnownHeader() {
  HeaderInfo h;
  h.GameTitle = std::string("SNIPTEST\0\0\0\0", 12);
  h.GameCode = "ASNE";
  h.MakerCode = "01";
  h.UnitCode = 2;
  h.DeviceCode = 3;
  h.CardSize = 9;
  h.RomVersion = 5;
  h.AutoStart = 4;
  h.Arm9Source = 16384;
  h.Arm9Exec = 33556480;
  h.Arm9Copy = 33554432;
  h.Arm9Size = 107188;
  h.Arm7Source = 196608;
  h.Arm7Exec = 58687488;
  h.Arm7Copy = 58687492;
  h.Arm7Size = 74565;
  h.FilenameOffset = 16909060;
  h.FilenameSize = 9;
  h.FatOffset = 327680;
  h.FatSize = 16;
  h.Arm9OverlaySource = 287454020;
  h.Arm9OverlaySize = 32;
  h.Arm7OverlaySource = 1432778632;
  h.Arm7OverlaySize = 64;
  h.ControlFlagsRead = 5791744;
  // INT32_MIN checks that the fields are printed as signed numbers.
  h.ControlFlagsInit = INT32_MIN;
  h.IconTitleOffset = 512;
  h.SecureCrc16 = 65535;
  h.RomTimeout = 3454;
  h.Arm9Unk = -1;
  h.Arm7Unk = -1698898192;
  h.RomSize = 400000;
  h.HeaderSize = 16384;
  h.LogoCrc16 = 53078;
  h.HeaderCrc16 = 4660;
  h.RealHeaderCrc16 = 22136;
  return h;
}

// The titles are UTF-16 fields. The line breaks, the \r\n and the empty Italian title check how
// control characters and empty fields come out.
BannerInfo KnownBanner() {
  BannerInfo b;
  b.Version = 1;
  b.BannerCrc16 = 65244;
  b.JapaneseTitle = Utf16Field(u"\u30B2\u30FC\u30E0");
  b.EnglishTitle = Utf16Field(u"Snip Game\nSnipwell Team");
  b.FrenchTitle = Utf16Field(u"Jeu d\u00E9mo\nSnipwell");
  b.GermanTitle = Utf16Field(u"Spiel");
  b.ItalianTitle = Utf16Field(u"");
  b.SpanishTitle = Utf16Field(u"Juego\r\nSnip");
  return b;
}

TEST(HeaderReportLines, HasFiftyLinesInOrder) {
  const std::vector<std::string> lines = HeaderReportLines("game.nds", KnownHeader(), KnownBanner());
  ASSERT_EQ(lines.size(), 50u);
  const struct {
    int Number; // 1-based line number
    std::string Expected;
  } cases[] = {
      {1, "game.nds"},
      {2, "---------------------------------"},
      {3, ""},
      {4, "Game Tittle: SNIPTEST"},
      {5, "Game Code: ASNE"},
      {6, "Game Head Marker Code: 01"},
      {7, "Unit Code: 2"},
      {8, "Device Code: 3"},
      {9, "Card Size: 9"},
      {10, "Rom Version: 5"},
      {11, "Auto Start: 4"},
      {12, "ARM9 Source: 16384"},
      {13, "ARM9 Exec: 33556480"},
      {14, "ARM9 Copy: 33554432"},
      {15, "ARM9 Size: 107188"},
      {16, "ARM7 Source: 196608"},
      {17, "ARM7 Exec: 58687488"},
      {18, "ARM7 Copy: 58687492"},
      {19, "ARM7 Size: 74565"},
      {20, "Filename Offset: 16909060"},
      {21, "Filename Size: 9"},
      {22, "Fat Offset: 327680"},
      {23, "Fat Size: 16"},
      {24, "ARM9 Overlay Source: 287454020"},
      {25, "ARM9 Overlay Size: 32"},
      {26, "ARM7 Overlay Source: 1432778632"},
      {27, "ARM7 Overlay Size: 64"},
      {28, "Control Flas Read: 5791744"},
      {29, "Control Flags Init: -2147483648"},
      {30, "Icon and Titles: 512"},
      {31, "Secure CRC16: 65535"},
      {32, "Rom Timeout: 3454"},
      {33, "ARM9 Unk: -1"},
      {34, "ARM7 Unk: -1698898192"},
      {35, "Rom Size: 400000"},
      {36, "Header Size: 16384"},
      {37, "Logo CRC16: 53078"},
      {38, "Header CRC16: 4660"},
      {39, "Real Header CRC16: 22136"},
      {40, "\r\n"},
      {41, "Banner Info"},
      {42, "-----------"},
      {43, "Version: 1"},
      {44, "Banner CRC16: 65244"},
      // Each byte of 32 and above as a character of its own: 0xB2 '0' 0xFC '0' 0xE0 '0'.
      {45, "Japanese Title: \u00B20\u00FC0\u00E00"},
      {46, "English Title: Snip GameSnipwell Team"},
      {47, "French Title: Jeu d\u00E9moSnipwell"},
      {48, "German Title: Spiel"},
      {49, "Italian Title: "},
      {50, "Spanish Title: JuegoSnip"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(lines[c.Number - 1], c.Expected) << "line " << c.Number;
}

// Each header text is cut at its first zero byte. A GameCode that starts with zero shows as empty,
// even though "XYZ" follows.
TEST(HeaderReportLines, HeaderTextsEndAtTheirFirstZeroByte) {
  HeaderInfo h = KnownHeader();
  h.GameTitle = std::string("AB\0CD\0\0\0\0\0\0\0", 12);
  h.GameCode = std::string("\0XYZ", 4);
  h.MakerCode = std::string("8\0", 2);
  const std::vector<std::string> lines = HeaderReportLines("x.nds", h, BannerInfo{});
  EXPECT_EQ(lines[3], "Game Tittle: AB");
  EXPECT_EQ(lines[4], "Game Code: ");
  EXPECT_EQ(lines[5], "Game Head Marker Code: 8");
}

TEST(HeaderReportLines, ATwelveCharacterTitleShowsWhole) {
  HeaderInfo h = KnownHeader();
  h.GameTitle = "ABCDEFGHIJKL";
  // With no zero byte, all 12 characters are shown.
  EXPECT_EQ(HeaderReportLines("x.nds", h, BannerInfo{})[3], "Game Tittle: ABCDEFGHIJKL");
}

// Each byte of 0x80 and above becomes the code point of the same value, encoded as UTF-8. The
// MakerCode bytes C3 A9 therefore yield four bytes, not "é". The German ü and ß are UTF-16 units
// below 0x100, so their low bytes survive and come out as Latin-1.
TEST(HeaderReportLines, BytesOf0x80AndAboveShowAsLatin1InUtf8) {
  HeaderInfo h = KnownHeader();
  h.GameTitle = Bytes({'C', 0xE9, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0});
  h.MakerCode = Bytes({0xC3, 0xA9}); // not taken as UTF-8: two Latin-1 characters
  BannerInfo b;
  b.GermanTitle = Utf16Field(u"Gr\u00FC\u00DFe");
  const std::vector<std::string> lines = HeaderReportLines("x.nds", h, b);
  EXPECT_EQ(lines[3], "Game Tittle: C\u00E9\u00FF\u0080");
  EXPECT_EQ(lines[5], "Game Head Marker Code: \u00C3\u00A9");
  EXPECT_EQ(lines[47], "German Title: Gr\u00FC\u00DFe");
}

// Every line is valid UTF-8 whatever bytes the fields hold.
bool IsValidUtf8(const std::string &text) {
  for (size_t i = 0; i < text.size();) {
    // Reads the lead byte and derives how many continuation bytes must follow. 9 marks a lead that
    // cannot start a sequence: a continuation byte, or 0xF8 and above.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = lead < 0x80             ? 0
                   : (lead & 0xE0) == 0xC0 ? 1
                   : (lead & 0xF0) == 0xE0 ? 2
                   : (lead & 0xF8) == 0xF0 ? 3
                                           : 9;
    // Rejects 0xC0 and 0xC1 leads and any sequence running past the end. For a multi-byte lead, i
    // + extra must stay below size: a lone C3 at i = 1 in a 2-byte text gives 2 >= 2 and fails.
    // The added 1 makes the test never fail for a single ASCII byte.
    if (extra == 9 || (extra == 1 && lead < 0xC2) || i + extra >= text.size() + (extra == 0 ? 1 : 0))
      return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    // Skips the lead and its checked continuation bytes.
    i += extra + 1;
  }
  return true;
}

TEST(HeaderReportLines, AreValidUtf8ForEveryByteValue) {
  // Bytes run from 255 down to 0. The title takes 255 to 244, the code 243 to 240 and the maker
  // 239 and 238. Each banner title gets all 256 values.
  std::string all(256, '\0');
  for (int value = 0; value < 256; ++value)
    all[value] = static_cast<char>(255 - value);
  HeaderInfo h = KnownHeader();
  h.GameTitle = all.substr(0, 12);
  h.GameCode = all.substr(12, 4);
  h.MakerCode = all.substr(16, 2);
  // Aggregate order: Version, BannerCrc16, then the six titles from Japanese to Spanish.
  BannerInfo b{0, 0, all, all, all, all, all, all};
  const std::vector<std::string> lines = HeaderReportLines("x.nds", h, b);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(IsValidUtf8(lines[i])) << "line " << i + 1;
  // The 224 bytes of 32 and above: 96 ASCII characters and 128 of two bytes each.
  EXPECT_EQ(lines[44].size(), std::string("Japanese Title: ").size() + 96 + 2 * 128);
}

// Default-constructed records still give the full 50 lines, with 0 for numbers and nothing after
// the labels of texts.
TEST(HeaderReportLines, AnEmptyRecordShowsZerosAndEmptyTexts) {
  const std::vector<std::string> lines = HeaderReportLines("empty.nds", HeaderInfo{}, BannerInfo{});
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[3], "Game Tittle: ");
  EXPECT_EQ(lines[6], "Unit Code: 0");
  EXPECT_EQ(lines[38], "Real Header CRC16: 0");
  EXPECT_EQ(lines[49], "Spanish Title: ");
}

// ---- BuildReport ----

NdsImageBuilder ImageWithBanner() {
  // The header texts, an IconTitleOffset of 0x200 at 0x068, 0xFFFFFFFF in ARM9 Unk at 0x070 and a
  // RomSize of 0xA40 = 2624 at 0x080. The banner then gets version 1, CRC 0xABCD = 43981, and
  // English and French titles at 0x340 and 0x440 past the banner start.
  NdsImageBuilder image;
  image.PutText(0x000, "SNIPTEST").PutText(0x00C, "ASNE").PutText(0x010, "01");
  image.Put32(0x068, 0x200).Put32(0x070, 0xFFFFFFFF).Put32(0x080, 0xA40);
  // Stored after the header fields are set, so the stored and computed CRCs agree. Tests that
  // change 0x068 later call it again for the same reason.
  image.StoreHeaderCrc();
  image.Put16(0x200, 1).Put16(0x202, 0xABCD);
  image.PutUtf16(0x200 + 0x340, u"Snip Game\nSnipwell Team");
  image.PutUtf16(0x200 + 0x440, u"Jeu d\u00E9mo");
  return image;
}

TEST(BuildReport, ReadsTheHeaderAndTheBannerOfTheFile) {
  test::TempFolder folder;
  const NdsImageBuilder image = ImageWithBanner();
  const std::string path = folder.Write("0001 - Snip Game.nds", image.Bytes());
  // The first line shows the file's name without its folder.
  const std::vector<std::string> lines = BuildReport(path);
  ASSERT_EQ(lines.size(), 50u);
  // The CRC covers the first 0x15E bytes of the image, and both CRC lines must show it.
  const std::string crc = std::to_string(test::ReferenceCrc16(image.Bytes().data(), 0x15E));
  EXPECT_EQ(lines[0], "0001 - Snip Game.nds");
  EXPECT_EQ(lines[3], "Game Tittle: SNIPTEST");
  EXPECT_EQ(lines[29], "Icon and Titles: 512");
  EXPECT_EQ(lines[32], "ARM9 Unk: -1");
  EXPECT_EQ(lines[34], "Rom Size: 2624");
  EXPECT_EQ(lines[37], "Header CRC16: " + crc);
  EXPECT_EQ(lines[38], "Real Header CRC16: " + crc);
  EXPECT_EQ(lines[42], "Version: 1");
  EXPECT_EQ(lines[43], "Banner CRC16: 43981");
  // Nothing is written at the Japanese title, so it comes out empty.
  EXPECT_EQ(lines[44], "Japanese Title: ");
  EXPECT_EQ(lines[45], "English Title: Snip GameSnipwell Team");
  EXPECT_EQ(lines[46], "French Title: Jeu d\u00E9mo");
}

// With offset 0 the banner is read from byte 0. Version is the first two title bytes 'S' 'N' read
// little-endian, 0x4E53. The CRC is 'I' 'P', 0x5049.
TEST(BuildReport, WithIconTitleOffsetZeroReadsTheBannerFromTheStart) {
  test::TempFolder folder;
  NdsImageBuilder image = ImageWithBanner();
  image.Put32(0x068, 0).StoreHeaderCrc();
  const std::vector<std::string> lines = BuildReport(folder.Write("nobanner.nds", image.Bytes()));
  EXPECT_EQ(lines[42], "Version: " + std::to_string('S' | 'N' << 8));
  EXPECT_EQ(lines[43], "Banner CRC16: " + std::to_string('I' | 'P' << 8));
}

// Only 0x20 bytes remain. The title, code and maker up to 0x11 are still there, but
// IconTitleOffset and the stored CRC lie past the end and read as 0, and the banner read from 0
// yields no English title.
TEST(BuildReport, AFileShorterThanTheHeaderIsReportedWithZeros) {
  test::TempFolder folder;
  std::vector<uint8_t> bytes = ImageWithBanner().Bytes();
  bytes.resize(0x20);
  const std::vector<std::string> lines = BuildReport(folder.Write("tiny.nds", bytes));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[3], "Game Tittle: SNIPTEST");
  EXPECT_EQ(lines[29], "Icon and Titles: 0");
  EXPECT_EQ(lines[37], "Header CRC16: 0");
  EXPECT_EQ(lines[45], "English Title: ");
}

TEST(BuildReport, ANegativeIconTitleOffsetGivesAnEmptyBanner) {
  test::TempFolder folder;
  NdsImageBuilder image = ImageWithBanner();
  // 0xFFFFFF00 in the signed field reads as -256. The banner read at that offset yields zeros and
  // empty titles, without an exception.
  image.Put32(0x068, 0xFFFFFF00).StoreHeaderCrc();
  const std::vector<std::string> lines = BuildReport(folder.Write("far.nds", image.Bytes()));
  EXPECT_EQ(lines[29], "Icon and Titles: -256");
  EXPECT_EQ(lines[42], "Version: 0");
  EXPECT_EQ(lines[45], "English Title: ");
}

TEST(BuildReport, AMissingFileThrowsFileError) {
  test::TempFolder folder;
  EXPECT_THROW(BuildReport(folder.Path() + "/absent.nds"), FileError);
}

// Opening the file for read-write after BuildReport must not throw, so BuildReport has closed its
// handle.
TEST(BuildReport, ReleasesTheFileWhenDone) {
  test::TempFolder folder;
  const std::string path = folder.Write("twice.nds", ImageWithBanner().Bytes());
  BuildReport(path);
  // The report holds the file exclusively while it reads; afterwards it can be opened again.
  EXPECT_NO_THROW(FileStream::Open(path, FileMode::ReadWrite));
}

} // namespace
} // namespace snipwell
