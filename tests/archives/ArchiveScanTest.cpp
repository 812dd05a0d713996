// The archive scan: which entries of ZIP, RAR and 7z archives become lines of RomsList.
#include "discovery/ArchiveScan.h"
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"
#include "support/RecordingLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace snipwell {
namespace {

using test::Bytes;
using Lines = std::vector<std::string>;

struct ScanHarness {
  test::RecordingLayer Layer;
  WindowCore Window{Layer};
  test::TempDir Dir;

  Lines Scan(const std::string &fileName) {
    Window.State.RomsList.clear();
    ZipSearchFileFind(Window, Dir.Folder(), fileName);
    Lines lines;
    for (const auto &item : Window.State.RomsList)
      lines.push_back(item.Text());
    return lines;
  }
};

const Bytes Rom = test::Pattern(600);

TEST(ArchiveScan, ListsRomImagesKeepingCaseAndFolderParts) {
  ScanHarness h;
  const std::vector<test::ArchiveItem> items = {
      {"Top.nds", Rom}, {"docs/readme.txt", Rom}, {"Sub Dir/Game.GBA", Rom}, {"x.nds.txt", Rom}};
  test::WriteArchive(h.Dir / "a.zip", test::Format::Zip, items);
  test::WriteArchive(h.Dir / "a.7z", test::Format::SevenZip, items);
  std::vector<test::RarEntry> rarItems;
  for (const auto &item : items) {
    std::string name = item.Name;
    std::replace(name.begin(), name.end(), '/', '\\');
    rarItems.push_back({name, item.Data});
  }
  h.Dir.Write("a.rar", test::Rar4Archive(rarItems));

  const std::string folder = h.Dir.Folder();
  EXPECT_EQ(h.Scan("a.zip"),
            (Lines{"ZIP: " + folder + "a.zip| Top.nds", "ZIP: " + folder + "a.zip| Sub Dir/Game.GBA"}));
  EXPECT_EQ(h.Scan("a.7z"), (Lines{"7ZIP: " + folder + "a.7z| Top.nds", "7ZIP: " + folder + "a.7z| Sub Dir/Game.GBA"}));
  EXPECT_EQ(h.Scan("a.rar"),
            (Lines{"RAR: " + folder + "a.rar| Top.nds", "RAR: " + folder + "a.rar| Sub Dir/Game.GBA"}));
  EXPECT_TRUE(h.Layer.Messages.empty());
}

TEST(ArchiveScan, ANameOfOnlyTheExtensionCountsForRarAlone) {
  ScanHarness h;
  const std::vector<test::ArchiveItem> items = {{".nds", Rom}, {"a.gba", Rom}};
  test::WriteArchive(h.Dir / "UPPER.ZIP", test::Format::Zip, items);
  test::WriteArchive(h.Dir / "Upper.7Z", test::Format::SevenZip, items);
  h.Dir.Write("Upper.RaR", test::Rar5Archive({{".nds", Rom}, {"a.gba", Rom}}));
  const std::string folder = h.Dir.Folder();
  EXPECT_EQ(h.Scan("UPPER.ZIP"), (Lines{"ZIP: " + folder + "UPPER.ZIP| a.gba"}));
  EXPECT_EQ(h.Scan("Upper.7Z"), (Lines{"7ZIP: " + folder + "Upper.7Z| a.gba"}));
  EXPECT_EQ(h.Scan("Upper.RaR"), (Lines{"RAR: " + folder + "Upper.RaR| .nds", "RAR: " + folder + "Upper.RaR| a.gba"}));
}

TEST(ArchiveScan, WhatCannotBeReadAddsNothingAndShowsNothing) {
  ScanHarness h;
  for (const char *name : {"fake.zip", "fake.rar", "fake.7z"})
    h.Dir.Write(name, Bytes(300, 'x'));
  test::WriteArchive(h.Dir / "a.zip", test::Format::Zip, {{"a.nds", Rom}});
  h.Dir.Write("other.tar", test::ReadAll(h.Dir / "a.zip"));
  for (const char *name : {"fake.zip", "fake.rar", "fake.7z", "missing.zip", "missing.rar", "missing.7z", "other.tar"})
    EXPECT_TRUE(h.Scan(name).empty()) << name;

  // A RAR archive while the UnRAR library is missing.
  h.Dir.Write("a.rar", test::Rar4Archive({{"a.nds", Rom}}));
  TRAR missing(h.Dir / "no-libunrar.so");
  ZipSearchFileFind(h.Window, missing, h.Dir.Folder(), "a.rar");
  EXPECT_TRUE(h.Window.State.RomsList.empty());
  EXPECT_TRUE(h.Layer.Messages.empty());
}

TEST(ArchiveScan, ADamagedRarKeepsTheLinesBeforeTheDamage) {
  ScanHarness h;
  Bytes archive = test::Rar5Archive({{"a.nds", Rom}, {"b.nds", Rom}, {"c.nds", Rom}});
  // Break the CRC of the third header.
  const size_t third = test::Find(archive, Bytes{'c', '.', 'n', 'd', 's'});
  archive[third - 20] ^= 0xFF;
  h.Dir.Write("d.rar", archive);
  const Lines lines = h.Scan("d.rar");
  ASSERT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "RAR: " + h.Dir.Folder() + "d.rar| a.nds");
}

TEST(ArchiveNameExtension, FromTheLastDotUnlessAFolderOrDriveFollows) {
  const struct {
    const char *Name;
    const char *Extension;
  } cases[] = {{"a.nds", ".nds"},  {"a.b.GBA", ".GBA"}, {"noext", ""}, {"dir.x\\file", ""},
               {"c.d:stream", ""}, {".nds", ".nds"},    {"a.", "."}};
  for (const auto &c : cases)
    EXPECT_EQ(ArchiveNameExtension(c.Name), c.Extension) << c.Name;
}

} // namespace
} // namespace snipwell
