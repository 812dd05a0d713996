// The 7z layer: loading, entry search through the record and its problems, typed extraction
// with its report, progress and Stop, and the archive kept open between entries.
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
  // The library is unloaded first so that the load below really happens, whatever an earlier test
  // left behind; a second Load7zLibrary on a loaded library returns false and does nothing.
  Loaded7z() {
    Unload7zLibrary();
    Load7zLibrary();
  }
  // Unloading on scope exit makes SevenZipLibrary() return nullptr again, so no test inherits a
  // loaded library from another.
  ~Loaded7z() { Unload7zLibrary(); }
};

// Lists the bare names directly inside folder without descending into subfolders. They are sorted
// so that comparisons with an expected list don't depend on directory order.
std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// This test uses no Loaded7z because it drives the load and unload steps itself and checks the
// result of each one.
TEST(SevenZipLibrary, LoadsOnceAndUnloadsUntilLoadedAgain) {
  Unload7zLibrary();
  EXPECT_EQ(SevenZipLibrary(), nullptr);
  EXPECT_TRUE(Load7zLibrary());
  EXPECT_FALSE(Load7zLibrary()) << "already loaded: nothing happens";
  EXPECT_NE(SevenZipLibrary(), nullptr);
  EXPECT_TRUE(Unload7zLibrary());
  EXPECT_EQ(SevenZipLibrary(), nullptr);
  // The archive path does not exist, yet the answer is SevenZipFailed, the outcome of having no
  // library, not the SevenZipError of a bad archive.
  EXPECT_EQ(Extract7z(nullptr, "/a.7z", "a.nds", "/tmp/"), SevenZipFailed);
}

TEST(SevenZipLibrary, FindWalksEveryEntryWithItsNameAtOffset26) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string path = dir / "a.7z";
  // The third entry has no data and a name that is only an extension, so empty entries and odd
  // names must also be walked.
  test::WriteArchive(path, test::Format::SevenZip,
                     {{"a.nds", test::Pattern(1000)}, {"Folder/B.GBA", test::Pattern(10)}, {".nds", {}}});
  const SevenZipEntryPoints &lib = *SevenZipLibrary();
  SevenZipHandle handle = lib.SevenZipOpenArchive(nullptr, path.c_str(), 0);
  ASSERT_NE(handle, nullptr);
  SevenZipEntryRecord record{};
  std::vector<std::string> names;
  // The name is read from byte 26 of the raw record rather than from a named field. This pins the
  // record layout: the entry name must begin at that offset.
  const auto *raw = reinterpret_cast<const char *>(&record);
  // FindFirst and FindNext return 0 while an entry was found, and the loop ends on any other
  // value. Names must come back in stored order, with their folder part.
  for (int found = lib.SevenZipFindFirst(handle, "*.*", &record); found == 0;
       found = lib.SevenZipFindNext(handle, &record))
    names.emplace_back(raw + 26);
  lib.SevenZipCloseArchive(handle);
  EXPECT_EQ(names, (std::vector<std::string>{"a.nds", "Folder/B.GBA", ".nds"}));
}

TEST(SevenZipLibrary, NotA7zArchiveOpensToNothingFoundAndSaysWhy) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string path = dir.Write("fake.7z", Bytes(200, 'x'));
  const SevenZipEntryPoints &lib = *SevenZipLibrary();
  // The handle is not asserted non-null. FindFirst and CloseArchive are called on whatever came
  // back, and only the problem text and the -1 from FindFirst are required.
  SevenZipHandle handle = lib.SevenZipOpenArchive(nullptr, path.c_str(), 0);
  EXPECT_NE(lib.SevenZipGetSearchProblems().Error, "");
  SevenZipEntryRecord record{};
  EXPECT_EQ(lib.SevenZipFindFirst(handle, "*.*", &record), -1);
  lib.SevenZipCloseArchive(handle);
}

// A 7z cut short: the search says why it ended, whatever it found before.
TEST(SevenZipLibrary, ATruncatedArchiveIsAProblemOfTheSearch) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string path = dir / "a.7z";
  test::WriteArchive(path, test::Format::SevenZip, {{"a.nds", test::Pattern(40000)}, {"b.nds", test::Pattern(900)}});
  Bytes bytes = test::ReadAll(path);
  // Only the first half of the bytes is kept. Opening may already fail on this, which is why the
  // handle is checked before searching, and either way a problem must be recorded.
  bytes.resize(bytes.size() / 2);
  dir.Write("cut.7z", bytes);
  const SevenZipEntryPoints &lib = *SevenZipLibrary();
  SevenZipHandle handle = lib.SevenZipOpenArchive(nullptr, (dir / "cut.7z").c_str(), 0);
  if (handle != nullptr) {
    SevenZipEntryRecord record{};
    // The loop body is empty: the search is only run to its end so that it records why it stopped.
    for (int found = lib.SevenZipFindFirst(handle, "*.*", &record); found == 0;
         found = lib.SevenZipFindNext(handle, &record)) {
    }
    lib.SevenZipCloseArchive(handle);
  }
  // The problems are read after the handle is closed, or when none was opened, so they must
  // outlive the handle.
  EXPECT_NE(lib.SevenZipGetSearchProblems().Error, "");
}

