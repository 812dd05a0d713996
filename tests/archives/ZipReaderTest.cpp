// The ZIP reader: entry list from the central directory, extraction by name through a cursor
// that stays open, bounded memory, and refusal of damaged or unsafe entries.
#include "archives/ZipReader.h"
#include "archives/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace snipwell {
namespace {

using test::Bytes;
using Names = std::vector<std::string>;

// A destination in memory (entries up to memoryLimit) or else in folder.
struct Destination {
  // Entries up to MemoryLimit go into Memory. The folder for larger ones is given as a callback
  // that returns a copy of the folder text captured here.
  MemoryStream Memory;
  EntryDestination To;
  Destination(const std::string &folder, int64_t memoryLimit = InMemoryLimit) {
    To.Memory = &Memory;
    To.MemoryLimit = memoryLimit;
    To.Folder = [folder] { return folder; };
  }
};

Names FilesIn(const std::string &folder) {
  Names files;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The ZIP test has its own copy of FilesIn; both list a folder's direct children, sorted.
TEST(ZipReader, ListsStoredNamesInOrderAndExtractsTheFirstOfTwoEqualNames) {
  test::TempDir dir;
  const Bytes first = test::Pattern(70000, 1);
  const Bytes second = test::Pattern(500, 2);
  const std::string path = dir / "a.zip";
  test::WriteArchive(path, test::Format::Zip,
                     {{"dup.nds", first}, {"Folder/Game.GBA", second}, {"dup.nds", second}, {"readme.txt", {}}});
  ZipReader zip;
  zip.Open(path);
  ASSERT_EQ(zip.Count(), 4u);
  EXPECT_EQ(zip.FileName(1), "Folder/Game.GBA");
  // Find matches case exactly and answers the NotFound sentinel rather than throwing.
  EXPECT_EQ(zip.Find("folder/game.gba"), ZipReader::NotFound) << "the lookup keeps case";
  // The first dup.nds is at index 0, and it is the one returned, not the later one at index 2.
  EXPECT_EQ(zip.Find("dup.nds"), 0u);
  EXPECT_EQ(zip.ListProblem(), "");

  std::vector<std::pair<int64_t, int64_t>> progress;
  zip.OnDecompressFile = [&](int64_t current, int64_t total) {
    progress.emplace_back(current, total);
    return true;
  };
  Destination to(dir.Folder());
  // Asked for in another order than stored, and twice: the first entry of a name always wins.
  for (const auto &[name, expected] : std::vector<std::pair<std::string, Bytes>>{
           {"Folder/Game.GBA", second}, {"dup.nds", first}, {"dup.nds", first}}) {
    // All three go into the same MemoryStream. After each call it holds exactly that entry, so
    // each Extract replaces what the previous one left.
    const auto result = zip.Extract(path, name, to.To);
    ASSERT_EQ(result.Status, ZipReader::Outcome::Ok) << name << ": " << result.Reason;
    EXPECT_EQ(result.TemporaryPath, "") << "small entries stay in memory";
    EXPECT_EQ(to.Memory.Bytes(), expected) << name;
  }
  ASSERT_FALSE(progress.empty());
  // The dup.nds extractions come last, so the final report is the 70000-byte entry at its full
  // size.
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>(70000, 70000)));
  // Case differs, so the entry is NotFound. The folder then holds only the archive, because
  // entries under the memory limit never create a file.
  EXPECT_EQ(zip.Extract(path, "Dup.nds", to.To).Status, ZipReader::Outcome::NotFound);
  EXPECT_EQ(FilesIn(dir.Folder()), Names{"a.zip"});
}

