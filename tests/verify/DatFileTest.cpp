// Reading Logiqx DAT files: the entries and their checksums, what is passed over, and every
// kind of damaged or hostile file refused with its reason.
#include "verify/DatFile.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace snipwell {
namespace {

using test::Bytes;

// Writes the text as set.dat inside dir and returns its path for ReadDat.
std::string Write(const test::TempDir &dir, const std::string &text) {
  return dir.Write("set.dat", test::AsBytes(text));
}

TEST(DatFile, ReadsEveryRomWithItsChecksumsAndPassesOverTheRest) {
  test::TempDir dir;
  // Expects entries from the two roms of the first game and the one rom of the machine element, in
  // document order; the nodump rom, the rom without a size and the rom outside any game are not
  // entries, and Unusable is expected to be 2.
  const std::string path = Write(dir, R"xml(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
  <header><name>Set</name><description>Set &amp; more</description></header>
  <game name="Tom &amp; Jerry (Europe)">
    <description>Tom &amp; Jerry</description>
    <rom name="Tom &amp; Jerry (Europe).nds" size="67108864" crc="1A2b3C4d" md5="00112233445566778899AABBCCDDEEFF" sha1="000102030405060708090a0b0c0d0e0f10111213"/>
    <rom name="second.bin" size="16" crc="ffffffff"/>
  </game>
  <machine name="Caf&#233;">
    <rom name="caf&#xE9;.gba" size="4194304" crc="00000001" sha1="FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"/>
  </machine>
  <game name="Never dumped"><rom name="lost.nds" size="1024" status="nodump"/></game>
  <game name="No size"><rom name="nosize.nds" crc="12345678"/></game>
  <rom name="outside a game.nds" size="1" crc="00000002"/>
</datafile>
)xml");
  const DatFile dat = ReadDat(path);
  ASSERT_EQ(dat.Entries.size(), 3u);
  EXPECT_EQ(dat.Unusable, 2u);

  const DatEntry &first = dat.Entries[0];
  EXPECT_EQ(first.Game, "Tom & Jerry (Europe)");
  EXPECT_EQ(first.Name, "Tom & Jerry (Europe).nds");
  EXPECT_EQ(first.Size, 67108864u);
  // The crc attribute mixes upper and lower case hex digits and must still parse to the same
  // number.
  EXPECT_EQ(first.Crc, 0x1A2B3C4Du);
  ASSERT_TRUE(first.Md5.has_value());
  // Digests are compared through lowercase hex, so the uppercase MD5 in the file must be read as
  // the same bytes.
  EXPECT_EQ(test::Hex(first.Md5->data(), 16), "00112233445566778899aabbccddeeff");
  ASSERT_TRUE(first.Sha1.has_value());
  EXPECT_EQ(test::Hex(first.Sha1->data(), 20), "000102030405060708090a0b0c0d0e0f10111213");

  EXPECT_EQ(dat.Entries[1].Name, "second.bin");
  EXPECT_EQ(dat.Entries[1].Crc, 0xFFFFFFFFu);
  EXPECT_FALSE(dat.Entries[1].Sha1.has_value());
  EXPECT_FALSE(dat.Entries[1].Md5.has_value());

  // The numeric references &#233; and &#xE9; must both come back as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(dat.Entries[2].Game, "Caf\xC3\xA9");
  EXPECT_EQ(dat.Entries[2].Name, "caf\xC3\xA9.gba");
  EXPECT_EQ(dat.Entries[2].Size, 4194304u);
}

struct DamagedCase {
  const char *Name;
  std::string Content;
  // Reason is matched as a substring of the error's text, so a case can pin just a line number or
  // the whole message.
  std::string Reason; // a part of the error's text
};

class DamagedDat : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedDat, IsRefusedWithItsReason) {
  const DamagedCase &c = GetParam();
  test::TempDir dir;
  const std::string path = Write(dir, c.Content);
  // Only a DatError passes the case: a successful read fails it, and any other exception escapes
  // to gtest, which reports the test as failed.
  try {
    ReadDat(path);
    FAIL() << "read as a DAT";
  } catch (const DatError &error) {
    EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos) << error.what();
  }
}

