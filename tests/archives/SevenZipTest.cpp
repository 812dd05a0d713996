// The 7z layer: loading, entry search through the record, the command text and its report.
#include "archives/SevenZip.h"
#include "archives/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace snipwell {
namespace {

using test::Bytes;

// Loads the library for a test and leaves it unloaded afterwards.
struct Loaded7z {
  Loaded7z() {
    Unload7zLibrary();
    Load7zLibrary();
  }
  ~Loaded7z() { Unload7zLibrary(); }
};

std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SevenZipLibrary, LoadsOnceAndUnloadsUntilLoadedAgain) {
  Unload7zLibrary();
  EXPECT_EQ(SevenZipLibrary(), nullptr);
  EXPECT_TRUE(Load7zLibrary());
  EXPECT_FALSE(Load7zLibrary()) << "already loaded: nothing happens";
  EXPECT_NE(SevenZipLibrary(), nullptr);
  EXPECT_TRUE(Unload7zLibrary());
  EXPECT_EQ(SevenZipLibrary(), nullptr);
  EXPECT_EQ(Extract7z(nullptr, "/a.7z", "a.nds", "/tmp/"), SevenZipFailed);
}

TEST(SevenZipLibrary, FindWalksEveryEntryWithItsNameAtOffset26) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string path = dir / "a.7z";
  test::WriteArchive(path, test::Format::SevenZip,
                     {{"a.nds", test::Pattern(1000)}, {"Folder/B.GBA", test::Pattern(10)}, {".nds", {}}});
  const SevenZipEntryPoints &lib = *SevenZipLibrary();
  SevenZipHandle handle = lib.SevenZipOpenArchive(nullptr, path.c_str(), 0);
  ASSERT_NE(handle, nullptr);
  SevenZipEntryRecord record{};
  std::vector<std::string> names;
  const auto *raw = reinterpret_cast<const char *>(&record);
  for (int found = lib.SevenZipFindFirst(handle, "*.*", &record); found == 0;
       found = lib.SevenZipFindNext(handle, &record))
    names.emplace_back(raw + 26);
  lib.SevenZipCloseArchive(handle);
  EXPECT_EQ(names, (std::vector<std::string>{"a.nds", "Folder/B.GBA", ".nds"}));
}

TEST(SevenZipLibrary, NotA7zArchiveOpensToNothingFound) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string path = dir.Write("fake.7z", Bytes(200, 'x'));
  const SevenZipEntryPoints &lib = *SevenZipLibrary();
  SevenZipHandle handle = lib.SevenZipOpenArchive(nullptr, path.c_str(), 0);
  SevenZipEntryRecord record{};
  EXPECT_EQ(lib.SevenZipFindFirst(handle, "*.*", &record), -1);
  lib.SevenZipCloseArchive(handle);
}

TEST(SevenZipReport, JudgedByItsTextIgnoringCase) {
  const struct {
    const char *Text;
    int Outcome;
  } cases[] = {
      {"Extracting  a.nds\n\nEverything is Ok\n", SevenZipOk},
      {"", SevenZipOk},
      {"ERROR: a.nds: CRC Failed\n", SevenZipError},
      {"Extracting a.nds\nError: x\nEverything is Ok", SevenZipError},
      {"Operation Aborted\nError: y", SevenZipAborted},
      {"error without colon", SevenZipOk},
  };
  for (const auto &c : cases)
    EXPECT_EQ(JudgeSevenZipReport(c.Text), c.Outcome) << c.Text;
}

// The wanted entry follows a large one in the same solid block, which libarchive 3.6 cannot skip.
TEST(SevenZipExtract, TakesTheNamedEntryWithoutItsFolderAndReplacesAnOldFile) {
  Loaded7z loaded;
  test::TempDir dir;
  const Bytes wanted = test::Pattern(200000, 3);
  const std::string archive = dir / "a b.7z";
  test::WriteArchive(archive, test::Format::SevenZip,
                     {{"big.nds", test::Pattern(1 << 20, 4)}, {"Some Folder/Game One.nds", wanted}});
  dir.Write("out dir/Game One.nds", Bytes{'o', 'l', 'd'});
  EXPECT_EQ(Extract7z(nullptr, archive, "Some Folder/Game One.nds", dir / "out dir/"), SevenZipOk);
  EXPECT_EQ(test::ReadAll(dir / "out dir/Game One.nds"), wanted);
  EXPECT_EQ(FilesIn(dir / "out dir"), (std::vector<std::string>{"Game One.nds"}));
}

