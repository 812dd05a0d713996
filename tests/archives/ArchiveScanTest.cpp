// The archive scan: which entries of ZIP, RAR and 7z archives become lines of RomsList, and how
// an archive that cannot be listed whole is reported.
#include "discovery/ArchiveScan.h"
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"
#include "discovery/DiscoveryHarness.h"
#include "io/FileSystem.h"
#include "support/ListItems.h"
#include "support/RecordingLayer.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>

namespace snipwell {
namespace {

using test::Bytes;
using Lines = std::vector<std::string>;

// Runs one archive listing through a WindowCore and keeps what that listing alone added: its
// RomsList lines, its log lines and its change to the unreadable-archive count. Layer is declared
// before Window, so it is constructed first and can be handed to Window's constructor; swapping
// the two members would pass an unconstructed layer.
struct ScanHarness {
  test::RecordingLayer Layer;
  WindowCore Window{Layer};
  test::TempDir Dir;
  // What the last Scan logged, and how many archives it reported as unreadable.
  Lines Logged;
  // A difference of UnreadableArchiveCount taken around the listing, so counts left by earlier
  // scans or other tests in the process do not matter.
  int Unreadable = 0;

  // The usual listing: ZipSearchFileFind over the temporary folder for the one named file.
  Lines Scan(const std::string &fileName) {
    return Scan(fileName, [&] { ZipSearchFileFind(Window, Dir.Folder(), fileName); });
  }
  // The name is not used here; listing is any callable that performs the scan, so a test can pick
  // another overload, such as one taking a TRAR or an ArchiveOrigin. RomsList is cleared so the
  // result holds only this listing's lines, while Memo1 is kept and read from an offset instead.
  template <typename Listing> Lines Scan(const std::string &, Listing &&listing) {
    Window.State.RomsList.clear();
    // Only the log lines past this mark go into Logged: if Memo1 held 3 lines and the listing adds
    // 1, Logged receives the line at index 3.
    const size_t logged = Window.State.Memo1.Lines.size();
    const int unreadable = UnreadableArchiveCount();
    listing();
    Logged.assign(Window.State.Memo1.Lines.begin() + static_cast<std::ptrdiff_t>(logged),
                  Window.State.Memo1.Lines.end());
    Unreadable = UnreadableArchiveCount() - unreadable;
    // Each item becomes its Text, in RomsList order, which is the order the expectations are
    // written in.
    Lines lines;
    for (const auto &item : Window.State.RomsList)
      lines.push_back(item.Text());
    return lines;
  }
};

// The listing tests never compare contents, so any short non-empty image serves for every entry.
const Bytes Rom = test::Pattern(600);

// Only .nds and .gba entries are listed, whatever their case; "readme.txt" and "x.nds.txt" are
// dropped. Folder parts stay in the name, and RAR's backslashes come out as '/', because the RAR
// copy is written with '\\' separators but is expected with the same lines as the ZIP and 7z
// copies.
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
  // A scan of readable archives records no messages on the layer.
  EXPECT_TRUE(h.Layer.Messages.empty());
}

// An entry named just ".nds" is dropped from ZIP and 7z but listed from RAR; upper- and mixed-case
// archive extensions are still recognised as archives.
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

// Each file of 300 'x' bytes and each missing file gives no lines, exactly one log line of the
// form "ERROR: Archive cannot be read (reason): name", and adds one to the unreadable count.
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
  // ZIP bytes under a .tar name: the archive's name, not its content, decides whether it is
  // scanned, so nothing is logged or counted.
  h.Dir.Write("other.tar", test::ReadAll(h.Dir / "a.zip"));
  EXPECT_TRUE(h.Scan("other.tar").empty());
  EXPECT_EQ(h.Logged, Lines{});
  EXPECT_EQ(h.Unreadable, 0);

