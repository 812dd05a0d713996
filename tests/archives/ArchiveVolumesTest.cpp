// Archives in several files: which volume of a RAR set a file is, the parts of a 7z set, and a
// ZIP archive split over disks.
#include "archives/ArchiveVolumes.h"
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace snipwell {
namespace {

using test::Bytes;
using test::RarEntry;

const std::vector<RarEntry> SetEntries = {
    {"a.nds", test::Pattern(300, 1)}, {"b.nds", test::Pattern(700, 2)}, {"c.gba", test::Pattern(50, 3)}};

struct VolumeCase {
  const char *Name;
  std::function<std::vector<Bytes>()> Make; // the files, in the set's order
  std::vector<RarVolume> Expected;
};

const VolumeCase VolumeCases[] = {
    {"Rar4SetNamedPartN",
     [] { return test::Rar4VolumeSet(SetEntries, 400); },
     {RarVolume::First, RarVolume::Later, RarVolume::Later}},
    {"Rar4SetNamedR00",
     [] { return test::Rar4VolumeSet(SetEntries, 400, false); },
     {RarVolume::First, RarVolume::Later, RarVolume::Later}},
    // Before RAR 3.0 no volume was flagged the first: a volume whose first file goes on from the
    // previous volume is a later one.
    {"Rar4SetWithoutFirstFlag",
     [] { return test::Rar4VolumeSet(SetEntries, 400, false, false); },
     {RarVolume::First, RarVolume::Later, RarVolume::Later}},
    {"Rar5Set",
     [] { return test::Rar5VolumeSet(SetEntries, 400); },
     {RarVolume::First, RarVolume::Later, RarVolume::Later}},
    {"PlainArchives",
     [] {
       return std::vector<Bytes>{test::Rar4Archive(SetEntries), test::Rar5Archive(SetEntries)};
     },
     {RarVolume::NotAVolume, RarVolume::NotAVolume}},
    {"DamagedMainHeaders",
     [] {
       // A volume flag behind a main header whose CRC does not match is not believed.
       std::vector<Bytes> volumes = {test::Rar4VolumeSet(SetEntries, 400)[1], test::Rar5VolumeSet(SetEntries, 400)[1]};
       volumes[0][7 + 3] ^= 0x40;
       volumes[1][8 + 6] ^= 0x10;
       return volumes;
     },
     {RarVolume::NotAVolume, RarVolume::NotAVolume}},
    {"NotRarAtAll",
     [] {
       return std::vector<Bytes>{Bytes(100, 'x'), Bytes{'R', 'a', 'r', '!'}, Bytes{}};
     },
     {RarVolume::NotAVolume, RarVolume::NotAVolume, RarVolume::NotAVolume}},
};

class RarVolumes : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(RarVolumes, TheMainHeaderTellsTheFirstVolumeFromTheLaterOnes) {
  const VolumeCase &c = GetParam();
  test::TempDir dir;
  const std::vector<Bytes> files = c.Make();
  ASSERT_EQ(files.size(), c.Expected.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir.Write("v" + std::to_string(i) + ".rar", files[i]);
    EXPECT_EQ(ReadRarVolume(path), c.Expected[i]) << "file " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RarVolumes, ::testing::ValuesIn(VolumeCases),
                         [](const ::testing::TestParamInfo<VolumeCase> &info) { return std::string(info.param.Name); });

TEST(RarVolumes, AFileThatCannotBeOpenedIsNoVolume) {
  test::TempDir dir;
  EXPECT_EQ(ReadRarVolume(dir / "missing.rar"), RarVolume::NotAVolume);
  EXPECT_EQ(ReadRarVolume(dir.Folder()), RarVolume::NotAVolume);
}

TEST(SevenZipParts, NamesOfPartsAreTheirNumberAfter7z) {
  const struct {
    const char *Name;
    bool Part, Later;
  } cases[] = {{"a.7z.001", true, false},  {"a.7Z.002", true, true},      {"a.b.7z.1000", true, true},
               {"a.7z.01", false, false},  {"a.7z", false, false},        {"a.zip.001", false, false},
               {"a.7z.00x", false, false}, {".7z.001", true, false},      {"7z.001", false, false},
               {"a.7z.000", true, true},   {"dir.7z.001/x", false, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(IsSevenZipPart(c.Name), c.Part) << c.Name;
    EXPECT_EQ(IsLaterSevenZipPart(c.Name), c.Later) << c.Name;
  }
}

TEST(SevenZipParts, TheFirstPartGathersItsFollowersUpToTheFirstGap) {
  test::TempDir dir;
  for (const char *name : {"s.7z.001", "s.7z.002", "s.7z.003", "s.7z.005", "u.7z"})
    dir.Write(name, Bytes(10, 'x'));
  std::filesystem::create_directory(dir / "f.7z.002");
  dir.Write("f.7z.001", Bytes(10, 'x'));
  EXPECT_EQ(SevenZipParts(dir / "s.7z.001"),
            (std::vector<std::string>{dir / "s.7z.001", dir / "s.7z.002", dir / "s.7z.003"}));
  // A later part, a name of no set, and a first part whose follower is no file stand alone.
  EXPECT_EQ(SevenZipParts(dir / "s.7z.002"), std::vector<std::string>{dir / "s.7z.002"});
  EXPECT_EQ(SevenZipParts(dir / "u.7z"), std::vector<std::string>{dir / "u.7z"});
  EXPECT_EQ(SevenZipParts(dir / "f.7z.001"), std::vector<std::string>{dir / "f.7z.001"});
}

TEST(SplitZip, OneDiskOfASplitArchiveIsToldFromAWholeOne) {
  test::TempDir dir;
  const std::string split =
      test::WriteSplitZip(dir, "set", {{"a.nds", test::Pattern(3000)}, {"b.nds", test::Pattern(3000)}});
  EXPECT_EQ(SplitZipProblem(split),
            "a ZIP archive split into 2 files (.z01 ...), which cannot be read; join its parts into one archive first");
  test::WriteArchive(dir / "whole.zip", test::Format::Zip, {{"a.nds", test::Pattern(3000)}});
  EXPECT_EQ(SplitZipProblem(dir / "whole.zip"), "");
  // A comment after the end record does not hide it.
  Bytes commented = test::ReadAll(split);
  commented[commented.size() - 2] = 5;
  commented.insert(commented.end(), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_NE(SplitZipProblem(dir.Write("commented.zip", commented)), "");
  EXPECT_EQ(SplitZipProblem(dir.Write("none.zip", Bytes(100, 'x'))), "");
  EXPECT_EQ(SplitZipProblem(dir / "missing.zip"), "");
}

} // namespace
} // namespace snipwell