TEST(SevenZipLibrary, Utf8NamesAreFoundAsStored) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string path = dir / "u.7z";
  const std::string name = "Caf\xC3\xA9 \xE3\x83\x9D.nds";
  test::WriteArchive(path, test::Format::SevenZip,
                     {{"a.nds", Bytes(5, 1)}, {name, Bytes(5, 2)}, {"z.nds", Bytes(5, 3)}});
  const SevenZipEntryPoints &lib = *SevenZipLibrary();
  SevenZipHandle handle = lib.SevenZipOpenArchive(nullptr, path.c_str(), 0);
  ASSERT_NE(handle, nullptr);
  SevenZipEntryRecord record{};
  std::vector<std::string> names;
  for (int found = lib.SevenZipFindFirst(handle, "*.*", &record); found == 0;
       found = lib.SevenZipFindNext(handle, &record))
    names.emplace_back(record.FileName);
  lib.SevenZipCloseArchive(handle);
  EXPECT_EQ(names, (std::vector<std::string>{"a.nds", name, "z.nds"}));
  EXPECT_EQ(lib.SevenZipGetSearchProblems().Error, "");
  // No name counts as repaired, because every stored name is valid UTF-8.
  EXPECT_EQ(lib.SevenZipGetSearchProblems().RepairedNames, 0u);
}

// The verdict comes from the words in the text. An empty report is success. "error:" in any case
// means SevenZipError, even beside "Everything is Ok". An abort outweighs an error in the same
// text, and "error" without a colon is not enough.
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
  // A stale file of the same name already sits in the output folder. Afterwards it holds the new
  // data and is the only file, so it was replaced, not kept beside a copy or a leftover temporary.
  dir.Write("out dir/Game One.nds", Bytes{'o', 'l', 'd'});
  // Only the entry's last path component is written into the destination folder, whose path has a
  // blank and ends with a separator.
  EXPECT_EQ(Extract7z(nullptr, archive, "Some Folder/Game One.nds", dir / "out dir/"), SevenZipOk);
  EXPECT_EQ(test::ReadAll(dir / "out dir/Game One.nds"), wanted);
  EXPECT_EQ(FilesIn(dir / "out dir"), (std::vector<std::string>{"Game One.nds"}));
}

TEST(SevenZipExtract, FailuresAreErrorsAndLeaveNothingBehind) {
  Loaded7z loaded;
  test::TempDir dir;
  const std::string good = dir / "good.7z";
  // Stored without compression so that the first entry's bytes lie verbatim in the archive and can
  // be located and damaged.
  test::WriteArchive(good, test::Format::SevenZip, {{"a.nds", test::Pattern(5000)}, {"q\"uote.nds", Bytes(600, 1)}},
                     "7zip:compression=store");
  Bytes damagedBytes = test::ReadAll(good);
  // One bit flipped 100 bytes into the stored data of a.nds leaves the headers readable, so the
  // failure has to come from the data check during extraction.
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
      {"not an archive", dir.Write("fake.7z", Bytes(100, 'x')), "a.nds"},
      {"parent folder", unsafe, "../x.nds"},
      {"absolute", unsafe, "/tmp/x.nds"},
      {"symbolic link", unsafe, "l.nds"},
  };
  // The same out folder serves every case. create_directories does nothing when the folder exists,
  // so a leftover from one case would also fail every later case.
  for (const auto &c : cases) {
    std::filesystem::create_directories(dir / "out");
    EXPECT_EQ(Extract7z(nullptr, c.Archive, c.Entry, dir / "out/"), SevenZipError) << c.Label;
    EXPECT_TRUE(FilesIn(dir / "out").empty()) << c.Label;
  }
  // The path-escaping entries must not land outside out, neither beside it in dir nor at the
  // absolute path they name.
  EXPECT_FALSE(test::Exists(dir / "x.nds"));
  EXPECT_FALSE(test::Exists("/tmp/x.nds"));
}