  // A RAR archive while the UnRAR library is missing.
  h.Dir.Write("a.rar", test::Rar4Archive({{"a.nds", Rom}}));
  // A TRAR given a library path that does not exist, passed through the overload that takes a
  // TRAR, so the scan meets a missing UnRAR library.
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
  // XOR with 0xFF changes the byte whatever value it held.
  archive[third - 20] ^= 0xFF;
  h.Dir.Write("d.rar", archive);
  const Lines lines = h.Scan("d.rar");
  // Either one or two lines may come before the reader stops; the test requires only that a.nds is
  // first.
  ASSERT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "RAR: " + h.Dir.Folder() + "d.rar| a.nds");
  EXPECT_EQ(h.Logged, Lines{"ERROR: Archive cannot be read (bad data (CRC)): d.rar"});
  EXPECT_EQ(h.Unreadable, 1);
}

// Archives that list only in part, or with names that had to be repaired: what is listed, and
// the lines logged for it.
struct ListingCase {
  // Also the test's name in gtest output, through the naming lambda below, so it may use only
  // letters, digits and underscores.
  const char *Name;
  // The archive's file name inside the temporary folder; Scan is given it, and every logged line
  // must end with it.
  const char *FileName;
  // Writes the archive into the folder.
  std::function<void(const test::TempDir &dir, const std::string &path)> Make;
  Lines Entries;           // the entry names listed
  Lines LogPrefixes;       // the lines logged start so (each ends in ": " + the archive's name)
  std::string Reason = {}; // when set: the one line logged is LogPrefixes[0] + Reason + "): " + name
};

// Empty fixture; each ListingCase is one instantiation of the test below.
class ArchiveListing : public ::testing::TestWithParam<ListingCase> {};

// The listing's line prefix for an archive's name.
const char *PrefixOf(const std::string &fileName) {
  // Anything other than .zip or .rar gets "7ZIP: ": "set.part1.rar" gives "RAR: ", while "cut.7z"
  // and the 7z part "set.7z.001" give "7ZIP: ".
  const std::string extension = ToLowerAscii(FileExtension(fileName));
  return extension == ".zip" ? "ZIP: " : extension == ".rar" ? "RAR: " : "7ZIP: ";
}

// Sets the process's locale for the scope, as a program that honours LC_ALL would have it.
class ProcessLocale {
public:
  // setlocale returns null when the locale is not installed; Ok lets the test stop rather than
  // compare names under a locale it did not get.
  explicit ProcessLocale(const char *name) { ok_ = std::setlocale(LC_ALL, name) != nullptr; }
  // Resets to "C", not to whichever locale was in force before the scope.
  ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
  ProcessLocale(const ProcessLocale &) = delete;
  ProcessLocale &operator=(const ProcessLocale &) = delete;
  bool Ok() const { return ok_; }

private:
  bool ok_ = false;
};

// The same harness scans each archive twice, once per locale; since Scan clears RomsList and
// slices the log anew, the second pass is compared on its own.
TEST_P(ArchiveListing, ListsWhatCanBeReadAndReportsTheRest) {
  const ListingCase &c = GetParam();
  ScanHarness h;
  c.Make(h.Dir, h.Dir / c.FileName);
  // The Text of an item with an empty entry name is the start shared by every expected line, such
  // as "ZIP: <folder>/cut.zip| ".
  const std::string prefix = test::ArchiveEntryItem(PrefixOf(c.FileName), h.Dir / c.FileName, "").Text();
  Lines expected;
  for (const std::string &entry : c.Entries)
    expected.push_back(prefix + entry);
  // Names come out the same whatever the process's locale.
  for (const char *locale : {"C", "C.UTF-8"}) {
    ProcessLocale scope(locale);
    ASSERT_TRUE(scope.Ok()) << locale;
    EXPECT_EQ(h.Scan(c.FileName), expected) << locale;
    ASSERT_EQ(h.Logged.size(), c.LogPrefixes.size()) << locale << ::testing::PrintToString(h.Logged);
    for (size_t i = 0; i < h.Logged.size(); ++i) {
      EXPECT_EQ(h.Logged[i].rfind(c.LogPrefixes[i], 0), 0u) << h.Logged[i];
      EXPECT_TRUE(h.Logged[i].ends_with("): " + std::string(c.FileName))) << h.Logged[i];
      if (!c.Reason.empty()) {
        EXPECT_EQ(h.Logged[i], c.LogPrefixes[i] + c.Reason + "): " + c.FileName);
      }
    }
    // Any logged line, the invalid-UTF-8 case included, counts the archive once as unreadable,
    // even when entries were listed.
    EXPECT_EQ(h.Unreadable, c.LogPrefixes.empty() ? 0 : 1) << locale;
  }
  EXPECT_TRUE(h.Layer.Messages.empty());
}

