// Looking images up in a DAT: as they are and once padded back, with the size and CRC32 first
// and the SHA-1 (or MD5) deciding; nothing hashed or written for the padding.
#include "verify/DatCatalog.h"
#include "archives/ArchiveFixtures.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using test::Bytes;

// Grows a copy of data to size, filling the new bytes with fill; every call below passes a size at
// least as large as the data.
Bytes Padded(Bytes data, size_t size, uint8_t fill) {
  data.resize(size, fill);
  return data;
}

// Writes xml as set.dat in dir and loads it; a second call with the same dir overwrites that file,
// as the test at 420 does.
std::unique_ptr<DatCatalog> Catalog(const test::TempDir &dir, const std::string &xml) {
  return DatCatalog::Load(dir.Write("set.dat", test::AsBytes(xml)));
}

// Offers the image as a memory stream whose whole size is the image length; the last argument of
// Find is always passed empty here.
std::optional<ReferenceMatch> Find(const DatCatalog &catalog, const Bytes &image, std::vector<uint8_t> fills) {
  MemoryStream stream;
  stream.Write(image.data(), image.size());
  return catalog.Find(stream, stream.Size(), fills, {});
}

// Each CatalogFind case looks up these same 70000 bytes; only the DAT and the offered fills
// change.
const Bytes Data = test::Pattern(70000, 5);

// Size is the matched entry's size; PadLength is Size minus the 70000 image bytes, and PadByte is
// checked only when PadLength is above zero.
struct FindCase {
  const char *Name;
  std::vector<test::DatRom> Roms;
  std::vector<uint8_t> Fills; // offered to Find
  // Expected: the entry's name, its size and the padding; empty name: no match.
  std::string Entry;
  int64_t Size = 0;
  int64_t PadLength = 0;
  uint8_t PadByte = 0;
};

class CatalogFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(CatalogFind, FindsTheEntryTheImageIsOrNone) {
  const FindCase &c = GetParam();
  test::TempDir dir;
  const auto catalog = Catalog(dir, test::DatXml(c.Roms));
  const auto match = Find(*catalog, Data, c.Fills);
  // The streamed entry name is evaluated only when the expectation fails, that is only when a
  // match was found, so it never reads an empty optional.
  if (c.Entry.empty()) {
    EXPECT_FALSE(match.has_value()) << match->EntryName;
    return;
  }
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->EntryName, c.Entry);
  EXPECT_EQ(match->Size, c.Size);
  EXPECT_EQ(match->PadLength, c.PadLength);
  if (c.PadLength > 0) {
    EXPECT_EQ(match->PadByte, c.PadByte);
  }
}

// Entries of many sizes around the one that matches, so the padded CRC walks through them.
std::vector<test::DatRom> Among(test::DatRom rom) {
  // Seven unrelated entries from 100 bytes to 1 MiB, one of them 70000 bytes like Data, so a match
  // can never come from the size alone.
  std::vector<test::DatRom> roms;
  for (size_t size :
       {size_t{100}, size_t{70000}, size_t{70001}, size_t{98304}, size_t{131071}, size_t{262144}, size_t{1} << 20})
    roms.push_back({"other " + std::to_string(size) + ".nds", test::Pattern(size, 99)});
  roms.push_back(std::move(rom));
  return roms;
}

const std::vector<uint8_t> BothFills{0xFF, 0x00};

// Worked numbers: padding 70000 bytes to 131072 adds 61072, and to 70013 adds 13.
// OnlyTheFillsOffered fails because the entry was padded with 0x00 and only 0xFF is offered;
// NotWithPaddingInTheMiddle needs two fills in turn, which no single fill reproduces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogFind,
    ::testing::Values(
        FindCase{"AsItIs", Among({"same.nds", Data}), BothFills, "same.nds", 70000, 0},
        FindCase{"AsItIsWithNoFillOffered", Among({"same.nds", Data}), {}, "same.nds", 70000, 0},
        FindCase{"RestoredWithFF", Among({"ff.nds", Padded(Data, 131072, 0xFF)}), BothFills, "ff.nds", 131072, 61072,
                 0xFF},
        FindCase{"RestoredWith00", Among({"zero.nds", Padded(Data, 131072, 0x00)}), BothFills, "zero.nds", 131072,
                 61072, 0x00},
        FindCase{"RestoredToASizeThatIsNoPowerOfTwo", Among({"odd.gba", Padded(Data, 70013, 0x00)}), BothFills,
                 "odd.gba", 70013, 13, 0x00},
        FindCase{"RestoredToTheLargestSize", Among({"big.nds", Padded(Data, 4u << 20, 0xFF)}), BothFills, "big.nds",
                 4 << 20, (4 << 20) - 70000, 0xFF},
        FindCase{"OnlyTheFillsOffered", Among({"zero.nds", Padded(Data, 131072, 0x00)}), {0xFF}, ""},
        FindCase{
            "NotWithPaddingInTheMiddle", {{"x.nds", Padded(Padded(Data, 80000, 0xFF), 131072, 0x00)}}, BothFills, ""},
        FindCase{"ByMd5WhereThereIsNoSha1",
                 {{"md5.nds", Padded(Data, 131072, 0xFF), false, true}},
                 BothFills,
                 "md5.nds",
                 131072,
                 61072,
                 0xFF},
        FindCase{
            "BySizeAndCrcAloneWhereThereIsNoDigest", {{"crc.nds", Data, false, false}}, BothFills, "crc.nds", 70000, 0},
        FindCase{"NoneWhenTheDataDiffers", Among({"close.nds", Padded(test::Pattern(70000, 6), 131072, 0xFF)}),
                 BothFills, ""}),
    [](const ::testing::TestParamInfo<FindCase> &info) { return std::string(info.param.Name); });

