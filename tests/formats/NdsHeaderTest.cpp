// The DS header and banner readers, the header CRC-16 and the title filter.
#include "formats/NdsHeader.h"
#include "formats/NdsImageBuilder.h"
#include "io/Stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace snipwell {
namespace {

using test::NdsImageBuilder;
using test::Utf16Field;

// Copies the bytes into a new MemoryStream. An empty vector skips Write, so data() of an empty
// vector is never passed.
MemoryStream StreamOf(const std::vector<uint8_t> &bytes) {
  MemoryStream stream;
  if (!bytes.empty())
    stream.Write(bytes.data(), bytes.size());
  return stream;
}

std::string Bytes(std::initializer_list<unsigned> codes) {
  std::string text;
  for (const unsigned code : codes)
    text += static_cast<char>(code);
  return text;
}

// ---- Crc16 ----

TEST(Crc16, MatchesTheModbusCheckValue) {
  const char *check = "123456789";
  // "123456789" is the standard check string, and 0x4B37 is the CRC-16/MODBUS check value: initial
  // value 0xFFFF, reflected polynomial 0xA001, no final XOR.
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t *>(check), 9), 0x4B37);
}

TEST(Crc16, OfNoBytesIsTheInitialValue) {
  const uint8_t none[1] = {0xAB};
  // A zero count returns the initial 0xFFFF unchanged. A null pointer with a zero count must be
  // accepted, so nothing is read.
  EXPECT_EQ(Crc16(none, 0), 0xFFFF);
  EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
}

TEST(Crc16, CoversOnlyTheFirstCountBytes) {
  const uint8_t bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xEE, 0x55};
  // The two trailing bytes past count must not affect the result.
  EXPECT_EQ(Crc16(bytes, 9), 0x4B37);
}

TEST(Crc16, AgreesWithABitwiseReferenceOnEveryByteValue) {
  std::vector<uint8_t> bytes;
  // Each round writes value * (2r + 1) + r mod 256. An odd multiplier is a bijection on bytes, so
  // each round of 256 holds every byte value in a different order. Counts 1, 2, 255, 256 and 768
  // cover both short inputs and the full buffer.
  for (int round = 0; round < 3; ++round)
    for (int value = 0; value < 256; ++value)
      bytes.push_back(static_cast<uint8_t>(value * (2 * round + 1) + round));
  for (size_t count : {size_t{1}, size_t{2}, size_t{255}, size_t{256}, bytes.size()})
    EXPECT_EQ(Crc16(bytes.data(), count), test::ReferenceCrc16(bytes.data(), count)) << "count " << count;
}

// ---- ReadHeaderInfo ----

// Every numeric field with a value of its own, so a wrong offset or width shows.
struct NumericField {
  const char *Name;
  // Pointer to the HeaderInfo member the reader fills, dereferenced with .* in the checks.
  int32_t HeaderInfo::*Member;
  size_t Offset;
  int Width; // bytes
  // The raw value written with Width bytes through Put8, Put16 or Put32. Expected is what the
  // signed member must hold afterwards.
  uint32_t Stored;
  int32_t Expected;
};