TEST(ZipReader, ARunInStoredOrderOpensTheArchiveOnce) {
  test::TempDir dir;
  std::vector<test::ArchiveItem> items;
  for (int i = 0; i < 40; ++i)
    items.emplace_back("g" + std::to_string(i) + ".nds", test::Pattern(3000 + i, static_cast<uint8_t>(i)));
  const std::string path = dir / "many.zip";
  test::WriteArchive(path, test::Format::Zip, items);
  ZipReader zip;
  Destination to(dir.Folder());
  for (const auto &item : items) {
    ASSERT_EQ(zip.Extract(path, item.Name, to.To).Status, ZipReader::Outcome::Ok) << item.Name;
    EXPECT_EQ(to.Memory.Bytes(), item.Data) << item.Name;
  }
  // Taking every entry in stored order reuses one open archive, the reader moving forward from the
  // entry it read last.
  EXPECT_EQ(zip.ArchiveOpens(), 1u);
  // Every second entry skipped: still one pass.
  zip.CloseArchive();
  for (size_t i = 0; i < items.size(); i += 2)
    ASSERT_EQ(zip.Extract(path, items[i].Name, to.To).Status, ZipReader::Outcome::Ok);
  EXPECT_EQ(zip.ArchiveOpens(), 1u);
  // An entry behind the cursor opens the archive again.
  ASSERT_EQ(zip.Extract(path, items[1].Name, to.To).Status, ZipReader::Outcome::Ok);
  EXPECT_EQ(to.Memory.Bytes(), items[1].Data);
  EXPECT_EQ(zip.ArchiveOpens(), 2u);
}

TEST(ZipReader, AnArchiveChangedBetweenEntriesIsReadAgain) {
  test::TempDir dir;
  const std::string path = dir / "a.zip";
  test::WriteArchive(path, test::Format::Zip, {{"a.nds", test::Pattern(900, 1)}, {"b.nds", test::Pattern(900, 2)}});
  ZipReader zip;
  Destination to(dir.Folder());
  // After this the reader holds the old archive open, with its cursor past a.nds.
  ASSERT_EQ(zip.Extract(path, "a.nds", to.To).Status, ZipReader::Outcome::Ok);
  // Replaced by another archive of the same path (a new file, as an archiver writes it).
  test::WriteArchive(dir / "new.zip", test::Format::Zip,
                     {{"b.nds", test::Pattern(1200, 7)}, {"a.nds", test::Pattern(900, 1)}});
  // rename puts a new file at the same path, one in which b.nds comes first with other data. The
  // next extract must read the new archive, not continue in the old open one.
  std::filesystem::rename(dir / "new.zip", path);
  ASSERT_EQ(zip.Extract(path, "b.nds", to.To).Status, ZipReader::Outcome::Ok);
  EXPECT_EQ(to.Memory.Bytes(), test::Pattern(1200, 7));
}

TEST(ZipReader, NotAZipListsNothingAndSaysWhyAMissingFileIsAFileError) {
  test::TempDir dir;
  ZipReader zip;
  // Non-ZIP data does not throw on Open: the list stays empty and ListProblem says why. A missing
  // file throws FileError from both Open and Extract, while the fake file only gives Damaged.
  zip.Open(dir.Write("fake.zip", Bytes(300, 'x')));
  EXPECT_EQ(zip.Count(), 0u);
  EXPECT_NE(zip.ListProblem(), "");
  EXPECT_THROW(zip.Open(dir / "missing.zip"), FileError);
  Destination to(dir.Folder());
  EXPECT_EQ(zip.Extract(dir / "fake.zip", "a.nds", to.To).Status, ZipReader::Outcome::Damaged);
  EXPECT_THROW(zip.Extract(dir / "missing.zip", "a.nds", to.To), FileError);
}

// Where an entry is read out to: memory, or (recorded as larger than the limit) a file.
struct WhereCase {
  const char *Name;
  int64_t MemoryLimit;
};
// InAFile's limit of 1000 bytes is below the 5000-byte entry, so each damage case is also checked
// on the path that writes a file.
const WhereCase Wheres[] = {{"InMemory", InMemoryLimit}, {"InAFile", 1000}};

class ZipDamage : public ::testing::TestWithParam<WhereCase> {};