// Three entries with different seeds, so no two have equal contents; RarThree repeats them in the
// RAR writer's own item type.
const std::vector<test::ArchiveItem> ThreeRoms = {
    {"a.nds", test::Pattern(40000, 1)}, {"b.nds", test::Pattern(40000, 2)}, {"c.gba", test::Pattern(40000, 3)}};
const std::vector<test::RarEntry> RarThree = {
    {"a.nds", test::Pattern(40000, 1)}, {"b.nds", test::Pattern(40000, 2)}, {"c.gba", test::Pattern(40000, 3)}};
const std::string Game = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.gba"; // ゲーム.gba
const char *const CannotBeRead = "ERROR: Archive cannot be read (";
const char *const NotUtf8 = "ERROR: Archive entry names are not valid UTF-8 (";

// Each case writes its archive, then states what is listed and which log lines appear.
const ListingCase ListingCases[] = {
    {"ZipCutShort",
     "cut.zip",
     [](const test::TempDir &dir, const std::string &path) {
       test::WriteArchive(dir / "whole.zip", test::Format::Zip, ThreeRoms);
       Bytes bytes = test::ReadAll(dir / "whole.zip");
       // Dropping the last 30 bytes leaves an archive from which nothing is listed, as the empty
       // Entries shows.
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
       // The search starts at byte 4 so it skips the first entry's header at offset 0; adding 4
       // back turns the match into an offset in the whole file.
       const size_t second = test::Find(Bytes(bytes.begin() + 4, bytes.end()), local) + 4;
       // The fourth signature byte changes, so "PK\3\4" no longer matches there; the listing keeps
       // a.nds and stops, though the central directory still names the others.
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
       // ReplaceBytes keeps each name's length (9 bytes in the first pair), so offsets and
       // recorded sizes in the archive stay valid. Expected: the Latin-1 0xE9 comes out as the
       // replacement character EF BF BD, the name marked UTF-8 but not valid is not listed, and
       // one NotUtf8 line is logged.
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
    {"ZipJapaneseNameBetweenAsciiNames",
     "cjk.zip",
     [](const test::TempDir &, const std::string &path) {
       test::WriteArchive(path, test::Format::Zip, {{"before.gba", Rom}, {Game, Rom}, {"after.gba", Rom}});
     },
     {"before.gba", Game, "after.gba"},
     {}},
    {"ZipUtf8NamesWithoutTheFlag",
     "noflag.zip",
     [](const test::TempDir &, const std::string &path) {
       test::WriteArchive(path, test::Format::Zip, {{"before.gba", Rom}, {Game, Rom}, {"a_\xC3\xBC.gba", Rom}},
                          "zip:compression=store");
       // As old Linux archivers write them: UTF-8 bytes, general purpose bit 11 (UTF-8) clear in
       // the local and the central headers (APPNOTE 4.4.4).
       Bytes bytes = test::ReadAll(path);
       // Bit 11 of the 16-bit little-endian flags is bit 3 of its high byte, hence offset flags +
       // 1 and mask ~0x08; flags sit 6 bytes into a local header and 8 into a central one. The
       // names are still expected as UTF-8, with nothing logged.
       for (const auto &[signature, flags] : {std::pair<Bytes, size_t>{{'P', 'K', 3, 4}, 6}, {{'P', 'K', 1, 2}, 8}})
         for (auto it = bytes.begin();
              (it = std::search(it, bytes.end(), signature.begin(), signature.end())) != bytes.end(); ++it)
           *(it + static_cast<std::ptrdiff_t>(flags + 1)) &= ~0x08;
       test::WriteFile(path, bytes);
     },
     {"before.gba", Game, "a_\xC3\xBC.gba"},
     {}},
    {"SevenZipAccentedAndJapaneseNames",
     "names.7z",
     [](const test::TempDir &, const std::string &path) {
       test::WriteArchive(path, test::Format::SevenZip, {{"a_\xC3\xBC.gba", Rom}, {Game, Rom}, {"b.gba", Rom}});
     },
     {"a_\xC3\xBC.gba", Game, "b.gba"},
     {}},
    {"ZipSplitIntoDisks",
     "split.zip",
     [](const test::TempDir &dir, const std::string &) { test::WriteSplitZip(dir, "split", ThreeRoms); },
     {},
     {CannotBeRead},
     "a ZIP archive split into 2 files (.z01 ...), which cannot be read; join its parts into one archive first"},
    {"SevenZipWithAnEncryptedHeader",
     "secret.7z",
     [](const test::TempDir &dir, const std::string &path) {
       dir.Write("src/a.nds", Rom);
       const std::string command =
           "cd '" + dir / "src" + "' && 7zz a -bso0 -bsp0 -psecret -mhe=on '" + path + "' a.nds";
       // -mhe=on encrypts the archive's header too, so not even the entry names can be listed.
       ASSERT_EQ(std::system(command.c_str()), 0) << "7zz (package 7zip) makes the archive";
     },
     {},
     {CannotBeRead},
     "The archive header is encrypted, but currently not supported"},
    {"SevenZipDeclaringHugeCounts",
     "huge.7z",
     [](const test::TempDir &, const std::string &path) { test::WriteFile(path, test::SevenZipDeclaringHugeCounts()); },
     {},
     {CannotBeRead},
     "its header declares 100000000 streams in a folder in 3 bytes"},
    {"SevenZipSetOfParts",
     "set.7z.001",
     [](const test::TempDir &dir, const std::string &) {
       test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, ThreeRoms, "7zip:compression=store");
       // Stored entries of 40000 bytes each make an archive of just over 120000 bytes, so parts of
       // 50000 bytes give exactly three.
       EXPECT_EQ(test::WriteParts(dir / "set.7z", test::ReadAll(dir / "whole.7z"), 50000).size(), 3u);
     },
     {"a.nds", "b.nds", "c.gba"},
     {}},
    {"SevenZipFirstPartAlone",
     "set.7z.001",
     [](const test::TempDir &dir, const std::string &) {
       test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, ThreeRoms, "7zip:compression=store");
       const auto parts = test::WriteParts(dir / "set.7z", test::ReadAll(dir / "whole.7z"), 50000);
       // Only .001 and .003 remain, so the header at the end of the set cannot be reached.
       std::filesystem::remove(parts[1]);
     },
     {},
     {CannotBeRead},
     "the archive ends before its header: its later parts (.002 ...) are missing"},
    {"RarSetOfVolumes",
     "set.part1.rar",
     [](const test::TempDir &dir, const std::string &) {
       const auto volumes = test::Rar5VolumeSet(RarThree, 30000);
       const auto names = test::RarVolumeNames("set", volumes.size());
       for (size_t i = 0; i < volumes.size(); ++i)
         dir.Write(names[i], volumes[i]);
     },
     {"a.nds", "b.nds", "c.gba"},
     {}},
    {"RarSetMissingAVolume",
     "set.part1.rar",
     [](const test::TempDir &dir, const std::string &) {
       const auto volumes = test::Rar4VolumeSet(RarThree, 30000);
       const auto names = test::RarVolumeNames("set", volumes.size());
       // The third volume is left out, and its name must be set.part3.rar for the expected reason
       // to match; entries before the gap are still listed.
       ASSERT_EQ(names[2], "set.part3.rar");
       for (size_t i = 0; i < volumes.size(); ++i)
         if (i != 2)
           dir.Write(names[i], volumes[i]);
     },
     {"a.nds", "b.nds"},
     {CannotBeRead},
     "the next volume is missing: set.part3.rar"},
    {"RarSetWithAVolumeCutShort",
     "set.part1.rar",
     [](const test::TempDir &dir, const std::string &) {
       const auto volumes = test::Rar4VolumeSet(RarThree, 30000);
       const auto names = test::RarVolumeNames("set", volumes.size());
       for (size_t i = 0; i < volumes.size(); ++i)
         dir.Write(names[i], i == 1 ? Bytes(volumes[i].begin(), volumes[i].end() - 100) : volumes[i]);
     },
     {"a.nds", "b.nds", "c.gba"},
     {CannotBeRead},
     "the archive is cut short: set.part2.rar"},
    {"Rar5CutInAHeader",
     "cut.rar",
     [](const test::TempDir &, const std::string &path) {
       Bytes archive = test::Rar5Archive(RarThree);
       // Cut where the third entry's name starts, so the file ends inside that entry's header;
       // a.nds and b.nds come before it.
       archive.resize(test::Find(archive, Bytes{'c', '.', 'g', 'b', 'a'}));
       test::WriteFile(path, archive);
     },
     {"a.nds", "b.nds"},
     {CannotBeRead},
     "the archive is cut short"},
    {"Rar4CutInData",
     "cut.rar",
     [](const test::TempDir &, const std::string &path) {
       Bytes archive = test::Rar4Archive(RarThree);
       // The last entry's header survives the cut, as the listing of all three entries shows,
       // while the file still ends early.
       archive.resize(archive.size() - 20000);
       test::WriteFile(path, archive);
     },
     {"a.nds", "b.nds", "c.gba"},
     {CannotBeRead},
     "the archive is cut short"},
};