TEST(SevenZipExtract, FailuresAreErrorsAndLeaveNothingBehind) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string good = dir / "good.7z";
  test::WriteArchive(good, test::Format::SevenZip, {{"a.nds", test::Pattern(5000)}, {"q\"uote.nds", Bytes(600, 1)}},
                     "7zip:compression=store");
  Bytes damagedBytes = test::ReadAll(good);
  damagedBytes[test::Find(damagedBytes, test::Pattern(5000)) + 100] ^= 0x10;
  const std::string damaged = dir.Write("damaged.7z", damagedBytes);
  const std::string unsafe = dir / "unsafe.7z";
  test::WriteArchive(unsafe, test::Format::SevenZip,
                     {{"../x.nds", Bytes(600, 1)}, {"/tmp/x.nds", Bytes(600, 1)}, {"l.nds", {}, "/etc/passwd"}});
  const struct {
    const char *Label;
    std::string Archive;
    std::string Entry;
  } cases[] = {
      {"bad CRC", damaged, "a.nds"},
      {"no such entry", good, "b.nds"},
      {"a quote the command cannot carry", good, "q\"uote.nds"},
      {"not an archive", dir.Write("fake.7z", Bytes(100, 'x')), "a.nds"},
      {"parent folder", unsafe, "../x.nds"},
      {"absolute", unsafe, "/tmp/x.nds"},
      {"symbolic link", unsafe, "l.nds"},
  };
  for (const auto &c : cases) {
    std::filesystem::create_directories(dir / "out");
    EXPECT_EQ(Extract7z(nullptr, c.Archive, c.Entry, dir / "out/"), SevenZipError) << c.Label;
    EXPECT_TRUE(FilesIn(dir / "out").empty()) << c.Label;
  }
  EXPECT_FALSE(test::Exists(dir / "x.nds"));
  EXPECT_FALSE(test::Exists("/tmp/x.nds"));
}

TEST(SevenZipExtract, NeverWritesThroughASymbolicLink) {
  Loaded7z loaded;
  test::TempDir dir;
  test::TempDir outside;
  outside.Write("victim.nds", Bytes{'k', 'e', 'e', 'p'});
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_symlink(outside / "victim.nds", dir / "out/a.nds");
  const std::string archive = dir / "a.7z";
  test::WriteArchive(archive, test::Format::SevenZip, {{"a.nds", test::Pattern(700)}});
  EXPECT_EQ(Extract7z(nullptr, archive, "a.nds", dir / "out/"), SevenZipError);
  EXPECT_EQ(test::ReadAll(outside / "victim.nds"), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(SevenZipCommand, ReportsWhatItCannotRead) {
  Loaded7z loaded;
  const struct { const char *Command; } cases[] = {{"e \"unterminated -y"}, {"x \"a.7z\" -y"}, {"e \"a.7z\" -q"}, {""}};
  for (const auto &c : cases) {
    char report[64];
    std::memset(report, 'z', sizeof report);
    EXPECT_NE(SevenZipLibrary()->SevenZip(nullptr, c.Command, report, sizeof report), 0) << c.Command;
    EXPECT_EQ(JudgeSevenZipReport(report), SevenZipError) << c.Command;
    EXPECT_NE(std::memchr(report, '\0', sizeof report), nullptr) << "the report stays inside its buffer";
  }
}

TEST(SevenZipExtract, EncryptedArchivesFail) {
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0)
    FAIL() << "7zz is needed to make an encrypted 7z (scripts/install-deps.sh installs 7zip)";
  Loaded7z loaded;
  test::TempDir dir;
  dir.Write("src/a.nds", test::Pattern(3000));
  for (const char *headers : {"-mhe=off", "-mhe=on"}) {
    const std::string archive = dir / (std::string("enc") + headers + ".7z");
    const std::string command =
        "cd '" + dir / "src" + "' && 7zz a -bso0 -bsp0 -psecret " + headers + " '" + archive + "' a.nds";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::filesystem::create_directories(dir / "out");
    EXPECT_EQ(Extract7z(nullptr, archive, "a.nds", dir / "out/"), SevenZipError) << headers;
    EXPECT_TRUE(FilesIn(dir / "out").empty()) << headers;
  }
}

} // namespace
} // namespace snipwell