// More bytes than recorded, fewer, or a bad CRC: always a failure that leaves nothing behind.
TEST_P(ZipDamage, IsAFailureNeverAShortOrLongImage) {
  test::TempDir dir;
  const Bytes data = test::Pattern(5000);
  const std::string stored = dir / "stored.zip";
  // Stored, so that the data lies verbatim in the file and one byte can be flipped. The deflated
  // copy is used for the size changes.
  test::WriteArchive(stored, test::Format::Zip, {{"a.nds", data}}, "zip:compression=store");
  Bytes flipped = test::ReadAll(stored);
  flipped[test::Find(flipped, data) + 1234] ^= 0x01;
  const std::string deflated = dir / "deflated.zip";
  test::WriteArchive(deflated, test::Format::Zip, {{"a.nds", data}});
  Bytes longer = test::ReadAll(deflated), shorter = longer;
  // The recorded size becomes 7 bytes more and 1000 bytes fewer than the real 5000, while the
  // compressed data itself stays as it was.
  test::SetZipRecordedSize(longer, 5007);
  test::SetZipRecordedSize(shorter, 4000);

  const struct {
    const char *Label;
    Bytes Archive;
  } cases[] = {
      {"flipped byte (bad CRC)", flipped}, {"recorded size too large", longer}, {"recorded size too small", shorter}};
  for (const auto &c : cases) {
    // Each case gets a fresh output folder and reader, and the damaged archive is rewritten under
    // the same name.
    test::TempDir out;
    const std::string path = dir.Write("damaged.zip", c.Archive);
    ZipReader zip;
    Destination to(out.Folder(), GetParam().MemoryLimit);
    const auto result = zip.Extract(path, "a.nds", to.To);
    EXPECT_EQ(result.Status, ZipReader::Outcome::Damaged) << c.Label;
    EXPECT_FALSE(result.Reason.empty()) << c.Label;
    // Neither a partial image in memory nor a partial file may remain after the damage is found.
    EXPECT_EQ(to.Memory.Size(), 0) << c.Label;
    EXPECT_EQ(FilesIn(out.Folder()), Names{}) << c.Label;
  }
}

// The name function gives the instances the suffixes InMemory and InAFile instead of numbers.
INSTANTIATE_TEST_SUITE_P(Where, ZipDamage, ::testing::ValuesIn(Wheres),
                         [](const ::testing::TestParamInfo<WhereCase> &info) { return std::string(info.param.Name); });

TEST(ZipReader, AnEntryRecordedAsLargeIsWrittenToAFileWithHolesForZeros) {
  test::TempDir dir;
  // Zeros, then a pattern, then zeros again: the zeros become holes, the length is exact.
  Bytes data(6 << 20, 0);
  const Bytes middle = test::Pattern(300000, 5);
  // The 300000-byte pattern starts 17 bytes past 2 MiB. The 6 MiB file therefore holds 2 MiB plus
  // 17 zeros, the pattern, and about 3.7 MiB of zeros after it.
  std::copy(middle.begin(), middle.end(), data.begin() + (2 << 20) + 17);
  const std::string path = dir / "big.zip";
  test::WriteArchive(path, test::Format::Zip, {{"Dir/big.nds", data}});
  test::TempDir out;
  // The 1 MiB memory limit is below the entry's 6 MiB, so the entry must go to a file.
  Destination to(out.Folder(), 1 << 20);
  ZipReader zip;
  int64_t largest = 0;
  // Every call must carry the full 6 MiB total, and the largest current must reach it.
  zip.OnDecompressFile = [&](int64_t current, int64_t total) {
    largest = std::max(largest, current);
    EXPECT_EQ(total, static_cast<int64_t>(data.size()));
    return true;
  };
  const auto result = zip.Extract(path, "Dir/big.nds", to.To);
  ASSERT_EQ(result.Status, ZipReader::Outcome::Ok) << result.Reason;
  EXPECT_EQ(to.Memory.Size(), 0);
  EXPECT_EQ(largest, static_cast<int64_t>(data.size()));
  ASSERT_EQ(std::filesystem::path(result.TemporaryPath).parent_path().string() + "/", out.Folder());
  // rfind from position 0 is a starts-with check: the temporary name begins with .snipwell- inside
  // the out folder.
  EXPECT_EQ(std::filesystem::path(result.TemporaryPath).filename().string().rfind(".snipwell-", 0), 0u);
  EXPECT_EQ(test::ReadAll(result.TemporaryPath), data);
  struct stat st {};
  ASSERT_EQ(::stat(result.TemporaryPath.c_str(), &st), 0);
  // st_blocks counts 512-byte units. Less than 1 MiB allocated for a 6 MiB file with about 300000
  // non-zero bytes shows the zero runs were left as holes.
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "zero blocks take no disk space";
}