// Test names come from ListingCase::Name.
INSTANTIATE_TEST_SUITE_P(Cases, ArchiveListing, ::testing::ValuesIn(ListingCases),
                         [](const ::testing::TestParamInfo<ListingCase> &info) {
                           return std::string(info.param.Name);
                         });

// A volume set as archivers write it into a folder: the file names, the first volume first.
struct SetCase {
  const char *Name;
  // Writes the set into the folder and returns the file names, the first volume first.
  std::function<std::vector<std::string>(const test::TempDir &dir)> Write;
  const char *Prefix;
  bool LaterVolumesAreArchives; // named like archives (".partN.rar", ".7z.00N"), not ".r00"
};

// newNumbering picks ".partN.rar" names; false gives the ".r00" style. The names are returned so a
// case knows its first volume.
std::vector<std::string> WriteRarSet(const test::TempDir &dir, const std::vector<Bytes> &volumes,
                                     bool newNumbering = true) {
  const auto names = test::RarVolumeNames("set", volumes.size(), newNumbering);
  for (size_t i = 0; i < volumes.size(); ++i)
    dir.Write(names[i], volumes[i]);
  return names;
}

const SetCase SetCases[] = {
    {"Rar4NamedPartN", [](const test::TempDir &d) { return WriteRarSet(d, test::Rar4VolumeSet(RarThree, 30000)); },
     "RAR: ", true},
    {"Rar4NamedR00",
     [](const test::TempDir &d) { return WriteRarSet(d, test::Rar4VolumeSet(RarThree, 30000, false), false); },
     "RAR: ", false},
    {"Rar5NamedPartN", [](const test::TempDir &d) { return WriteRarSet(d, test::Rar5VolumeSet(RarThree, 30000)); },
     "RAR: ", true},
    {"SevenZipParts",
     [](const test::TempDir &d) {
       test::WriteArchive(d / "whole.7z", test::Format::SevenZip, ThreeRoms, "7zip:compression=store");
       const Bytes bytes = test::ReadAll(d / "whole.7z");
       // The whole archive is removed so a folder scan does not list its entries a second time.
       std::filesystem::remove(d / "whole.7z");
       std::vector<std::string> names;
       for (const std::string &path : test::WriteParts(d / "set.7z", bytes, 30000))
         names.push_back(FileNamePart(path));
       return names;
     },
     "7ZIP: ", true},
};