TEST(SevenZipExtract, NeverWritesThroughASymbolicLink) {
  Loaded7z loaded;
  test::TempDir dir;
  test::TempDir outside;
  outside.Write("victim.nds", Bytes{'k', 'e', 'e', 'p'});
  std::filesystem::create_directories(dir / "out");
  // The destination name already exists as a link into another folder. Extraction must fail rather
  // than follow it, and the link's target keeps its four bytes.
  std::filesystem::create_symlink(outside / "victim.nds", dir / "out/a.nds");
  const std::string archive = dir / "a.7z";
  test::WriteArchive(archive, test::Format::SevenZip, {{"a.nds", test::Pattern(700)}});
  EXPECT_EQ(Extract7z(nullptr, archive, "a.nds", dir / "out/"), SevenZipError);
  EXPECT_EQ(test::ReadAll(outside / "victim.nds"), (Bytes{'k', 'e', 'e', 'p'}));
}

// Every character is taken as it is: nothing is quoted into a command text.
TEST(SevenZipExtract, PathsAndNamesWithQuotesAndBlanksWork) {
  Loaded7z loaded;
  test::TempDir dir;
  const Bytes data = test::Pattern(3000, 9);
  // The archive, the entry's folder and name, and the output folder hold quotes, blanks and text
  // shaped like command-line switches.
  const std::string archive = dir / "my \"best\" -y games.7z";
  const std::string entry = "Sub \"Dir\"/q\"uote -o x.nds";
  test::WriteArchive(archive, test::Format::SevenZip, {{"other.nds", Bytes(10, 1)}, {entry, data}});
  const std::string folder = dir / "out \"here\"/";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(Extract7z(nullptr, archive, entry, folder), SevenZipOk);
  // Only the entry's last component arrives, with its quotes and blanks intact.
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"q\"uote -o x.nds"}));
  EXPECT_EQ(test::ReadAll(folder + "q\"uote -o x.nds"), data);
}

TEST(SevenZipExtractor, KeepsTheArchiveOpenAndReportsEachEntry) {
  Loaded7z loaded;
  test::TempDir dir;
  std::vector<test::ArchiveItem> items;
  for (int i = 0; i < 30; ++i)
    items.emplace_back("d/g" + std::to_string(i) + ".nds", test::Pattern(5000 + 100 * i, static_cast<uint8_t>(i)));
  // The loop below stops one item short of the end, so this duplicate is never asked for by index;
  // it only matters when d/g3.nds is looked up by name later.
  items.emplace_back("d/g3.nds", test::Pattern(10, 99)); // a second entry of that name
  const std::string archive = dir / "many.7z";
  test::WriteArchive(archive, test::Format::SevenZip, items);
  SevenZipExtractor extractor;
  // Entries are asked for in stored order, each right after the one before, so the extractor can
  // keep reading forward in the archive it holds open.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    const SevenZipResult result = extractor.Extract(archive, items[i].Name, dir.Folder());
    ASSERT_EQ(result.Outcome, SevenZipOk) << result.Report;
    // Every success carries the same report text: two blanks after Extracting, the entry name, a
    // blank line, then the Ok line.
    EXPECT_EQ(result.Report, "Extracting  " + items[i].Name + "\n\nEverything is Ok\n");
    EXPECT_EQ(test::ReadAll(result.TemporaryPath), items[i].Data) << items[i].Name;
    // The temporary file is placed directly in the folder passed in. dir.Folder() ends with a
    // separator, hence the added slash.
    EXPECT_EQ(std::filesystem::path(result.TemporaryPath).parent_path().string() + "/", dir.Folder());
    // Each temporary file is removed so that the final listing can prove nothing else was left in
    // the folder.
    std::filesystem::remove(result.TemporaryPath);
  }
  EXPECT_EQ(extractor.ArchiveOpens(), 1u) << "one pass over the archive, each solid block decoded once";
  // Back to an earlier entry: read again from the start; the first of two equal names wins.
  const SevenZipResult again = extractor.Extract(archive, "d/g3.nds", dir.Folder());
  ASSERT_EQ(again.Outcome, SevenZipOk) << again.Report;
  EXPECT_EQ(test::ReadAll(again.TemporaryPath), items[3].Data);
  std::filesystem::remove(again.TemporaryPath);
  EXPECT_EQ(extractor.ArchiveOpens(), 2u);
  // Names match with case, so G3 is not g3. The result is an error whose Reason names the asked
  // entry, and no file is created for it.
  const SevenZipResult missing = extractor.Extract(archive, "d/G3.nds", dir.Folder());
  EXPECT_EQ(missing.Outcome, SevenZipError);
  EXPECT_EQ(missing.Reason, "no such entry: d/G3.nds");
  EXPECT_EQ(FilesIn(dir.Folder()), std::vector<std::string>{"many.7z"});
}

