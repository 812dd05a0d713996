// The archive scan: which entries of ZIP, RAR and 7z archives become lines of RomsList, and how
// an archive that cannot be listed whole is reported.
#include "discovery/ArchiveScan.h"
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"
#include "io/FileSystem.h"
#include "support/ListItems.h"
#include "support/RecordingLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace snipwell {
namespace {

using test::Bytes;
using Lines = std::vector<std::string>;

struct ScanHarness {
  test::RecordingLayer Layer;
  WindowCore Window{Layer};
  test::TempDir Dir;
  // What the last Scan logged, and how many archives it reported as unreadable.
  Lines Logged;
  int Unreadable = 0;

  Lines Scan(const std::string &fileName) {
    return Scan(fileName, [&] { ZipSearchFileFind(Window, Dir.Folder(), fileName); });
  }
  template <typename Listing> Lines Scan(const std::string &, Listing &&listing) {
    Window.State.RomsList.clear();
    const size_t logged = Window.State.Memo1.Lines.size();
    const int unreadable = UnreadableArchiveCount();
    listing();
    Logged.assign(Window.State.Memo1.Lines.begin() + static_cast<std::ptrdiff_t>(logged),
                  Window.State.Memo1.Lines.end());
    Unreadable = UnreadableArchiveCount() - unreadable;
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

TEST(ArchiveScan, WhatCannotBeReadAddsNothingAndIsLoggedAndCounted) {
  ScanHarness h;
  for (const char *name : {"fake.zip", "fake.rar", "fake.7z"})
    h.Dir.Write(name, Bytes(300, 'x'));
  for (const char *name : {"fake.zip", "fake.rar", "fake.7z", "missing.zip", "missing.rar", "missing.7z"}) {
    EXPECT_TRUE(h.Scan(name).empty()) << name;
    ASSERT_EQ(h.Logged.size(), 1u) << name;
    EXPECT_EQ(h.Logged[0].rfind("ERROR: Archive cannot be read (", 0), 0u) << h.Logged[0];
    EXPECT_TRUE(h.Logged[0].ends_with("): " + std::string(name))) << h.Logged[0];
    EXPECT_EQ(h.Unreadable, 1) << name;
  }
  // Not an archive to the scan at all: nothing to report.
  test::WriteArchive(h.Dir / "a.zip", test::Format::Zip, {{"a.nds", Rom}});
  h.Dir.Write("other.tar", test::ReadAll(h.Dir / "a.zip"));
  EXPECT_TRUE(h.Scan("other.tar").empty());
  EXPECT_EQ(h.Logged, Lines{});
  EXPECT_EQ(h.Unreadable, 0);

  // A RAR archive while the UnRAR library is missing.
  h.Dir.Write("a.rar", test::Rar4Archive({{"a.nds", Rom}}));
  TRAR missing(h.Dir / "no-libunrar.so");
  EXPECT_TRUE(h.Scan("a.rar", [&] { ZipSearchFileFind(h.Window, missing, h.Dir.Folder(), "a.rar"); }).empty());
  EXPECT_EQ(h.Logged, Lines{"ERROR: Archive cannot be read (the UnRAR library is not available): a.rar"});
  EXPECT_EQ(h.Unreadable, 1);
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
  EXPECT_EQ(h.Logged, Lines{"ERROR: Archive cannot be read (bad data (CRC)): d.rar"});
  EXPECT_EQ(h.Unreadable, 1);
}

// Archives that list only in part, or with names that had to be repaired: what is listed, and
// the lines logged for it.
struct ListingCase {
  const char *Name;
  const char *FileName;
  // Writes the archive into the folder.
  std::function<void(const test::TempDir &dir, const std::string &path)> Make;
  Lines Entries;     // the entry names listed
  Lines LogPrefixes; // the lines logged start so (each ends in ": " + the archive's name)
};

class ArchiveListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ArchiveListing, ListsWhatCanBeReadAndReportsTheRest) {
  const ListingCase &c = GetParam();
  ScanHarness h;
  c.Make(h.Dir, h.Dir / c.FileName);
  const std::string prefix =
      test::ArchiveEntryItem(ToLowerAscii(FileExtension(c.FileName)) == ".zip" ? "ZIP: " : "7ZIP: ", h.Dir / c.FileName,
                             "")
          .Text();
  Lines expected;
  for (const std::string &entry : c.Entries)
    expected.push_back(prefix + entry);
  EXPECT_EQ(h.Scan(c.FileName), expected);
  ASSERT_EQ(h.Logged.size(), c.LogPrefixes.size()) << ::testing::PrintToString(h.Logged);
  for (size_t i = 0; i < h.Logged.size(); ++i) {
    EXPECT_EQ(h.Logged[i].rfind(c.LogPrefixes[i], 0), 0u) << h.Logged[i];
    EXPECT_TRUE(h.Logged[i].ends_with("): " + std::string(c.FileName))) << h.Logged[i];
  }
  EXPECT_EQ(h.Unreadable, c.LogPrefixes.empty() ? 0 : 1);
  EXPECT_TRUE(h.Layer.Messages.empty());
}

const std::vector<test::ArchiveItem> ThreeRoms = {
    {"a.nds", test::Pattern(40000, 1)}, {"b.nds", test::Pattern(40000, 2)}, {"c.gba", test::Pattern(40000, 3)}};
const char *const CannotBeRead = "ERROR: Archive cannot be read (";
const char *const NotUtf8 = "ERROR: Archive entry names are not valid UTF-8 (";

const ListingCase ListingCases[] = {
    {"ZipCutShort",
     "cut.zip",
     [](const test::TempDir &dir, const std::string &path) {
       test::WriteArchive(dir / "whole.zip", test::Format::Zip, ThreeRoms);
       Bytes bytes = test::ReadAll(dir / "whole.zip");
       bytes.resize(bytes.size() - 30);
       test::WriteFile(path, bytes);
     },
     {},
     {CannotBeRead}},
    {"ZipWithADamagedEntryHeader",
     "damaged.zip",
     [](const test::TempDir &dir, const std::string &path) {
       test::WriteArchive(path, test::Format::Zip, ThreeRoms, "zip:compression=store");
       Bytes bytes = test::ReadAll(path);
       // The second entry's local header loses its signature; the directory still names it.
       const Bytes local = {'P', 'K', 3, 4};
       const size_t second = test::Find(Bytes(bytes.begin() + 4, bytes.end()), local) + 4;
       bytes[second + 3] = 0x7F;
       test::WriteFile(path, bytes);
       (void)dir;
     },
     {"a.nds"},
     {CannotBeRead}},
    {"SevenZipCutShort",
     "cut.7z",
     [](const test::TempDir &dir, const std::string &path) {
       test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, ThreeRoms);
       Bytes bytes = test::ReadAll(dir / "whole.7z");
       bytes.resize(bytes.size() / 2);
       test::WriteFile(path, bytes);
     },
     {},
     {CannotBeRead}},
    {"ZipNamesNotUtf8",
     "names.zip",
     [](const test::TempDir &, const std::string &path) {
       test::WriteArchive(path, test::Format::Zip, {{"CafeX.nds", Rom}, {"Caf\xC3\xA9.nds", Rom}, {"Last.gba", Rom}});
       Bytes bytes = test::ReadAll(path);
       test::ReplaceBytes(bytes, "CafeX.nds", "Caf\xE9X.nds");          // Latin-1, not marked UTF-8
       test::ReplaceBytes(bytes, "Caf\xC3\xA9.nds", "Caf\xA9\xC3.nds"); // marked UTF-8, but is not
       test::WriteFile(path, bytes);
     },
     {"Caf\xEF\xBF\xBDX.nds", "Last.gba"},
     {NotUtf8}},
    {"ZipUtf8Names",
     "utf8.zip",
     [](const test::TempDir &, const std::string &path) {
       test::WriteArchive(path, test::Format::Zip,
                          {{"Caf\xC3\xA9.nds", Rom}, {"\xE3\x83\x9D.gba", Rom}, {"z.nds", Rom}});
     },
     {"Caf\xC3\xA9.nds", "\xE3\x83\x9D.gba", "z.nds"},
     {}},
    {"SevenZipUtf8Names",
     "utf8.7z",
     [](const test::TempDir &, const std::string &path) {
       test::WriteArchive(path, test::Format::SevenZip,
                          {{"Caf\xC3\xA9.nds", Rom}, {"\xE3\x83\x9D.gba", Rom}, {"z.nds", Rom}});
     },
     {"Caf\xC3\xA9.nds", "\xE3\x83\x9D.gba", "z.nds"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveListing, ::testing::ValuesIn(ListingCases),
                         [](const ::testing::TestParamInfo<ListingCase> &info) {
                           return std::string(info.param.Name);
                         });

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
