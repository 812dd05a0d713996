// The ZIP reader: entry list from the central directory, extraction into memory, and refusal
// of damaged or unsafe entries.
#include "archives/ZipReader.h"
#include "archives/ArchiveFixtures.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using test::Bytes;

TEST(ZipReader, ListsStoredNamesInOrderAndFindsTheFirstOfTwoEqualNames) {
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
  EXPECT_EQ(zip.Find("folder/game.gba"), ZipReader::NotFound) << "the lookup keeps case";
  ASSERT_EQ(zip.Find("dup.nds"), 0u);

  std::vector<std::pair<int64_t, int64_t>> progress;
  zip.OnDecompressFile = [&](int64_t current, int64_t total) { progress.emplace_back(current, total); };
  MemoryStream out;
  const auto result = zip.Extract(zip.Find("dup.nds"), out);
  ASSERT_EQ(result.Status, ZipReader::Outcome::Ok) << result.Reason;
  EXPECT_EQ(out.Bytes(), first);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>(70000, 70000)));
}

TEST(ZipReader, NotAZipHasNoEntriesAndAMissingFileIsAFileError) {
  test::TempDir dir;
  ZipReader zip;
  zip.Open(dir.Write("fake.zip", Bytes(300, 'x')));
  EXPECT_EQ(zip.Count(), 0u);
  EXPECT_THROW(zip.Open(dir / "missing.zip"), FileError);
}

// A stored ZIP of one entry whose data is Pattern(size): the data can be found in the bytes.
Bytes StoredZip(const test::TempDir &dir, const std::string &name, size_t size) {
  const std::string path = dir / "stored.zip";
  test::WriteArchive(path, test::Format::Zip, {{name, test::Pattern(size)}}, "zip:compression=store");
  return test::ReadAll(path);
}

TEST(ZipReader, DamagedDataIsAFailureNeverAShortBuffer) {
  test::TempDir dir;
  Bytes flipped = StoredZip(dir, "a.nds", 5000);
  flipped[test::Find(flipped, test::Pattern(5000)) + 1234] ^= 0x01;

  // A deflated entry whose recorded size (in the local header, the data descriptor and the
  // central directory alike) is 7 bytes more than its data inflates to.
  const std::string deflated = dir / "deflated.zip";
  test::WriteArchive(deflated, test::Format::Zip, {{"a.nds", test::Pattern(5000)}});
  Bytes longer = test::ReadAll(deflated);
  longer[22] += 7;
  longer[test::Find(longer, Bytes{'P', 'K', 7, 8}) + 12] += 7;
  longer[test::Find(longer, Bytes{'P', 'K', 1, 2}) + 24] += 7;

  const struct {
    const char *Label;
    Bytes Archive;
  } cases[] = {{"flipped byte (bad CRC)", flipped}, {"recorded size too large", longer}};
  for (const auto &c : cases) {
    const std::string path = dir.Write("damaged.zip", c.Archive);
    ZipReader zip;
    zip.Open(path);
    ASSERT_EQ(zip.Count(), 1u) << c.Label;
    MemoryStream out;
    const auto result = zip.Extract(0, out);
    EXPECT_EQ(result.Status, ZipReader::Outcome::Damaged) << c.Label;
    EXPECT_FALSE(result.Reason.empty()) << c.Label;
    EXPECT_EQ(out.Size(), 0) << c.Label;
  }
}

TEST(ZipReader, UnsafeLinkAndEncryptedEntriesAreRefused) {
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
    test::WriteArchive(path, test::Format::Zip, c.Items, "", c.Passphrase);
    ZipReader zip;
    zip.Open(path);
    ASSERT_EQ(zip.Count(), 1u) << c.Label;
    MemoryStream out;
    EXPECT_EQ(zip.Extract(0, out).Status, ZipReader::Outcome::Refused) << c.Label;
    EXPECT_EQ(out.Size(), 0) << c.Label;
  }

  // A recorded size of 3 GiB is refused before anything is allocated for it.
  const std::string huge = dir / "huge.zip";
  test::WriteArchive(huge, test::Format::Zip, {{"x.nds", test::Pattern(600)}});
  Bytes bytes = test::ReadAll(huge);
  const Bytes threeGiB = {0, 0, 0, 0xC0};
  std::copy(threeGiB.begin(), threeGiB.end(), bytes.begin() + 22);
  std::copy(threeGiB.begin(), threeGiB.end(), bytes.begin() + test::Find(bytes, Bytes{'P', 'K', 7, 8}) + 12);
  std::copy(threeGiB.begin(), threeGiB.end(), bytes.begin() + test::Find(bytes, Bytes{'P', 'K', 1, 2}) + 24);
  ZipReader zip;
  zip.Open(dir.Write("huge.zip", bytes));
  ASSERT_EQ(zip.Count(), 1u);
  MemoryStream out;
  EXPECT_EQ(zip.Extract(0, out).Status, ZipReader::Outcome::Refused);
}

} // namespace
} // namespace snipwell