const NumericField Fields[] = {
    {"UnitCode", &HeaderInfo::UnitCode, 0x012, 1, 0x02, 2},
    {"DeviceCode", &HeaderInfo::DeviceCode, 0x013, 1, 0x83, 0x83},
    {"CardSize", &HeaderInfo::CardSize, 0x014, 1, 0xFF, 255},
    {"RomVersion", &HeaderInfo::RomVersion, 0x01E, 1, 0x05, 5},
    {"AutoStart", &HeaderInfo::AutoStart, 0x01F, 1, 0x04, 4},
    {"Arm9Source", &HeaderInfo::Arm9Source, 0x020, 4, 0x00004000, 0x4000},
    {"Arm9Exec", &HeaderInfo::Arm9Exec, 0x024, 4, 0x02000800, 0x02000800},
    {"Arm9Copy", &HeaderInfo::Arm9Copy, 0x028, 4, 0x02000000, 0x02000000},
    {"Arm9Size", &HeaderInfo::Arm9Size, 0x02C, 4, 0x0001A2B4, 0x0001A2B4},
    {"Arm7Source", &HeaderInfo::Arm7Source, 0x030, 4, 0x00030000, 0x00030000},
    {"Arm7Exec", &HeaderInfo::Arm7Exec, 0x034, 4, 0x037F8000, 0x037F8000},
    {"Arm7Copy", &HeaderInfo::Arm7Copy, 0x038, 4, 0x037F8004, 0x037F8004},
    {"Arm7Size", &HeaderInfo::Arm7Size, 0x03C, 4, 0x00012345, 0x00012345},
    {"FilenameOffset", &HeaderInfo::FilenameOffset, 0x040, 4, 0x01020304, 0x01020304},
    {"FilenameSize", &HeaderInfo::FilenameSize, 0x044, 4, 0x00000009, 9},
    {"FatOffset", &HeaderInfo::FatOffset, 0x048, 4, 0x00050000, 0x00050000},
    {"FatSize", &HeaderInfo::FatSize, 0x04C, 4, 0x00000010, 16},
    {"Arm9OverlaySource", &HeaderInfo::Arm9OverlaySource, 0x050, 4, 0x11223344, 0x11223344},
    {"Arm9OverlaySize", &HeaderInfo::Arm9OverlaySize, 0x054, 4, 0x00000020, 32},
    {"Arm7OverlaySource", &HeaderInfo::Arm7OverlaySource, 0x058, 4, 0x55667788, 0x55667788},
    {"Arm7OverlaySize", &HeaderInfo::Arm7OverlaySize, 0x05C, 4, 0x00000040, 64},
    {"ControlFlagsRead", &HeaderInfo::ControlFlagsRead, 0x060, 4, 0x00586000, 0x00586000},
    // 0x80000000 and above read as negative numbers.
    {"ControlFlagsInit", &HeaderInfo::ControlFlagsInit, 0x064, 4, 0x80000000, INT32_MIN},
    {"IconTitleOffset", &HeaderInfo::IconTitleOffset, 0x068, 4, 0x00000200, 0x200},
    // A 16-bit 0xFFFF is zero-extended.
    {"SecureCrc16", &HeaderInfo::SecureCrc16, 0x06C, 2, 0xFFFF, 65535},
    {"RomTimeout", &HeaderInfo::RomTimeout, 0x06E, 2, 0x0D7E, 0x0D7E},
    // A 32-bit 0xFFFFFFFF reads as -1.
    {"Arm9Unk", &HeaderInfo::Arm9Unk, 0x070, 4, 0xFFFFFFFF, -1},
    {"Arm7Unk", &HeaderInfo::Arm7Unk, 0x074, 4, 0x9ABCDEF0, static_cast<int32_t>(0x9ABCDEF0 - 0x100000000LL)},
    {"RomSize", &HeaderInfo::RomSize, 0x080, 4, 0x00061A80, 400000},
    {"HeaderSize", &HeaderInfo::HeaderSize, 0x084, 4, 0x00004000, 0x4000},
    {"LogoCrc16", &HeaderInfo::LogoCrc16, 0x15C, 2, 0xCF56, 0xCF56},
};

// Writes the texts and every field of the table, then fills the gaps the reader skips with marker
// bytes. It stores the header CRC last, so the CRC covers the gap fillings too.
NdsImageBuilder KnownHeader() {
  NdsImageBuilder image;
  image.PutText(0x000, "SNIPTEST").PutText(0x00C, "ASNE").PutText(0x010, "01");
  for (const NumericField &f : Fields) {
    if (f.Width == 1)
      image.Put8(f.Offset, static_cast<uint8_t>(f.Stored));
    else if (f.Width == 2)
      image.Put16(f.Offset, static_cast<uint16_t>(f.Stored));
    else
      image.Put32(f.Offset, f.Stored);
  }
  // Bytes the reader skips, filled so that a field reading into them would show.
  for (size_t offset = 0x015; offset < 0x01E; ++offset)
    image.Put8(offset, 0xA5);
  for (size_t offset = 0x078; offset < 0x080; ++offset)
    image.Put8(offset, 0x5A);
  // 0x088 up to LogoCrc16 at 0x15C is filled with the low byte of each offset.
  for (size_t offset = 0x088; offset < 0x15C; ++offset)
    image.Put8(offset, static_cast<uint8_t>(offset));
  return image.StoreHeaderCrc();
}