// LaterVolumes derives from VolumeSets only to get its own instantiation over a filtered list of
// cases.
class VolumeSets : public ::testing::TestWithParam<SetCase> {};
// The sets whose later volumes are named like archives, so that naming one lists it.
class LaterVolumes : public VolumeSets {};

// A 4-part set once gave its entries once per volume. Each entry is listed once, from the
// first volume, and the later volumes add nothing and say nothing.
TEST_P(VolumeSets, AFolderScanListsEachEntryOnceFromTheFirstVolume) {
  const SetCase &c = GetParam();
  test::DiscoveryHarness h;
  const std::vector<std::string> files = c.Write(h.Dir);
  // At least four volumes, so several later volumes can each fail to add anything.
  ASSERT_GE(files.size(), 4u) << "a set of several volumes";
  test::WriteArchive(h.Dir / "plain.zip", test::Format::Zip, {{"z.nds", Rom}});
  h.Options().ZipSupport = true;
  const int unreadable = UnreadableArchiveCount();
  h.Discovery.StartRomPass(h.Dir.Folder());
  // Four lines in all: plain.zip's entry plus the set's three, under the first volume's path,
  // hence "4 roms found". Both lists are sorted because the folder's order is not fixed.
  Lines expected = {"ZIP: " + h.Dir / "plain.zip" + "| z.nds"};
  for (const char *entry : {"a.nds", "b.nds", "c.gba"})
    expected.push_back(c.Prefix + h.Dir / files[0] + "| " + entry);
  Lines listed = h.List();
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "4 roms found"}));
  // Later volumes met in a folder scan are not counted as unreadable.
  EXPECT_EQ(UnreadableArchiveCount(), unreadable);
}