// Both entries share the padded image's size, CRC32 and MD5; the first entry's SHA-1 is of the
// unpadded Data, so only the second entry's SHA-1 agrees.
TEST(CatalogFind, TheSha1DecidesBetweenEntriesOfTheSameSizeAndCrc) {
  // Two entries agree with the image in size and CRC32; only the second has its SHA-1 (the
  // first's is of other data), and an entry's MD5 is not asked for where it has a SHA-1.
  const Bytes image = Padded(Data, 131072, 0xFF);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", test::PlainCrc32(image));
  // The string begins with the closing quote of the name attribute, because each entry's name is
  // concatenated directly in front of it.
  const std::string rom = "\" size=\"131072\" crc=\"" + std::string(crc) + "\" md5=\"" + test::Md5Hex(image) + "\"";
  const std::string xml = "<datafile>\n<game name=\"a\"><rom name=\"wrong.nds" + rom + " sha1=\"" +
                          test::Sha1Hex(Data) + "\"/></game>\n<game name=\"b\"><rom name=\"right.nds" + rom +
                          " sha1=\"" + test::Sha1Hex(image) + "\"/></game>\n</datafile>\n";
  test::TempDir dir;
  const auto catalog = Catalog(dir, xml);
  const auto match = Find(*catalog, Data, BothFills);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->EntryName, "right.nds");

  // Keeps only the first game by cutting the text before game "b" and closing the root element
  // again; it is written over the same set.dat.
  const auto onlyWrong = Catalog(dir, xml.substr(0, xml.find("<game name=\"b\"")) + "</datafile>\n");
  EXPECT_FALSE(Find(*onlyWrong, Data, BothFills).has_value()) << "the MD5 agrees, the SHA-1 does not";
}

// A stream over bytes in memory that counts what is read from it.
class CountingStream final : public Stream {
public:
  // Size, Position and Seek are forwarded to the inner stream; only Read adds to BytesRead, and
  // any attempt to write throws FileError.
  explicit CountingStream(const Bytes &bytes) { inner_.Write(bytes.data(), bytes.size()); }
  int64_t Size() const override { return inner_.Size(); }
  int64_t Position() const override { return inner_.Position(); }
  void Seek(int64_t position) override { inner_.Seek(position); }
  size_t Read(void *destination, size_t count) override {
    const size_t got = inner_.Read(destination, count);
    BytesRead += static_cast<int64_t>(got);
    return got;
  }
  void Write(const void *, size_t) override { throw FileError("read only"); }
  void SetSize(int64_t) override { throw FileError("read only"); }
  int64_t BytesRead = 0;

private:
  MemoryStream inner_;
};

TEST(CatalogFind, TheDataIsReadOnceForTheCrcAndOnceMoreOnlyForACandidate) {
  test::TempDir dir;
  const auto catalog = Catalog(dir, test::DatXml(Among({"ff.nds", Padded(Data, 131072, 0xFF)})));
  const int64_t length = static_cast<int64_t>(Data.size());
  {
    CountingStream image(Data);
    ASSERT_TRUE(catalog->Find(image, length, BothFills, {}).has_value());
    // The image is 70000 bytes and the entry 131072: twice the image length means the padding
    // bytes are never read, only the image itself, once per pass.
    EXPECT_EQ(image.BytesRead, 2 * length) << "the CRC pass, then the SHA-1 of the one candidate";
  }
  {
    Bytes other = Data;
    // Flipping one bit changes the CRC, so no entry agrees in size and CRC and the second pass is
    // never started.
    other[12345] ^= 1;
    CountingStream image(other);
    EXPECT_FALSE(catalog->Find(image, length, BothFills, {}).has_value());
    EXPECT_EQ(image.BytesRead, length) << "no entry agrees in size and CRC: no SHA-1";
  }
}

TEST(CatalogFind, AShortReadOfTheImageIsAFileError) {
  test::TempDir dir;
  const auto catalog = Catalog(dir, test::DatXml({{"same.nds", Data}}));
  MemoryStream stream;
  // Only 1000 bytes are written, but Find is told the image has 70000; running out of data must
  // raise a FileError.
  stream.Write(Data.data(), 1000);
  EXPECT_THROW(catalog->Find(stream, static_cast<int64_t>(Data.size()), BothFills, {}), FileError);
}

} // namespace
} // namespace snipwell