TEST(ReadHeaderInfo, DecodesEveryNumericFieldAtItsOffset) {
  MemoryStream stream = StreamOf(KnownHeader().Bytes());
  const HeaderInfo header = ReadHeaderInfo(stream);
  for (const NumericField &f : Fields)
    EXPECT_EQ(header.*(f.Member), f.Expected) << f.Name;
}

TEST(ReadHeaderInfo, KeepsTextsAtFullWidthWithTheirZeroBytes) {
  MemoryStream stream = StreamOf(KnownHeader().Bytes());
  const HeaderInfo header = ReadHeaderInfo(stream);
  // The title keeps all 12 bytes, trailing zeros included. Cutting at the first zero byte is left
  // to the report.
  EXPECT_EQ(header.GameTitle, std::string("SNIPTEST\0\0\0\0", 12));
  EXPECT_EQ(header.GameTitle.size(), 12u);
  EXPECT_EQ(header.GameCode, "ASNE");
  EXPECT_EQ(header.MakerCode, "01");
}

// Zero, newline and high bytes are kept as stored. MakerCode is never written, so it reads as two
// zero bytes.
TEST(ReadHeaderInfo, TakesTextBytesAsTheyAre) {
  NdsImageBuilder image;
  image.PutText(0x000, Bytes({'A', 0x00, 0xE9, 0x0A, 0xFF, 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  image.PutText(0x00C, Bytes({0x80, 0x01, 'x', 0x00}));
  MemoryStream stream = StreamOf(image.Bytes());
  const HeaderInfo header = ReadHeaderInfo(stream);
  EXPECT_EQ(header.GameTitle, Bytes({'A', 0x00, 0xE9, 0x0A, 0xFF, 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  EXPECT_EQ(header.GameCode, Bytes({0x80, 0x01, 'x', 0x00}));
  EXPECT_EQ(header.MakerCode, std::string(2, '\0'));
}

TEST(ReadHeaderInfo, AStoredCrcOfAWellFormedHeaderEqualsTheComputedOne) {
  NdsImageBuilder image = KnownHeader();
  MemoryStream stream = StreamOf(image.Bytes());
  const HeaderInfo header = ReadHeaderInfo(stream);
  // A header whose CRC was stored by StoreHeaderCrc must give equal stored and computed values.
  EXPECT_EQ(header.HeaderCrc16, test::ReferenceCrc16(image.Bytes().data(), 0x15E));
  EXPECT_EQ(header.RealHeaderCrc16, header.HeaderCrc16);
}

TEST(ReadHeaderInfo, ChangingACoveredByteChangesOnlyTheRealCrc) {
  const HeaderInfo original = [] {
    MemoryStream stream = StreamOf(KnownHeader().Bytes());
    return ReadHeaderInfo(stream);
  }();
  // The offsets cover the first byte, a skipped gap byte, a numeric field, a filler byte and
  // 0x15D, the last byte under the CRC. Flipping the low bit of any of them must change only the
  // computed CRC.
  for (const size_t offset : {size_t{0x000}, size_t{0x015}, size_t{0x080}, size_t{0x0C0}, size_t{0x15D}}) {
    NdsImageBuilder image = KnownHeader();
    image.Bytes()[offset] ^= 0x01;
    MemoryStream stream = StreamOf(image.Bytes());
    const HeaderInfo changed = ReadHeaderInfo(stream);
    EXPECT_EQ(changed.HeaderCrc16, original.HeaderCrc16) << "offset " << offset;
    EXPECT_NE(changed.RealHeaderCrc16, original.RealHeaderCrc16) << "offset " << offset;
  }
}

TEST(ReadHeaderInfo, TheStoredCrcAndWhatFollowsAreNotCovered) {
  NdsImageBuilder image = KnownHeader();
  const int32_t expected = test::ReferenceCrc16(image.Bytes().data(), 0x15E);
  // 0x15E is the stored CRC and 0x160 lies past the covered range, so neither changes the computed
  // value.
  image.Put16(0x15E, 0x1234).Put32(0x160, 0xDEADBEEF);
  MemoryStream stream = StreamOf(image.Bytes());
  const HeaderInfo header = ReadHeaderInfo(stream);
  EXPECT_EQ(header.HeaderCrc16, 0x1234);
  EXPECT_EQ(header.RealHeaderCrc16, expected);
}

TEST(ReadHeaderInfo, ReadsFromTheStartWhereverTheStreamStands) {
  NdsImageBuilder image = KnownHeader();
  image.Put32(0x400, 0); // a longer image
  MemoryStream stream = StreamOf(image.Bytes());
  // Seeking to 0x300 first checks that the reader seeks back to 0 itself.
  stream.Seek(0x300);
  EXPECT_EQ(ReadHeaderInfo(stream).RomSize, 400000);
}

TEST(ReadHeaderInfo, BytesPastTheEndOfAShortStreamReadAsZero) {
  std::vector<uint8_t> bytes = KnownHeader().Bytes();
  // RomSize 0x00061A80 is stored little-endian as 80 1A 06 00. Keeping only 80 1A gives 0x1A80 =
  // 6784.
  bytes.resize(0x082); // ends inside RomSize
  MemoryStream stream = StreamOf(bytes);
  const HeaderInfo header = ReadHeaderInfo(stream);
  EXPECT_EQ(header.GameCode, "ASNE");
  EXPECT_EQ(header.Arm7Unk, static_cast<int32_t>(0x9ABCDEF0 - 0x100000000LL));
  EXPECT_EQ(header.RomSize, 0x1A80); // the two bytes present, the two missing as zero
  EXPECT_EQ(header.HeaderSize, 0);
  EXPECT_EQ(header.LogoCrc16, 0);
  EXPECT_EQ(header.HeaderCrc16, 0);
  std::vector<uint8_t> padded = bytes;
  // The computed CRC treats the missing bytes up to 0x15E as zeros.
  padded.resize(0x15E, 0);
  EXPECT_EQ(header.RealHeaderCrc16, test::ReferenceCrc16(padded.data(), padded.size()));
}

// Every text comes back at full width as zero bytes and every number as 0. The computed CRC is
// that of 0x15E zero bytes.
TEST(ReadHeaderInfo, AnEmptyStreamGivesZerosAndTheCrcOfZeros) {
  MemoryStream stream;
  const HeaderInfo header = ReadHeaderInfo(stream);
  EXPECT_EQ(header.GameTitle, std::string(12, '\0'));
  EXPECT_EQ(header.GameCode, std::string(4, '\0'));
  EXPECT_EQ(header.MakerCode, std::string(2, '\0'));
  for (const NumericField &f : Fields)
    EXPECT_EQ(header.*(f.Member), 0) << f.Name;
  const std::vector<uint8_t> zeros(0x15E, 0);
  EXPECT_EQ(header.RealHeaderCrc16, test::ReferenceCrc16(zeros.data(), zeros.size()));
}

TEST(ReadHeaderInfo, AFileShorterThanTheHeaderReadsWithZeroFill) {
  test::TempFolder folder;
  std::vector<uint8_t> bytes = KnownHeader().Bytes();
  // A file of 0x100 bytes still holds HeaderSize at 0x084, but LogoCrc16 at 0x15C and the stored
  // CRC lie past its end.
  bytes.resize(0x100);
  auto file = FileStream::Open(folder.Write("short.nds", bytes), FileMode::Read);
  const HeaderInfo header = ReadHeaderInfo(*file);
  EXPECT_EQ(header.GameTitle, std::string("SNIPTEST\0\0\0\0", 12));
  EXPECT_EQ(header.HeaderSize, 0x4000);
  EXPECT_EQ(header.LogoCrc16, 0);
  EXPECT_EQ(header.HeaderCrc16, 0);
  bytes.resize(0x15E, 0);
  EXPECT_EQ(header.RealHeaderCrc16, test::ReferenceCrc16(bytes.data(), bytes.size()));
}

// ---- ReadBannerInfo ----

constexpr size_t BannerAt = 0x200;

// Banner layout from its start: version at 0, CRC at 2, a 0x41-filled icon area up to 0x240, then
// six 256-byte titles at 0x100 steps from 0x240. 0x42 bytes at 0x840 catch any read past the
// block.
NdsImageBuilder ImageWithBanner() {
  NdsImageBuilder image = KnownHeader();
  image.Put16(BannerAt + 0x000, 0x0001).Put16(BannerAt + 0x002, 0xFEDC);
  for (size_t offset = BannerAt + 0x004; offset < BannerAt + 0x240; ++offset)
    image.Put8(offset, 0x41); // icon area, not read
  image.PutUtf16(BannerAt + 0x240, u"J title");
  image.PutUtf16(BannerAt + 0x340, u"E title");
  image.PutUtf16(BannerAt + 0x440, u"F title");
  image.PutUtf16(BannerAt + 0x540, u"G title");
  image.PutUtf16(BannerAt + 0x640, u"I title");
  image.PutUtf16(BannerAt + 0x740, u"S title");
  image.Put32(BannerAt + 0x840, 0x42424242); // past the block
  return image;
}

TEST(NdsHeaderBanner, DecodesVersionCrcAndTheSixTitlesUndecoded) {
  MemoryStream stream = StreamOf(ImageWithBanner().Bytes());
  const BannerInfo banner = ReadBannerInfo(stream, BannerAt);
  EXPECT_EQ(banner.Version, 1);
  EXPECT_EQ(banner.BannerCrc16, 0xFEDC);
  EXPECT_EQ(banner.JapaneseTitle, Utf16Field(u"J title"));
  EXPECT_EQ(banner.EnglishTitle, Utf16Field(u"E title"));
  EXPECT_EQ(banner.FrenchTitle, Utf16Field(u"F title"));
  EXPECT_EQ(banner.GermanTitle, Utf16Field(u"G title"));
  EXPECT_EQ(banner.ItalianTitle, Utf16Field(u"I title"));
  EXPECT_EQ(banner.SpanishTitle, Utf16Field(u"S title"));
  // Titles stay raw UTF-16 bytes, 256 per field, with no decoding.
  EXPECT_EQ(banner.SpanishTitle.size(), 256u);
}

TEST(NdsHeaderBanner, AtOffsetZeroReadsFromTheStartOfTheImage) {
  NdsImageBuilder image = ImageWithBanner();
  MemoryStream stream = StreamOf(image.Bytes());
  const BannerInfo banner = ReadBannerInfo(stream, 0);
  // Read from offset 0, every banner field takes the image bytes at its relative offset, including
  // the header text.
  EXPECT_EQ(banner.Version, 'S' | 'N' << 8);
  EXPECT_EQ(banner.BannerCrc16, 'I' | 'P' << 8);
  const auto &b = image.Bytes();
  EXPECT_EQ(banner.JapaneseTitle, std::string(reinterpret_cast<const char *>(b.data()) + 0x240, 256));
  EXPECT_EQ(banner.SpanishTitle, std::string(reinterpret_cast<const char *>(b.data()) + 0x740, 256));
}

TEST(NdsHeaderBanner, BytesPastTheEndReadAsZero) {
  std::vector<uint8_t> bytes = ImageWithBanner().Bytes();
  // The file ends 4 bytes into the English title, so two code units "E " remain and every later
  // title reads as zeros.
  bytes.resize(BannerAt + 0x340 + 4); // ends after two code units of the English title
  MemoryStream stream = StreamOf(bytes);
  const BannerInfo banner = ReadBannerInfo(stream, BannerAt);
  EXPECT_EQ(banner.Version, 1);
  EXPECT_EQ(banner.JapaneseTitle, Utf16Field(u"J title"));
  EXPECT_EQ(banner.EnglishTitle, Utf16Field(u"E "));
  EXPECT_EQ(banner.FrenchTitle, std::string(256, '\0'));
  EXPECT_EQ(banner.SpanishTitle, std::string(256, '\0'));
}

TEST(NdsHeaderBanner, AnOffsetPastTheEndOrNegativeGivesZerosWithoutFailing) {
  const std::vector<uint8_t> bytes = ImageWithBanner().Bytes();
  // A negative value is an IconTitleOffset of 0x80000000 or more as read into a signed field.
  for (const int64_t offset : {int64_t{0x10000}, int64_t{-1}, int64_t{INT32_MIN}, int64_t{INT32_MAX}}) {
    MemoryStream stream = StreamOf(bytes);
    BannerInfo banner;
    ASSERT_NO_THROW(banner = ReadBannerInfo(stream, offset)) << "offset " << offset;
    EXPECT_EQ(banner.Version, 0) << "offset " << offset;
    EXPECT_EQ(banner.BannerCrc16, 0) << "offset " << offset;
    EXPECT_EQ(banner.JapaneseTitle, std::string(256, '\0')) << "offset " << offset;
    EXPECT_EQ(banner.SpanishTitle, std::string(256, '\0')) << "offset " << offset;
  }
}

TEST(NdsHeaderBanner, ANegativeOffsetOnAFileGivesZerosWithoutFailing) {
  test::TempFolder folder;
  auto file = FileStream::Open(folder.Write("banner.nds", ImageWithBanner().Bytes()), FileMode::Read);
  BannerInfo banner;
  // The same holds on a FileStream, where a seek to a negative position is possible.
  ASSERT_NO_THROW(banner = ReadBannerInfo(*file, int32_t{-4}));
  EXPECT_EQ(banner.Version, 0);
  EXPECT_EQ(banner.EnglishTitle, std::string(256, '\0'));
}

// ---- StripControlChars ----

TEST(StripControlChars, RemovesCodesBelow32AndKeepsTheRestInOrder) {
  // Removes every byte below 32 and keeps all others byte for byte, with no decoding. UTF-16 text
  // therefore loses only its zero high bytes and its control characters.
  const struct {
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {Bytes({0x00, 'a', 0x1F, 'b', 0x20, 'c', 0x0D, 0x0A}), "ab c"},
      {Bytes({0x7F, 0x80, 0xE9, 0xFF, 0x01}), Bytes({0x7F, 0x80, 0xE9, 0xFF})},
      // A Japanese code unit (U+30B2 as 0xB2 0x30) gives two characters.
      {Bytes({0xB2, 0x30, 0xFC, 0x30}), Bytes({0xB2, 0x30, 0xFC, 0x30})},
      // A Latin-1 character (U+00E9) gives its low byte.
      {Bytes({'P', 0x00, 0xE9, 0x00}), Bytes({'P', 0xE9})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(StripControlChars(c.Text), c.Expected) << "text of " << c.Text.size() << " bytes";
}

TEST(StripControlChars, JoinsTheLinesOfAUtf16TitleWithoutSeparator) {
  // The newline is removed with the zero high bytes, so the two lines join directly.
  EXPECT_EQ(StripControlChars(Utf16Field(u"Snip Game\nSnipwell Team")), "Snip GameSnipwell Team");
}

TEST(StripControlChars, OfOnlyZeroBytesIsEmpty) {
  // Every byte is below 32, so nothing remains.
  EXPECT_EQ(StripControlChars(std::string(256, '\0')), "");
}

} // namespace
} // namespace snipwell