// Naming a later volume directly lists nothing and logs one "not listed" line, without counting it
// as unreadable; the same volume reached with ArchiveOrigin::Scan passes silently; the first
// volume then lists all three entries.
TEST_P(LaterVolumes, NamedItselfListsNothingAndSaysSo) {
  const SetCase &c = GetParam();
  ASSERT_TRUE(c.LaterVolumesAreArchives);
  ScanHarness h;
  const std::vector<std::string> files = c.Write(h.Dir);
  for (size_t i = 1; i < files.size(); ++i) {
    EXPECT_TRUE(h.Scan(files[i]).empty()) << files[i];
    EXPECT_EQ(
        h.Logged,
        Lines{"Archive not listed (a later volume of a set; the set is listed from its first volume): " + files[i]});
    EXPECT_EQ(h.Unreadable, 0);
    // A folder scan meets the first volume too: there it passes in silence.
    EXPECT_TRUE(
        h.Scan(files[i], [&] { ZipSearchFileFind(h.Window, h.Dir.Folder(), files[i], ArchiveOrigin::Scan); }).empty());
    EXPECT_EQ(h.Logged, Lines{});
  }
  EXPECT_EQ(h.Scan(files[0]).size(), 3u);
  EXPECT_EQ(h.Logged, Lines{});
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeSets, ::testing::ValuesIn(SetCases),
                         [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.Name); });
// The lambda runs at once and keeps only the cases whose later volumes are named like archives, so
// Rar4NamedR00 is left out and the ASSERT in the test always holds.
INSTANTIATE_TEST_SUITE_P(Cases, LaterVolumes, ::testing::ValuesIn([] {
                           std::vector<SetCase> named;
                           for (const SetCase &c : SetCases)
                             if (c.LaterVolumesAreArchives)
                               named.push_back(c);
                           return named;
                         }()),
                         [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.Name); });

// The extension runs from the last dot and keeps its case ("a.b.GBA" gives ".GBA"); a backslash or
// colon after that dot gives none ("dir.x\\file", "c.d:stream"). A name that is only ".nds" keeps
// it whole, and "a." gives ".".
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