TEST(SevenZipExtractor, ReportsProgressPerBlockAndStopsWhenAsked) {
  Loaded7z loaded;
  test::TempDir dir;
  // 3 MiB of data, so that decoding reports progress in several steps.
  const Bytes data = test::Pattern(3 << 20, 4);
  const std::string archive = dir / "a.7z";
  test::WriteArchive(archive, test::Format::SevenZip, {{"a.nds", data}, {"b.nds", test::Pattern(700)}});
  SevenZipExtractor extractor;
  std::vector<std::pair<int64_t, int64_t>> steps;
  // The callback receives bytes done and the entry's total, and returning true lets extraction go
  // on.
  extractor.OnProgress = [&](int64_t done, int64_t total) {
    steps.emplace_back(done, total);
    return true;
  };
  SevenZipResult result = extractor.Extract(archive, "a.nds", dir.Folder());
  ASSERT_EQ(result.Outcome, SevenZipOk) << result.Report;
  std::filesystem::remove(result.TemporaryPath);
  ASSERT_GT(steps.size(), 2u) << "more than one block of progress";
  // The last step reaches the full size. Because is_sorted compares the pairs by done and then by
  // total, the reported progress never goes back.
  EXPECT_EQ(steps.back(), (std::pair<int64_t, int64_t>(data.size(), data.size())));
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

  // Stopped at its second block: aborted, nothing left, the next entry still comes.
  extractor.Close();
  int calls = 0;
  // The first call returns true and the second false. Extraction stops at the second report, and
  // no third call may follow.
  extractor.OnProgress = [&](int64_t, int64_t) { return ++calls < 2; };
  result = extractor.Extract(archive, "a.nds", dir.Folder());
  EXPECT_EQ(result.Outcome, SevenZipAborted) << result.Report;
  EXPECT_EQ(calls, 2);
  // An aborted extract yields no temporary path and leaves nothing in the folder but the archive.
  EXPECT_EQ(result.TemporaryPath, "");
  EXPECT_EQ(FilesIn(dir.Folder()), std::vector<std::string>{"a.7z"});
  extractor.OnProgress = {};
  // With the callback cleared, b.nds is read from the same extractor, showing the abort left it
  // usable.
  result = extractor.Extract(archive, "b.nds", dir.Folder());
  ASSERT_EQ(result.Outcome, SevenZipOk) << result.Report;
  EXPECT_EQ(test::ReadAll(result.TemporaryPath), test::Pattern(700));
}

TEST(SevenZipExtractor, NeedsTheLibraryLoaded) {
  // The library is unloaded and no Loaded7z reloads it. Extract must answer SevenZipFailed and
  // write nothing into the folder.
  Unload7zLibrary();
  test::TempDir dir;
  const std::string archive = dir / "a.7z";
  test::WriteArchive(archive, test::Format::SevenZip, {{"a.nds", test::Pattern(70)}});
  SevenZipExtractor extractor;
  EXPECT_EQ(extractor.Extract(archive, "a.nds", dir.Folder()).Outcome, SevenZipFailed);
  EXPECT_EQ(FilesIn(dir.Folder()), std::vector<std::string>{"a.7z"});
}

TEST(SevenZipExtract, EncryptedArchivesFail) {
  // The 7zz command-line tool builds the encrypted archives. The test fails, rather than skips,
  // when the tool is missing.
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0)
    FAIL() << "7zz is needed to make an encrypted 7z (scripts/install-deps.sh installs 7zip)";
  Loaded7z loaded;
  test::TempDir dir;
  dir.Write("src/a.nds", test::Pattern(3000));
  // With -mhe=off only the data is encrypted and the names stay readable. With -mhe=on the headers
  // are encrypted too, so the search itself meets encryption.
  for (const char *headers : {"-mhe=off", "-mhe=on"}) {
    const std::string archive = dir / (std::string("enc") + headers + ".7z");
    const std::string command =
        "cd '" + dir / "src" + "' && 7zz a -bso0 -bsp0 -psecret " + headers + " '" + archive + "' a.nds";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::filesystem::create_directories(dir / "out");
    EXPECT_EQ(Extract7z(nullptr, archive, "a.nds", dir / "out/"), SevenZipError) << headers;
    // Nothing may be written for an encrypted entry, whether or not its name could be read.
    EXPECT_TRUE(FilesIn(dir / "out").empty()) << headers;
  }
}

} // namespace
} // namespace snipwell