TEST(ZipReader, StoppingLeavesNothingBehind) {
  test::TempDir dir;
  const Bytes data = test::Pattern(3 << 20);
  const std::string path = dir / "a.zip";
  test::WriteArchive(path, test::Format::Zip, {{"a.nds", data}, {"b.nds", test::Pattern(100)}});
  for (const WhereCase &where : Wheres) {
    test::TempDir out;
    Destination to(out.Folder(), where.MemoryLimit);
    ZipReader zip;
    int calls = 0;
    // The second progress call stops the extract. With the InAFile limit of 1000, the 3 MiB entry
    // is being written to a file when it is stopped.
    zip.OnDecompressFile = [&](int64_t, int64_t) { return ++calls < 2; };
    EXPECT_EQ(zip.Extract(path, "a.nds", to.To).Status, ZipReader::Outcome::Aborted) << where.Name;
    EXPECT_EQ(calls, 2) << where.Name << ": no block is read after the stop";
    EXPECT_EQ(to.Memory.Size(), 0) << where.Name;
    EXPECT_EQ(FilesIn(out.Folder()), Names{}) << where.Name;
    // The archive is still usable for the next entry.
    zip.OnDecompressFile = {};
    // Clearing the callback and reading b.nds from the same reader shows the stop left the reader
    // usable.
    EXPECT_EQ(zip.Extract(path, "b.nds", to.To).Status, ZipReader::Outcome::Ok) << where.Name;
  }
}

TEST(ZipReader, UnsafeLinkEncryptedAndOversizedEntriesAreRefused) {
  test::TempDir dir;
  const struct {
    const char *Label;
    std::vector<test::ArchiveItem> Items;
    std::string Passphrase;
  } cases[] = {
      {"parent folder", {{"../x.nds", test::Pattern(600)}}, ""},
      {"absolute", {{"/tmp/x.nds", test::Pattern(600)}}, ""},
      {"symbolic link", {{"x.nds", {}, "/etc/passwd"}}, ""},
      {"encrypted", {{"x.nds", test::Pattern(600)}}, "secret"},
  };
  for (const auto &c : cases) {
    const std::string path = dir / "refused.zip";
    // The encrypted case is written with a passphrase. In every case Count is still 1, so refused
    // entries are listed and only their extraction fails.
    test::WriteArchive(path, test::Format::Zip, c.Items, "", c.Passphrase);
    ZipReader zip;
    zip.Open(path);
    ASSERT_EQ(zip.Count(), 1u) << c.Label;
    Destination to(dir.Folder());
    // Each entry is asked for by the name the reader listed, so the refusal comes from the entry
    // itself, not from a failed lookup.
    EXPECT_EQ(zip.Extract(path, zip.FileName(0), to.To).Status, ZipReader::Outcome::Refused) << c.Label;
    EXPECT_EQ(to.Memory.Size(), 0) << c.Label;
  }

  // A recorded size of 3 GiB is refused before anything is allocated or written for it.
  const std::string huge = dir / "huge.zip";
  test::WriteArchive(huge, test::Format::Zip, {{"x.nds", test::Pattern(600)}});
  Bytes bytes = test::ReadAll(huge);
  // Only the recorded size is changed: the real data is 600 bytes and the default memory limit
  // applies, so the refusal must come from the recorded size.
  test::SetZipRecordedSize(bytes, 0xC0000000u);
  dir.Write("huge.zip", bytes);
  test::TempDir out;
  ZipReader zip;
  Destination to(out.Folder());
  EXPECT_EQ(zip.Extract(huge, "x.nds", to.To).Status, ZipReader::Outcome::Refused);
  EXPECT_EQ(FilesIn(out.Folder()), Names{});
}