// A complete, valid game element that several cases reuse so that the only fault is the one under
// test.
const std::string Rom = R"(<game name="g"><rom name="g.nds" size="16" crc="01234567"/></game>)";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDat,
    ::testing::Values(
        DamagedCase{"Empty", "", "the file is empty"},
        DamagedCase{"NotXml", "clrmamepro (\n\tname \"Set\"\n)\n", "line 1: "},
        DamagedCase{"CutShort", "<datafile>\n" + Rom + "\n<game name=\"h\"><rom name=\"h.nds\" size=\"1", "line 3: "},
        DamagedCase{"UnclosedElement", "<datafile>\n" + Rom + "\n<game>\n</datafile>\n",
                    "line 4: Opening and ending tag mismatch"},
        DamagedCase{"AnotherRoot", "<?xml version=\"1.0\"?>\n<softwarelist>" + Rom + "</softwarelist>",
                    "line 2: the root element is <softwarelist>, not the <datafile> of a Logiqx DAT"},
        DamagedCase{"ShortCrc", "<datafile>\n<game name=\"g\">\n<rom name=\"g.nds\" size=\"16\" crc=\"1234567\"/>",
                    "line 3: the rom \"g.nds\" has a bad crc \"1234567\" (8 hex digits expected)"},
        DamagedCase{"CrcNotHex", "<datafile><game name=\"g\"><rom name=\"g.nds\" size=\"16\" crc=\"0123456g\"/>",
                    "has a bad crc \"0123456g\""},
        DamagedCase{"SizeNotANumber", "<datafile><game name=\"g\"><rom name=\"g.nds\" size=\"16K\" crc=\"01234567\"/>",
                    "has a bad size \"16K\" (a decimal number of bytes expected)"},
        DamagedCase{"NegativeSize", "<datafile><game name=\"g\"><rom name=\"g.nds\" size=\"-16\" crc=\"01234567\"/>",
                    "has a bad size \"-16\""},
        DamagedCase{"SizeOverflows",
                    "<datafile><game name=\"g\"><rom name=\"g.nds\" size=\"18446744073709551616\" crc=\"01234567\"/>",
                    "has a bad size"},
        DamagedCase{"ShortSha1",
                    "<datafile><game name=\"g\"><rom name=\"g.nds\" size=\"16\" crc=\"01234567\" sha1=\"abcd\"/>",
                    "has a bad sha1 \"abcd\" (40 hex digits expected)"},
        DamagedCase{"Md5NotHex",
                    "<datafile><game name=\"g\"><rom name=\"g.nds\" size=\"16\" crc=\"01234567\" "
                    "md5=\"zz112233445566778899aabbccddeeff\"/>",
                    "has a bad md5"},
        DamagedCase{"NoUsableRom",
                    "<datafile><game name=\"g\"><rom name=\"g.nds\" status=\"nodump\"/></game></datafile>",
                    "no rom element has a size and a CRC32"},
        // Hostile documents: an entity is refused at its declaration, before any use of it
        // could expand it or read what it names.
        DamagedCase{"ExpandingEntities",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<datafile><game name=\"&b;\"/></datafile>",
                    "line 3: the document declares an entity (\"a\"), which a DAT never does"},
        DamagedCase{"ExternalEntity",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n"
                    "<datafile><game name=\"&x;\"/></datafile>",
                    "declares an entity (\"x\")"},
        DamagedCase{"UndeclaredEntity", "<datafile><game name=\"&x;\">" + Rom + "</game></datafile>",
                    "Entity 'x' not defined"}),
    [](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.Name); });

// Both reasons are matched as substrings of the error's text: a missing path reports the system's
// "No such file" message, and a folder named like a DAT is refused as a folder.
TEST(DatFile, AMissingFileOrAFolderIsRefusedWithTheReason) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "folder.dat");
  for (const auto &[path, reason] : {std::pair<std::string, std::string>{dir / "missing.dat", "No such file"},
                                     {dir / "folder.dat", "it is a folder"}}) {
    try {
      ReadDat(path);
      ADD_FAILURE() << path << " was read";
    } catch (const DatError &error) {
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

TEST(DatFile, AnEntryAmongManyIsReadWhereTheBlocksOfTheFileMeet) {
  // Long enough to arrive in several reads of the file: nothing is lost between them.
  std::vector<test::DatRom> roms;
  // 3000 roms named "image i.nds", of 1 to 17 bytes each, cycling with i % 17; every byte of a rom
  // holds i truncated to 8 bits.
  for (int i = 0; i < 3000; ++i)
    roms.push_back({"image " + std::to_string(i) + ".nds", Bytes(static_cast<size_t>(i % 17 + 1), uint8_t(i))});
  test::TempDir dir;
  const DatFile dat = ReadDat(Write(dir, test::DatXml(roms)));
  ASSERT_EQ(dat.Entries.size(), roms.size());
  for (size_t i = 0; i < roms.size(); ++i) {
    ASSERT_EQ(dat.Entries[i].Name, roms[i].Name);
    ASSERT_EQ(dat.Entries[i].Size, roms[i].Data.size());
    // Each CRC is compared with zlib's value for the same bytes, so a rom split between two reads
    // of the file would show up as a wrong name, size or CRC at its index.
    ASSERT_EQ(dat.Entries[i].Crc, test::PlainCrc32(roms[i].Data)) << i;
  }
}

} // namespace
} // namespace snipwell
