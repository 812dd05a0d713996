// TRAR over the real UnRAR library, on RAR 4.x and 5.0 archives of our own making.
#include "archives/RARArc.h"
#include "archives/RarWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace snipwell {
namespace {

using test::Bytes;
using test::RarEntry;

using ArchiveWriter = std::function<Bytes(const std::vector<RarEntry> &)>;

// Each FormatCase lets a test run one body over both RAR formats. Folder is the prefix for an
// entry inside folder "sub": RAR4 entries are given with a backslash and RAR5 entries with a
// slash, yet the tests expect TRAR to report and write "sub/" for both.
struct FormatCase {
  const char *Label;
  ArchiveWriter Write;
  std::string Folder; // how the format writes a folder part
};

const FormatCase Formats[] = {
    {"RAR4", [](const std::vector<RarEntry> &e) { return test::Rar4Archive(e); }, "sub\\"},
    {"RAR5", [](const std::vector<RarEntry> &e) { return test::Rar5Archive(e); }, "sub/"},
};

// Hello has five bytes and World has six, so reading the wrong entry shows up in the size as well
// as in the bytes.
const Bytes Hello = {'H', 'E', 'L', 'L', 'O'};
const Bytes World = {'W', 'O', 'R', 'L', 'D', '!'};

// A TRAR whose events are recorded.
struct Recorder {
  // The tests set ArchiveName, TargetDir and FilesToExtract on this object directly between calls
  // to List and Extract.
  TRAR Rar;
  std::vector<int> Errors;
  std::vector<std::string> Listed;
  std::vector<std::pair<std::string, bool>> Extracted;