// A name stored without the UTF-8 mark in another code page (here Latin-1 "é"), and one marked
// UTF-8 that is not: both are listed, the list goes on after them, and the first is found
// again under the name it was listed with.
TEST(ZipReader, NamesThatAreNotUtf8AreRepairedAndTheListGoesOn) {
  test::TempDir dir;
  const std::string path = dir / "names.zip";
  test::WriteArchive(path, test::Format::Zip,
                     {{"CafeX.nds", test::Pattern(700, 1)},
                      {"Caf\xC3\xA9.nds", test::Pattern(700, 2)},
                      {"Z.nds", test::Pattern(700, 3)}});
  Bytes bytes = test::ReadAll(path);
  // A ZIP stores each name twice, in the local header and in the central directory, hence the
  // count of 2. Each replacement keeps the name's length of 9 bytes.
  ASSERT_EQ(test::ReplaceBytes(bytes, "CafeX.nds", std::string("Caf\xE9X.nds")), 2u);
  // The second name carries the UTF-8 mark (bit 11 of the flags); a lone continuation byte
  // makes it invalid.
  ASSERT_EQ(test::ReplaceBytes(bytes, "Caf\xC3\xA9.nds", "Caf\xA9\xC3.nds"), 2u);
  dir.Write("names.zip", bytes);

  ZipReader zip;
  zip.Open(path);
  // Names that needed repair are not a list problem.
  EXPECT_EQ(zip.ListProblem(), "");
  ASSERT_EQ(zip.Count(), 3u);
  // The byte that is not UTF-8 is replaced by a fixed three-byte sequence, the same one searched
  // for in the second name.
  EXPECT_EQ(zip.FileName(0), "Caf\xEF\xBF\xBDX.nds");
  EXPECT_NE(zip.FileName(1).find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(zip.FileName(2), "Z.nds");
  // Both bad names count as repaired, and the valid Z.nds is listed after them unchanged.
  EXPECT_EQ(zip.RepairedNames(), 2u);
  Destination to(dir.Folder());
  // The entry is found under its repaired listed name, not its stored bytes.
  ASSERT_EQ(zip.Extract(path, zip.FileName(0), to.To).Status, ZipReader::Outcome::Ok);
  EXPECT_EQ(to.Memory.Bytes(), test::Pattern(700, 1));
  ASSERT_EQ(zip.Extract(path, "Z.nds", to.To).Status, ZipReader::Outcome::Ok);
  EXPECT_EQ(to.Memory.Bytes(), test::Pattern(700, 3));
}

TEST(ZipReader, Utf8NamesAreListedAsStored) {
  test::TempDir dir;
  const std::string path = dir / "utf8.zip";
  const Names names = {"Caf\xC3\xA9.nds", "\xE3\x83\x9D\xE3\x82\xB1\xE3\x83\xA2\xE3\x83\xB3.nds", "z.gba"};
  test::WriteArchive(path, test::Format::Zip,
                     {{names[0], test::Pattern(10)}, {names[1], test::Pattern(20)}, {names[2], test::Pattern(30)}});
  ZipReader zip;
  zip.Open(path);
  EXPECT_EQ(zip.ListProblem(), "");
  EXPECT_EQ(zip.RepairedNames(), 0u);
  ASSERT_EQ(zip.Count(), 3u);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(zip.FileName(i), names[i]);
  Destination to(dir.Folder());
  // The entry is found by its multi-byte name as stored and holds its own 20 bytes.
  ASSERT_EQ(zip.Extract(path, names[1], to.To).Status, ZipReader::Outcome::Ok);
  EXPECT_EQ(to.Memory.Bytes(), test::Pattern(20));
}

} // namespace
} // namespace snipwell