  // The handlers capture this, so a Recorder must stay where it was built. A copy or move would
  // leave the handlers writing into the old object's vectors.
  explicit Recorder(const std::string &library = TRAR::DefaultLibraryPath()) : Rar(library) {
    Rar.OnError = [this](TRAR &, int code) { Errors.push_back(code); };
    Rar.OnListFile = [this](TRAR &, const RARHeaderData &h) { Listed.push_back(h.FileName); };
    Rar.OnExtract = [this](TRAR &, const RARHeaderData &h, bool ok) { Extracted.emplace_back(h.FileName, ok); };
  }
};

// The result is sorted so that tests can compare it with a literal list whatever order the
// iterator yields. The result is empty when the folder does not exist, which lets a test assert
// that an output folder was never created.
std::vector<std::string> FilesUnder(const std::string &folder) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(folder))
    return files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
    if (!e.is_directory())
      files.push_back(std::filesystem::relative(e.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The other tests assume this passes: every other test drives the library loaded from the same
// default path.
TEST(TRAR, LoadsTheRealLibrary) {
  TRAR rar;
  ASSERT_TRUE(rar.LoadedDLL()) << "libunrar not found at " << TRAR::DefaultLibraryPath()
                               << " (scripts/install-deps.sh installs libunrar5)";
}

// The entries are listed in archive order and their case is kept. A RAR4 backslash name comes out
// as "sub/B.GBA". The last check holds only if List leaves a.rar as the sole file in the folder.
TEST(TRAR, ListReportsEveryHeaderWithFoldersWrittenWithSlash) {
  for (const FormatCase &f : Formats) {
    test::TempDir dir;
    Recorder r;
    r.Rar.ArchiveName = dir.Write("a.rar", f.Write({{"a.nds", Hello}, {f.Folder + "B.GBA", World}, {"c.txt", Hello}}));
    r.Rar.List();
    EXPECT_EQ(r.Listed, (std::vector<std::string>{"a.nds", "sub/B.GBA", "c.txt"})) << f.Label;
    EXPECT_TRUE(r.Errors.empty()) << f.Label;
    EXPECT_TRUE(FilesUnder(dir.Folder()) == std::vector<std::string>{"a.rar"}) << "listing writes nothing";
  }
}

TEST(TRAR, ExtractTakesOnlyTheNamedEntryIgnoringCase) {
  for (const FormatCase &f : Formats) {
    test::TempDir dir;
    Recorder r;
    r.Rar.ArchiveName = dir.Write("a.rar", f.Write({{"a.nds", Hello}, {f.Folder + "b.nds", World}}));
    r.Rar.TargetDir = dir / "out/";
    r.Rar.FilesToExtract = {"SUB/B.NDS"};
    EXPECT_TRUE(r.Rar.Extract()) << f.Label;
    EXPECT_EQ(FilesUnder(dir / "out"), (std::vector<std::string>{"sub/b.nds"})) << f.Label;
    EXPECT_EQ(test::ReadAll(dir / "out/sub/b.nds"), World) << f.Label;
  }
}

// One Recorder serves both calls. An empty FilesToExtract takes every entry. A name that matches
// nothing still returns true, writes no file and raises no error.
TEST(TRAR, ExtractWithoutNamesTakesAllAndAnAbsentNameTakesNothing) {
  for (const FormatCase &f : Formats) {
    test::TempDir dir;
    Recorder r;
    r.Rar.ArchiveName = dir.Write("a.rar", f.Write({{"a.nds", Hello}, {f.Folder + "b.nds", World}}));
    r.Rar.TargetDir = dir / "all/";
    EXPECT_TRUE(r.Rar.Extract()) << f.Label;
    EXPECT_EQ(FilesUnder(dir / "all"), (std::vector<std::string>{"a.nds", "sub/b.nds"})) << f.Label;

    r.Rar.TargetDir = dir / "none/";
    r.Rar.FilesToExtract = {"missing.nds"};
    EXPECT_TRUE(r.Rar.Extract()) << f.Label;
    EXPECT_TRUE(FilesUnder(dir / "none").empty()) << f.Label;
    EXPECT_TRUE(r.Errors.empty()) << f.Label;
  }
}

// Extracting entry after entry goes on through the archive kept open; a name that lies
// behind, a changed file or a failure opens it anew, and each Extract still gives the first
// entry of its name with that entry's bytes.
TEST(TRAR, NamedExtractionsGoOnThroughTheOpenArchive) {
  const Bytes Again = {'A', 'G', 'A', 'I', 'N'};
  const Bytes Other = {'O', 'T', 'H', 'E', 'R', '!', '!'};
  // The stored bytes differ from World in one byte, so the entry fails only when its data is
  // actually read.
  RarEntry damaged{"bad.nds", World};
  damaged.StoredData = Bytes{'W', 'O', 'R', 'X', 'D', '!'};
  for (const FormatCase &f : Formats) {
    test::TempDir dir;
    Recorder r;
    r.Rar.ArchiveName =
        dir.Write("a.rar", f.Write({{"a.nds", Hello}, damaged, {"c.nds", World}, {"a.nds", Again}, {"d.nds", Other}}));
    // Each call to take numbers a new folder (out1/, out2/ ...), so one step's file never counts
    // in the next step.
    int step = 0;
    // Extracts name into a fresh folder; the file it wrote (empty when none).
    auto take = [&](const std::string &name) {
      r.Rar.TargetDir = dir / ("out" + std::to_string(++step) + "/");
      r.Rar.FilesToExtract = {name};
      r.Rar.Extract();
      const auto files = FilesUnder(r.Rar.TargetDir);
      // Zero files or several files both give empty Bytes. That is why the failing bad.nds step
      // expects {}.
      return files.size() == 1 ? test::ReadAll(r.Rar.TargetDir + files[0]) : Bytes{};
    };
    // Opens is the running count of archive opens. Trace: the first a.nds opens once. c.nds and
    // d.nds lie ahead and reuse that open, and the damaged entry is skipped unread. a.nds is now
    // behind, so the archive is reopened (2) and the first a.nds returns Hello, not Again. bad.nds
    // fails and closes the archive (still 2). The next c.nds must open again (3).
    const struct {
      const char *Name;
      Bytes Data;
      size_t Opens; // after the step
    } steps[] = {
        {"a.nds", Hello, 1}, // the first open
        {"c.nds", World, 1}, // ahead: goes on, passing the damaged entry over unread
        {"d.nds", Other, 1}, // ahead, past the second a.nds
        {"a.nds", Hello, 2}, // passed: opened anew, and the first a.nds again
        {"bad.nds", {}, 2},  // ahead, and fails: the archive is closed
        {"c.nds", World, 3}, // so opened anew
    };
    for (const auto &s : steps) {
      EXPECT_EQ(take(s.Name), s.Data) << f.Label << " " << s.Name;
      EXPECT_EQ(r.Rar.Opens(), s.Opens) << f.Label << " " << s.Name;
    }

    // The file replaced between two entries: opened anew and read from the new file.
    EXPECT_EQ(take("a.nds"), Hello) << f.Label;
    const size_t opens = r.Rar.Opens();
    // The rewritten a.rar holds a different c.nds. Getting Again back, with exactly one more open,
    // shows the change was noticed rather than the old open being reused.
    dir.Write("a.rar", f.Write({{"a.nds", Hello}, {"c.nds", Again}}));
    EXPECT_EQ(take("c.nds"), Again) << f.Label;
    EXPECT_EQ(r.Rar.Opens(), opens + 1) << f.Label;
    // After an explicit Close, even the first entry needs a fresh open.
    r.Rar.Close();
    EXPECT_EQ(take("a.nds"), Hello) << f.Label;
    EXPECT_EQ(r.Rar.Opens(), opens + 2) << f.Label;
  }
}

// Each archive holds a single entry that cannot come out whole. The cases are: data altered after
// its CRC was taken, a stored CRC that does not match the data, an encrypted entry, and an entry
// flagged to continue in a volume that does not exist. Each must fail, report at least one error
// and leave no partial file in out.
TEST(TRAR, DamagedEncryptedAndTruncatedEntriesFailAndLeaveNothing) {
  RarEntry damaged{"d.nds", Hello};
  damaged.StoredData = Bytes{'H', 'E', 'L', 'X', 'O'};
  RarEntry wrongCrc{"c.nds", Hello};
  wrongCrc.Crc = 0x12345678;
  RarEntry encrypted{"e.nds", Hello};
  encrypted.Encrypted = true;
  RarEntry split{"s.nds", Hello};
  split.ContinuesInNextVolume = true;
  // Only two of Hello's bytes are stored, because the rest would belong to the next volume.
  split.StoredData = Bytes{'H', 'E'};
  const struct {
    const char *Label;
    Bytes Archive;
  } cases[] = {
      {"RAR4 flipped byte", test::Rar4Archive({damaged})},
      {"RAR5 flipped byte", test::Rar5Archive({damaged})},
      {"RAR4 wrong CRC", test::Rar4Archive({wrongCrc})},
      {"RAR4 encrypted", test::Rar4Archive({encrypted})},
      {"RAR5 encrypted", test::Rar5Archive({encrypted})},
      {"RAR4 next volume missing", test::Rar4Archive({split}, 0x0001)},
      {"RAR5 next volume missing", test::Rar5Archive({split}, 0x0001)},
  };
  for (const auto &c : cases) {
    test::TempDir dir;
    Recorder r;
    r.Rar.ArchiveName = dir.Write("x.rar", c.Archive);
    r.Rar.TargetDir = dir / "out/";
    EXPECT_FALSE(r.Rar.Extract()) << c.Label;
    EXPECT_FALSE(r.Errors.empty()) << c.Label;
    EXPECT_TRUE(FilesUnder(dir / "out").empty()) << c.Label;
  }
}

// Every archive pairs one unsafe entry with ok.nds. The unsafe entries are a parent-folder name,
// an absolute path or a symbolic link. Extract must report exactly one CreateError, still write
// ok.nds, and put nothing anywhere else.
TEST(TRAR, UnsafeEntriesAreNeverWrittenAndTheOthersStillAre) {
  RarEntry link{"link.nds", Bytes{'/', 'e', 't', 'c'}};
  link.HostOs = 3;
  // In octal, 0120777 is the POSIX file-type bits for a symbolic link plus all permission bits.
  // The entry's data, "/etc", is the target the link would point to.
  link.Attributes = 0120777;
  const struct {
    const char *Label;
    Bytes Archive;
  } cases[] = {
      {"RAR4 ..\\", test::Rar4Archive({{"..\\x.nds", Hello}, {"ok.nds", World}})},
      {"RAR5 ../", test::Rar5Archive({{"sub/../../x.nds", Hello}, {"ok.nds", World}})},
      {"RAR5 absolute", test::Rar5Archive({{"/tmp/x.nds", Hello}, {"ok.nds", World}})},
      {"RAR4 symbolic link", test::Rar4Archive({link, {"ok.nds", World}})},
  };
  for (const auto &c : cases) {
    test::TempDir dir;
    Recorder r;
    r.Rar.ArchiveName = dir.Write("x.rar", c.Archive);
    r.Rar.TargetDir = dir / "out/";
    EXPECT_FALSE(r.Rar.Extract()) << c.Label;
    EXPECT_EQ(r.Errors, (std::vector<int>{unrar::CreateError})) << c.Label;
    // Listing the whole temp folder rather than out catches any file that escaped out through
    // "..".
    EXPECT_EQ(FilesUnder(dir.Folder()), (std::vector<std::string>{"out/ok.nds", "x.rar"})) << c.Label;
    // This check is for the absolute-path case: a file at that path would mean the entry was
    // written outside TargetDir.
    EXPECT_FALSE(test::Exists("/tmp/x.nds")) << c.Label;
  }
}

// out/sub is a link to a folder outside and out/a.nds is a link to a file outside. Both archive
// entries would be written through one of them. Extract must fail, and outside must still hold
// only victim.nds with its old bytes.
TEST(TRAR, NeverWritesThroughASymbolicLinkInTheTarget) {
  for (const FormatCase &f : Formats) {
    test::TempDir dir;
    test::TempDir outside;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directory_symlink(outside.Folder(), dir / "out/sub");
    std::filesystem::create_symlink(outside / "victim.nds", dir / "out/a.nds");
    outside.Write("victim.nds", World);
    Recorder r;
    r.Rar.ArchiveName = dir.Write("x.rar", f.Write({{f.Folder + "b.nds", Hello}, {"a.nds", Hello}}));
    r.Rar.TargetDir = dir / "out/";
    EXPECT_FALSE(r.Rar.Extract()) << f.Label;
    EXPECT_EQ(FilesUnder(outside.Folder()), (std::vector<std::string>{"victim.nds"})) << f.Label;
    EXPECT_EQ(test::ReadAll(outside / "victim.nds"), World) << f.Label;
  }
}

TEST(TRAR, NotARarArchiveFiresOneOpenErrorAndNothingElse) {
  test::TempDir dir;
  Recorder r;
  // A hundred 'x' bytes carry no RAR signature. List must fire exactly one BadArchive error and no
  // listing event.
  r.Rar.ArchiveName = dir.Write("fake.rar", Bytes(100, 'x'));
  r.Rar.List();
  EXPECT_EQ(r.Errors, (std::vector<int>{unrar::BadArchive}));
  EXPECT_TRUE(r.Listed.empty());
}

TEST(TRAR, MissingLibraryReportsError50AndDoesNothingElse) {
  test::TempDir dir;
  const std::string archive = dir.Write("a.rar", test::Rar4Archive({{"a.nds", Hello}}));
  ::setenv("SNIPWELL_UNRAR_LIBRARY", (dir / "no-such-libunrar.so").c_str(), 1);
  Recorder r;
  ::unsetenv("SNIPWELL_UNRAR_LIBRARY");
  EXPECT_FALSE(r.Rar.LoadedDLL());
  r.Rar.ArchiveName = archive;
  r.Rar.TargetDir = dir / "out/";
  r.Rar.List();
  EXPECT_FALSE(r.Rar.Extract());
  // List and Extract each report LibraryMissing once. No handler other than OnError fires, and out
  // is never created.
  EXPECT_EQ(r.Errors, (std::vector<int>{TRAR::LibraryMissing, TRAR::LibraryMissing}));
  EXPECT_TRUE(r.Listed.empty() && r.Extracted.empty());
  EXPECT_FALSE(test::Exists(dir / "out"));
}

TEST(TRAR, ExtractWithoutArchiveNameIsError13) {
  // ArchiveName is left unset here.
  Recorder r;
  EXPECT_FALSE(r.Rar.Extract());
  EXPECT_EQ(r.Errors, (std::vector<int>{TRAR::NoArchiveName}));
}

TEST(TRAR, StopEndsTheListingAtTheNextHeaderAndIsCleared) {
  test::TempDir dir;
  Recorder r;
  r.Rar.ArchiveName = dir.Write("a.rar", test::Rar5Archive({{"a.nds", Hello}, {"b.nds", Hello}, {"c.nds", Hello}}));
  r.Rar.OnListFile = [&](TRAR &sender, const RARHeaderData &h) {
    r.Listed.push_back(h.FileName);
    // Stop is assigned on every call, so it stays false for a.nds and turns true after b.nds. The
    // listing then ends before c.nds is reported.
    sender.Stop = r.Listed.size() == 2;
  };
  r.Rar.List();
  EXPECT_EQ(r.Listed, (std::vector<std::string>{"a.nds", "b.nds"}));
  // List clears Stop when it returns, so the next operation is not stopped at once.
  EXPECT_FALSE(r.Rar.Stop);
}

TEST(TRAR, ProgressEventsCountTheEntrysBytes) {
  test::TempDir dir;
  Recorder r;
  const Bytes big(300000, 0x42);
  r.Rar.ArchiveName = dir.Write("a.rar", test::Rar4Archive({{"big.nds", big}, {"small.nds", Hello}}));
  r.Rar.TargetDir = dir / "out/";
  std::vector<std::pair<std::string, int64_t>> finalPositions;
  int64_t position = 0;
  // OnExtracting resets the count for each entry, so the positions below are per entry.
  r.Rar.OnExtracting = [&](TRAR &, const RARHeaderData &) { position = 0; };
  r.Rar.OnProcessData = [&](TRAR &, const uint8_t *, int size, int64_t at) {
    // at must equal the previous position plus this chunk's size. This makes at the running total
    // of bytes within the current entry.
    EXPECT_EQ(at, position + size);
    position = at;
    return 1;
  };
  r.Rar.OnExtract = [&](TRAR &, const RARHeaderData &h, bool) { finalPositions.emplace_back(h.FileName, position); };
  EXPECT_TRUE(r.Rar.Extract());
  // The last position seen for each entry is its full size: 300000 bytes for big.nds and 5 for
  // small.nds.
  EXPECT_EQ(finalPositions, (std::vector<std::pair<std::string, int64_t>>{{"big.nds", 300000}, {"small.nds", 5}}));
}

// A set written as the archivers name it: name.part1.rar ...; returns the names.
std::vector<std::string> WriteSet(const test::TempDir &dir, const std::vector<Bytes> &volumes) {
  // The archive paths are dir / names[i]. The tests pass dir / names[0] as ArchiveName and remove
  // a middle volume by its name.
  const auto names = test::RarVolumeNames("set", volumes.size());
  for (size_t i = 0; i < volumes.size(); ++i)
    dir.Write(names[i], volumes[i]);
  return names;
}

using SetWriter = std::function<std::vector<Bytes>(const std::vector<RarEntry> &, size_t)>;
// The second argument of a SetWriter is the size passed as 100 below. The tests expect four
// volumes from it.
const std::pair<const char *, SetWriter> SetFormats[] = {
    {"RAR4", [](const std::vector<RarEntry> &e, size_t v) { return test::Rar4VolumeSet(e, v); }},
    {"RAR5", [](const std::vector<RarEntry> &e, size_t v) { return test::Rar5VolumeSet(e, v); }},
};

// b.nds, at 250 bytes, is the entry the tests treat as cut across volumes.
const std::vector<RarEntry> SetEntries = {
    {"a.nds", Bytes(100, 'a')}, {"b.nds", Bytes(250, 'b')}, {"c.gba", Bytes(30, 'c')}};

// The library follows a set from its first volume: each entry is listed once, an entry cut
// across volumes is extracted whole, and the handler hears of each volume opened.
TEST(TRAR, ListAndExtractFollowAVolumeSet) {
  for (const auto &[label, write] : SetFormats) {
    test::TempDir dir;
    const auto names = WriteSet(dir, write(SetEntries, 100));
    ASSERT_EQ(names.size(), 4u) << label;
    Recorder r;
    std::vector<std::string> opened;
    r.Rar.OnVolumeChange = [&](TRAR &, const std::string &volume, int mode) {
      // The recorded text is the mode and the bare file name. If a name held no '/', rfind would
      // give npos, npos + 1 wraps to 0, and the whole string would be kept.
      opened.push_back(std::to_string(mode) + " " + volume.substr(volume.rfind('/') + 1));
      return 1;
    };
    r.Rar.ArchiveName = dir / names[0];
    r.Rar.List();
    EXPECT_EQ(r.Listed, (std::vector<std::string>{"a.nds", "b.nds", "c.gba"})) << label;
    // Only the volumes after the first are reported, each with mode 1. The first volume is the one
    // List opens itself.
    EXPECT_EQ(opened, (std::vector<std::string>{"1 set.part2.rar", "1 set.part3.rar", "1 set.part4.rar"})) << label;
    EXPECT_EQ(r.Rar.LastProblem, "") << label;

    r.Rar.TargetDir = dir / "out/";
    r.Rar.FilesToExtract = {"b.nds", "c.gba"};
    EXPECT_TRUE(r.Rar.Extract()) << label;
    EXPECT_EQ(FilesUnder(dir / "out"), (std::vector<std::string>{"b.nds", "c.gba"})) << label;
    EXPECT_EQ(test::ReadAll(dir / "out/b.nds"), Bytes(250, 'b')) << label;
    EXPECT_TRUE(r.Errors.empty()) << label;
  }
}

// A missing volume ends the operation with its name, never a wait for it: without a handler,
// and with one that gives up (0). Entries wholly before the gap are still extracted, since the
// archive is read no further once each named entry is out.
TEST(TRAR, AMissingVolumeEndsTheOperationWithItsName) {
  for (const auto &[label, write] : SetFormats) {
    for (const bool handler : {false, true}) {
      test::TempDir dir;
      const auto names = WriteSet(dir, write(SetEntries, 100));
      // names[2] is set.part3.rar, the third of the four volumes.
      std::filesystem::remove(dir / names[2]);
      Recorder r;
      std::vector<int> modes;
      if (handler)
        r.Rar.OnVolumeChange = [&](TRAR &, const std::string &, int mode) {
          modes.push_back(mode);
          // Returning 0 on VolumeAsk gives up the wait for the missing volume. Returning 1 on
          // VolumeNotify lets the library go on.
          return mode == unrar::VolumeAsk ? 0 : 1;
        };
      r.Rar.ArchiveName = dir / names[0];
      r.Rar.List();
      // The listing stops at the gap, so c.gba is never reported. Without a handler, List must end
      // the same way.
      EXPECT_EQ(r.Listed, (std::vector<std::string>{"a.nds", "b.nds"})) << label;
      EXPECT_EQ(r.Rar.LastProblem, "the next volume is missing: set.part3.rar") << label;
      EXPECT_EQ(r.Errors, std::vector<int>{unrar::OpenError}) << label;
      if (handler) {
        EXPECT_EQ(modes, (std::vector<int>{unrar::VolumeNotify, unrar::VolumeAsk})) << label;
      }

      r.Rar.TargetDir = dir / "out/";
      r.Rar.FilesToExtract = {"b.nds"};
      // b.nds continues into the missing part3, so its extraction fails with the same LastProblem,
      // and no partial file remains.
      EXPECT_FALSE(r.Rar.Extract()) << label;
      EXPECT_EQ(r.Rar.LastProblem, "the next volume is missing: set.part3.rar") << label;
      EXPECT_TRUE(FilesUnder(dir / "out").empty()) << label;
      r.Rar.FilesToExtract = {"a.nds"};
      // a.nds lies wholly before the gap. Once it is written the archive is read no further, so
      // the missing volume is never needed.
      EXPECT_TRUE(r.Rar.Extract()) << label;
      EXPECT_EQ(FilesUnder(dir / "out"), std::vector<std::string>{"a.nds"}) << label;
    }
  }
}

} // namespace
} // namespace snipwell
