// Full processing runs over archive entries: the archive step with the trimming engine, in
// every file mode; the refusal of damaged and unsafe entries, Stop during an extraction, and
// failures while an entry is written out.
#include "archives/CompressedStuff.h"
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"
#include "io/Faults.h"
#include "support/ListItems.h"
#include "support/RecordingLayer.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace snipwell {
namespace {

using test::Bytes;
using Names = std::vector<std::string>;

// With these sizes the log reports a saving of ImageLength − UsedSize = 1,048,576 − 327,680 =
// 720,896 bytes. The tests look for that figure as text in lines such as "Sub/Game.nds: 720896".
constexpr uint32_t ImageLength = 1 << 20;
constexpr uint32_t UsedSize = 0x50000;
// Trimmed is the first UsedSize bytes of Image. Every successful trim of Image in these tests must
// produce exactly these bytes, in whatever folder the output lands.
const Bytes Image = test::DsImage(ImageLength, UsedSize);
const Bytes Trimmed(Image.begin(), Image.begin() + UsedSize);

// Picks which writer MakeArchive uses. ZIP and 7z go through the generic fixture writer, and both
// RAR kinds go through the RAR writer.
enum class Kind { Zip, Rar4, Rar5, SevenZip };

// One archive kind as the tests list it. Prefix is the text before the archive path in a list
// entry, and Extension names the archive file that is written.
struct KindCase {
  const char *Label;
  Kind Type;
  const char *Extension;
  const char *Prefix;
  // ZIP entries recorded as larger than this are read out into a temporary file.
  int64_t ZipMemoryLimit = InMemoryLimit;
};
// Other tests pick cases by index: [0] ZIP, [1] RAR4, [2] RAR5, [3] 7z, [4] ZIP through a file.
// Reordering or inserting cases silently changes what those tests exercise. Only the last case
// lowers ZipMemoryLimit, to 4096, so its 1 MiB entries are read out into a temporary file instead
// of memory.
const KindCase Kinds[] = {
    {"ZIP", Kind::Zip, ".zip", "ZIP: "},
    {"RAR4", Kind::Rar4, ".rar", "RAR: "},
    {"RAR5", Kind::Rar5, ".rar", "RAR: "},
    {"7z", Kind::SevenZip, ".7z", "7ZIP: "},
    {"ZIP through a file", Kind::Zip, ".zip", "ZIP: ", 4096},
};

// Writes an archive of the kind; names use "/" (RAR 4.x gets "\" as Windows archivers write).
std::string MakeArchive(const std::string &path, Kind kind, const std::vector<test::ArchiveItem> &items) {
  // ZIP and 7z need no name rewriting, so the items pass straight to the generic writer with the
  // matching format.
  if (kind == Kind::Zip || kind == Kind::SevenZip) {
    test::WriteArchive(path, kind == Kind::Zip ? test::Format::Zip : test::Format::SevenZip, items);
  } else {
    std::vector<test::RarEntry> entries;
    for (const auto &item : items) {
      std::string name = item.Name;
      // Only RAR4 names get their "/" turned into "\", so "Sub/Game.nds" is stored as
      // "Sub\Game.nds". The list entry still uses "/", so the extraction step must match across
      // both separators.
      if (kind == Kind::Rar4)
        std::replace(name.begin(), name.end(), '/', '\\');
      entries.push_back({name, item.Data});
    }
    test::WriteFile(path, kind == Kind::Rar4 ? test::Rar4Archive(entries) : test::Rar5Archive(entries));
  }
  // Returning the path lets callers write and name the archive in one expression.
  return path;
}

// Test-side modes that SetMode maps onto OutputMode. Their integer values 0, 1 and 2 appear in
// failure labels.
enum class Mode { Overwrite, Backup, Folder };

// Member order matters because members are built in declaration order. Layer comes before Window,
// which is constructed with it, and Window before Engine and Step, which take it. Dir also comes
// before ArcFolder and OutFolder, which are computed from it.
struct ArchiveRun {
  test::RecordingLayer Layer;
  WindowCore Window{Layer};
  TrimEngine Engine{Window};
  ArchiveExtraction Step;
  test::TempDir Dir;
  // The trailing "/" lets tests build paths by plain string concatenation, as in ArcFolder +
  // "Game.nds".
  std::string ArcFolder = Dir / "arc/";
  std::string OutFolder = Dir / "out/";

  // A custom library path is only passed by the missing-library test. The constructor hooks Step
  // into the engine, so archive list entries are routed through it. Both folders are created up
  // front, so FilesUnder can walk them even when nothing is written.
  explicit ArchiveRun(const std::string &rarLibrary = TRAR::DefaultLibraryPath()) : Step(Window, rarLibrary) {
    Engine.Archives = &Step;
    std::filesystem::create_directories(ArcFolder);
    std::filesystem::create_directories(OutFolder);
  }

  // The output folder option is set in every mode. Only Folder mode is expected to write there;
  // Overwrite and Backup put output beside the archive.
  void SetMode(Mode mode, bool notoverwrite = false) {
    MainOptions &o = Window.State.Options;
    o.Mode = mode == Mode::Overwrite ? OutputMode::Overwrite
             : mode == Mode::Backup  ? OutputMode::Backup
                                     : OutputMode::Folder;
    o.notoverwrite = notoverwrite;
    o.Edit1 = OutFolder;
  }

  // ZipMemoryLimit is one setting on the shared step, so the last Add decides it for the whole
  // run. Every test therefore adds entries of a single kind per run.
  void Add(const KindCase &kind, const std::string &archive, const std::string &entry) {
    Step.ZipMemoryLimit = kind.ZipMemoryLimit;
    Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, entry));
  }

  RunOutcome Run() {
    Window.EnableStuff();
    return Engine.TrimButtonClick();
  }

  // Logged matches whole lines exactly. Expected texts, including odd spellings, must equal the
  // logged line byte for byte.
  const std::vector<std::string> &Log() const { return Window.State.Memo1.Lines; }
  bool Logged(const std::string &line) const { return std::find(Log().begin(), Log().end(), line) != Log().end(); }
};

// Every file below folder (relative paths), folders left out.
Names FilesUnder(const std::string &folder) {
  // Directories are skipped, so an empty output folder compares equal to an empty Names. Sorting
  // makes comparisons independent of directory iteration order. Called on Dir.Folder(), the paths
  // keep their subfolder, as in "arc/a.zip".
  Names files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
    if (!e.is_directory())
      files.push_back(std::filesystem::relative(e.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Fifteen runs, five kinds times three modes, each with a fresh ArchiveRun, so no file or option
// leaks from one run into the next.
TEST(ArchiveRun, EveryKindIsTrimmedInEveryModeAndTheArchiveIsUntouched) {
  for (const KindCase &kind : Kinds) {
    for (const Mode mode : {Mode::Overwrite, Mode::Backup, Mode::Folder}) {
      const std::string label = std::string(kind.Label) + " mode " + std::to_string(static_cast<int>(mode));
      ArchiveRun run;
      run.SetMode(mode);
      const std::string archiveName = std::string("games") + kind.Extension;
      const std::string archive = MakeArchive(run.ArcFolder + archiveName, kind.Type,
                                              {{"readme.txt", Bytes(10, 'r')}, {"Sub/Game.nds", Image}});
      // This snapshot is taken before the run, so the later comparison proves the archive bytes
      // were never rewritten in any mode.
      const Bytes archiveBytes = test::ReadAll(archive);
      run.Add(kind, archive, "Sub/Game.nds");

      ASSERT_EQ(run.Run(), RunOutcome::Finished) << label;
      EXPECT_EQ(run.Engine.Totals.ErrorCount, 0) << label;
      EXPECT_TRUE(run.Layer.Messages.empty()) << label;
      EXPECT_TRUE(run.Logged("Sub/Game.nds: " + std::to_string(ImageLength - UsedSize))) << label;
      EXPECT_EQ(test::ReadAll(archive), archiveBytes) << label;

      // Every kind alike: the archive is the entry's original, so backup mode makes no backup
      // (there is nothing beside the archive to keep), and nothing extracted is left over.
      Names inArc{archiveName};
      // The output drops the entry's folder, so "Sub/Game.nds" becomes "Game.nds". It sits beside
      // the archive except in Folder mode.
      Names inOut;
      if (mode == Mode::Folder) {
        inOut = {"Game.nds"};
      } else {
        inArc.push_back("Game.nds");
      }
      // Sorting is needed because "Game.nds" sorts before "games.zip" (uppercase before
      // lowercase), while the archive name was pushed first.
      std::sort(inArc.begin(), inArc.end());
      EXPECT_EQ(FilesUnder(run.ArcFolder), inArc) << label;
      EXPECT_EQ(FilesUnder(run.OutFolder), inOut) << label;
      // Whatever the mode, the one output file must hold exactly the trimmed bytes.
      const std::string output = (mode == Mode::Folder ? run.OutFolder : run.ArcFolder) + "Game.nds";
      EXPECT_EQ(test::ReadAll(output), Trimmed) << label;
    }
  }
}

// Backup mode is left out because a dry run writes nothing to back up. The saving is still logged,
// which shows the entry was read and analysed.
TEST(ArchiveRun, ADryRunExtractsNothingWhereTheUserLooks) {
  for (const KindCase &kind : Kinds) {
    for (const Mode mode : {Mode::Overwrite, Mode::Folder}) {
      const std::string label = std::string(kind.Label) + " mode " + std::to_string(static_cast<int>(mode));
      ArchiveRun run;
      run.SetMode(mode);
      run.Window.State.Options.DryRun = true;
      const std::string archiveName = std::string("games") + kind.Extension;
      const std::string archive = MakeArchive(run.ArcFolder + archiveName, kind.Type, {{"Sub/Game.nds", Image}});
      run.Add(kind, archive, "Sub/Game.nds");
      ASSERT_EQ(run.Run(), RunOutcome::Finished) << label;
      EXPECT_TRUE(run.Logged("Sub/Game.nds: " + std::to_string(ImageLength - UsedSize))) << label;
      EXPECT_EQ(FilesUnder(run.ArcFolder), Names{archiveName}) << label;
      EXPECT_EQ(FilesUnder(run.OutFolder), Names{}) << label;
    }
  }
}

TEST(ArchiveRun, AFileOfTheEntrysNameBesideTheArchiveIsNeverReplaced) {
  // This stands in for a user's own file. Its used size, 0x30000, differs from Image, so a byte
  // comparison tells the user's file apart from a trimmed entry.
  const Bytes users = test::DsImage(ImageLength, 0x30000);
  for (const KindCase &kind : Kinds) {
    for (const Mode mode : {Mode::Overwrite, Mode::Backup}) {
      const std::string label = std::string(kind.Label) + " mode " + std::to_string(static_cast<int>(mode));
      ArchiveRun run;
      run.SetMode(mode);
      const std::string archive = MakeArchive(run.ArcFolder + "a" + kind.Extension, kind.Type, {{"Game.nds", Image}});
      test::WriteFile(run.ArcFolder + "Game.nds", users);
      run.Add(kind, archive, "Game.nds");
      ASSERT_EQ(run.Run(), RunOutcome::Finished) << label;
      if (mode == Mode::Overwrite) {
        // Not the entry's original: refused and counted, the user's file stays.
        EXPECT_TRUE(run.Logged("Error: A file of that name is beside the archive, it is not replaced: Game.nds"))
            << label;
        EXPECT_EQ(run.Engine.Totals.ErrorCount, 1) << label;
        EXPECT_EQ(test::ReadAll(run.ArcFolder + "Game.nds"), users) << label;
        // The names are listed in sorted order, "Game.nds" before "a.zip", to match FilesUnder.
        EXPECT_EQ(FilesUnder(run.ArcFolder), (Names{"Game.nds", "a" + std::string(kind.Extension)})) << label;
      } else {
        // Backed up as a plain file would be; the entry takes the name.
        EXPECT_EQ(run.Engine.Totals.ErrorCount, 0) << label;
        // In Backup mode the existing file is renamed with ".bak" and the trimmed entry is written
        // under the plain name.
        EXPECT_EQ(test::ReadAll(run.ArcFolder + "Game.nds.bak"), users) << label;
        EXPECT_EQ(test::ReadAll(run.ArcFolder + "Game.nds"), Trimmed) << label;
      }
    }
  }
}

// Kinds[1] is RAR4, whose writer stored the name as "Dir\Game.nds". Listing it as "DIR/GAME.NDS"
// must still match. The output takes the listed spelling "GAME.NDS", not the stored one.
TEST(ArchiveRun, ARarEntryListedInAnotherCaseIsStillExtracted) {
  ArchiveRun run;
  run.SetMode(Mode::Folder);
  const std::string archive = MakeArchive(run.ArcFolder + "a.rar", Kind::Rar4, {{"Dir/Game.nds", Image}});
  run.Add(Kinds[1], archive, "DIR/GAME.NDS");
  ASSERT_EQ(run.Run(), RunOutcome::Finished);
  EXPECT_TRUE(run.Layer.Messages.empty());
  EXPECT_EQ(FilesUnder(run.OutFolder), Names{"GAME.NDS"});
  EXPECT_EQ(test::ReadAll(run.OutFolder + "GAME.NDS"), Trimmed);
}

TEST(ArchiveRun, DontOverwriteKeepsAFileAlreadyInTheOutputFolder) {
  for (const KindCase &kind : Kinds) {
    ArchiveRun run;
    run.SetMode(Mode::Folder, true);
    const std::string archive =
        MakeArchive(run.ArcFolder + "a" + kind.Extension, kind.Type, {{"Game.nds", Image}, {"Fresh.nds", Image}});
    const Bytes kept = {'k', 'e', 'e', 'p'};
    test::WriteFile(run.OutFolder + "Game.nds", kept);
    run.Add(kind, archive, "Game.nds");
    run.Add(kind, archive, "Fresh.nds");
    ASSERT_EQ(run.Run(), RunOutcome::Finished) << kind.Label;
    EXPECT_EQ(test::ReadAll(run.OutFolder + "Game.nds"), kept) << kind.Label;
    // Only the pre-existing file triggers the error, so the count is exactly 1. The extraction of
    // Game.nds itself does not count as a conflict.
    EXPECT_TRUE(run.Logged("Error: file-exists in the new output folder. Skipping this rom")) << kind.Label;
    // Entries are extracted under names of their own, so only the file that was there before
    // is in the way.
    EXPECT_EQ(run.Engine.Totals.ErrorCount, 1) << kind.Label;
    EXPECT_EQ(test::ReadAll(run.OutFolder + "Fresh.nds"), Trimmed) << kind.Label;
    EXPECT_EQ(FilesUnder(run.OutFolder), (Names{"Fresh.nds", "Game.nds"})) << kind.Label;
  }
}

// All three bad entries are named Bad.nds and placed before Good.nds, so each case shows that a
// refusal does not stop the next entry.
TEST(ArchiveRun, RefusedEntriesWriteNothingAndTheRunGoesOn) {
  // StoredData replaces the bytes written into the archive. After the one-bit flip at offset 5000
  // they no longer match the entry's data, and the expected reason is a CRC failure.
  test::RarEntry damaged{"Bad.nds", Image};
  damaged.StoredData = Image;
  (*damaged.StoredData)[5000] ^= 0x01;
  // Encrypted is set on the entry, which the RAR5 case expects to be refused with "a password is
  // needed".
  test::RarEntry encrypted{"Bad.nds", Image};
  encrypted.Encrypted = true;
  // Setting HostOs and Attributes makes this entry one the step classes as a link, as the case
  // label and the expected reason "link or device" show. Its data is the four bytes of a target
  // path.
  test::RarEntry link{"Bad.nds", Bytes{'/', 'e', 't', 'c'}};
  link.HostOs = 3;
  link.Attributes = 0120777;
  const test::RarEntry good{"Good.nds", Image};

  // For RAR and 7z, Message is the single dialog text and Reason goes inside the logged failure
  // line. ZIP refusals show no dialog, so for ZIP Message is the expected log line and Reason
  // stays empty.
  const struct {
    const char *Label;
    std::function<std::string(const std::string &folder)> Archive; // writes it, returns its path
    const char *Prefix;
    std::string Entry;
    std::string Message; // or the log line
    int Errors;
    std::string Reason = {}; // RAR and 7z: the reason in the log line
  } cases[] = {
      {"RAR4 damaged",
       [&](const std::string &f) {
         return test::WriteFile(f + "a.rar", test::Rar4Archive({damaged, good}));
       },
       "RAR: ", "Bad.nds", "Rar Extraction Error.", 1, "bad data (CRC)"},
      {"RAR5 encrypted",
       [&](const std::string &f) {
         return test::WriteFile(f + "a.rar", test::Rar5Archive({encrypted, good}));
       },
       "RAR: ", "Bad.nds", "Rar Extraction Error.", 1, "a password is needed"},
      {"RAR4 link",
       [&](const std::string &f) {
         return test::WriteFile(f + "a.rar", test::Rar4Archive({link, good}));
       },
       "RAR: ", "Bad.nds", "Rar Extraction Error.", 1, "link or device"},
      {"RAR ../",
       [&](const std::string &f) {
         return test::WriteFile(f + "a.rar", test::Rar5Archive({{"../Bad.nds", Image}, good}));
       },
       "RAR: ", "../Bad.nds", "Rar Extraction Error.", 1, "unsafe name"},
      {"RAR absolute",
       [&](const std::string &f) {
         return test::WriteFile(f + "a.rar", test::Rar5Archive({{"/tmp/Bad.nds", Image}, good}));
       },
       "RAR: ", "/tmp/Bad.nds", "Rar Extraction Error.", 1, "unsafe name"},
      {"RAR entry gone", [&](const std::string &f) { return test::WriteFile(f + "a.rar", test::Rar5Archive({good})); },
       "RAR: ", "Bad.nds", "Rar Extraction Error.", 1, "not in the archive"},
      {"7z ../",
       [&](const std::string &f) {
         return MakeArchive(f + "a.7z", Kind::SevenZip, {{"../Bad.nds", Image}, {"Good.nds", Image}});
       },
       "7ZIP: ", "../Bad.nds", "7Zip Extraction Error.", 1, "unsafe name"},
      {"7z link",
       [&](const std::string &f) {
         // The third item field makes Bad.nds a link entry here, as the label and the expected
         // "not a regular file" reason show. It carries no data of its own.
         test::WriteArchive(f + "a.7z", test::Format::SevenZip, {{"Bad.nds", {}, "/etc/passwd"}, {"Good.nds", Image}});
         return f + "a.7z";
       },
       "7ZIP: ", "Bad.nds", "7Zip Extraction Error.", 1, "not a regular file"},
      {"7z damaged",
       [&](const std::string &f) {
         // Store compression keeps Image's bytes verbatim in the file, so test::Find can locate
         // them. The flip at offset 5000 then damages the data without breaking the headers.
         test::WriteArchive(f + "a.7z", test::Format::SevenZip, {{"Bad.nds", Image}, {"Good.nds", Image}},
                            "7zip:compression=store");
         Bytes bytes = test::ReadAll(f + "a.7z");
         bytes[test::Find(bytes, Image) + 5000] ^= 0x01;
         return test::WriteFile(f + "a.7z", bytes);
       },
       "7ZIP: ", "Bad.nds", "7Zip Extraction Error.", 1, "7-Zip bad CRC: 0x518058d1 should be 0xe42d44a8"},
      {"7z entry gone",
       [&](const std::string &f) {
         return MakeArchive(f + "a.7z", Kind::SevenZip, {{"Good.nds", Image}});
       },
       "7ZIP: ", "Bad.nds", "7Zip Extraction Error.", 1, "no such entry: Bad.nds"},
      {"ZIP ../",
       [&](const std::string &f) {
         return MakeArchive(f + "a.zip", Kind::Zip, {{"../Bad.nds", Image}, {"Good.nds", Image}});
       },
       "ZIP: ", "../Bad.nds", "ERROR: Archive entry refused (unsafe name): Bad.nds", 1},
      {"ZIP link",
       [&](const std::string &f) {
         test::WriteArchive(f + "a.zip", test::Format::Zip, {{"Bad.nds", {}, "/etc/passwd"}, {"Good.nds", Image}});
         return f + "a.zip";
       },
       "ZIP: ", "Bad.nds", "ERROR: Archive entry refused (not a regular file): Bad.nds", 1},
      {"ZIP entry gone",
       [&](const std::string &f) {
         return MakeArchive(f + "a.zip", Kind::Zip, {{"Good.nds", Image}});
       },
       "ZIP: ", "Bad.nds", "ERROR: File not found in archive: Bad.nds", 1},
  };
  // Thirteen cases times two modes. Overwrite checks output beside the archive, Folder checks the
  // separate output folder.
  for (const auto &c : cases) {
    for (const Mode mode : {Mode::Overwrite, Mode::Folder}) {
      const std::string label = std::string(c.Label) + (mode == Mode::Folder ? " (folder mode)" : "");
      ArchiveRun run;
      run.SetMode(mode);
      const std::string archive = c.Archive(run.ArcFolder);
      const std::string archiveName = std::filesystem::path(archive).filename().string();
      // Entries are appended directly, not through Add, so ZipMemoryLimit keeps its default.
      run.Window.AppendEntry(test::ArchiveEntryItem(c.Prefix, archive, c.Entry));
      run.Window.AppendEntry(test::ArchiveEntryItem(c.Prefix, archive, "Good.nds"));
      ASSERT_EQ(run.Run(), RunOutcome::Finished) << label;
      EXPECT_EQ(run.Engine.Totals.ErrorCount, c.Errors) << label;
      if (std::string(c.Prefix) != "ZIP: ") {
        // A failed extraction is shown, logged and counted.
        EXPECT_EQ(run.Layer.Messages, Names{c.Message}) << label;
        // RAR and 7z failures use one log format: "ERROR: Archive extraction failed (" + reason +
        // "): " + the listed name, with "../" and "/tmp/" kept as listed.
        EXPECT_TRUE(run.Logged("ERROR: Archive extraction failed (" + c.Reason + "): " + c.Entry))
            << label << ::testing::PrintToString(run.Log());
      } else {
        EXPECT_TRUE(run.Logged(c.Message)) << label;
      }
      const std::string outputFolder = mode == Mode::Folder ? run.OutFolder : run.ArcFolder;
      EXPECT_EQ(test::ReadAll(outputFolder + "Good.nds"), Trimmed) << label;
      // Walking the whole temporary folder proves that neither the refused entry nor any temporary
      // file survives. Only the archive and Good.nds's output remain.
      EXPECT_EQ(FilesUnder(run.Dir.Folder()), mode == Mode::Folder ? (Names{"arc/" + archiveName, "out/Good.nds"})
                                                                   : (Names{"arc/Good.nds", "arc/" + archiveName}))
          << label;
      EXPECT_FALSE(test::Exists("/tmp/Bad.nds")) << label;
    }
  }
}

// Unlike the per-entry RAR and 7z failures, a CRC error inside ZIP data ends the whole run as
// Failed. It produces one dialog mentioning the CRC and leaves no output beside the archive.
TEST(ArchiveRun, DamagedZipDataEndsTheRunWithNothingWritten) {
  ArchiveRun run;
  run.SetMode(Mode::Overwrite);
  const std::string path = run.ArcFolder + "a.zip";
  // Store compression makes Image findable in the file. The flip at offset 4000 then corrupts the
  // data while the headers stay valid.
  test::WriteArchive(path, test::Format::Zip, {{"Game.nds", Image}}, "zip:compression=store");
  Bytes bytes = test::ReadAll(path);
  bytes[test::Find(bytes, Image) + 4000] ^= 0x01;
  test::WriteFile(path, bytes);
  run.Add(Kinds[0], path, "Game.nds");
  EXPECT_EQ(run.Run(), RunOutcome::Failed);
  ASSERT_EQ(run.Layer.Messages.size(), 1u);
  EXPECT_NE(run.Layer.Messages[0].find("CRC"), std::string::npos) << run.Layer.Messages[0];
  EXPECT_EQ(FilesUnder(run.ArcFolder), Names{"a.zip"});
}

TEST(ArchiveRun, MissingUnrarLibraryRefusesRarEntries) {
  // This path does not exist, so the RAR library cannot load. RAR entries are then refused with
  // the usual dialog, but the run still finishes.
  ArchiveRun run("/nonexistent/libunrar.so");
  run.SetMode(Mode::Overwrite);
  const std::string archive = MakeArchive(run.ArcFolder + "a.rar", Kind::Rar5, {{"Game.nds", Image}});
  run.Add(Kinds[2], archive, "Game.nds");
  ASSERT_EQ(run.Run(), RunOutcome::Finished);
  EXPECT_EQ(run.Layer.Messages, Names{"Rar Extraction Error."});
  EXPECT_EQ(FilesUnder(run.ArcFolder), Names{"a.rar"});
}

// The archive stores two entries with the same name, the first with used size 0x50000 and the
// second with 0x60000. Getting Trimmed shows the first one is taken.
TEST(ArchiveRun, ZipEntriesMatchTheirStoredNameExactlyAndTheFirstOfTwoWins) {
  ArchiveRun run;
  run.SetMode(Mode::Folder);
  const Bytes second = test::DsImage(ImageLength, 0x60000);
  const std::string archive =
      MakeArchive(run.ArcFolder + "a.zip", Kind::Zip, {{"Dir/Game.nds", Image}, {"Dir/Game.nds", second}});
  run.Add(Kinds[0], archive, "Dir/Game.nds");
  // ZIP names match case-sensitively, unlike RAR above, so this spelling is not found. The log
  // line names only the base name "game.nds".
  run.Add(Kinds[0], archive, "dir/game.nds");
  ASSERT_EQ(run.Run(), RunOutcome::Finished);
  EXPECT_EQ(test::ReadAll(run.OutFolder + "Game.nds"), Trimmed);
  EXPECT_TRUE(run.Logged("ERROR: File not found in archive: game.nds"));
}

// Stop pressed while an entry is being read out: the entry is abandoned at once (no further
// block), nothing of it is left anywhere, and the run halts without an error.
class StopDuringExtraction : public ::testing::TestWithParam<KindCase> {};

TEST_P(StopDuringExtraction, AbandonsTheEntryAndLeavesNothing) {
  const KindCase &kind = GetParam();
  // Big.nds is 3 << 20 = 3,145,728 bytes. That maximum lets the pump hook tell its progress gauge
  // apart from Next.nds's 1,048,576-byte one.
  const Bytes big = test::DsImage(3 << 20, 0x50000);
  for (const bool dry : {false, true}) {
    const std::string label = dry ? "dry run" : "folder mode";
    ArchiveRun run;
    run.SetMode(Mode::Folder);
    run.Window.State.Options.DryRun = dry;
    const std::string archiveName = std::string("a") + kind.Extension;
    const std::string archive =
        MakeArchive(run.ArcFolder + archiveName, kind.Type, {{"Big.nds", big}, {"Next.nds", Image}});
    run.Add(kind, archive, "Big.nds");
    run.Add(kind, archive, "Next.nds");
    bool pressed = false;
    int64_t pressedAt = 0, laterProgress = 0;
    // The layer calls this hook each time the run pumps. Stop is pressed once, at the first pump
    // where Big.nds's gauge sits strictly between 0 and its maximum. Every later position is
    // recorded, so any progress past pressedAt means another block was read after Stop.
    run.Layer.OnPump = [&](int) {
      const Gauge &gauge = run.Window.State.SingleProgress;
      if (gauge.Maximum != static_cast<int64_t>(big.size()))
        return;
      if (!pressed && gauge.Position > 0 && gauge.Position < gauge.Maximum) {
        pressed = true;
        pressedAt = gauge.Position;
        run.Window.StopButtonClick();
      } else if (pressed) {
        laterProgress = std::max(laterProgress, gauge.Position);
      }
    };
    // Halted means Next.nds is never handled. Halting is no error, so the error count stays 0 and
    // no dialog appears.
    ASSERT_EQ(run.Run(), RunOutcome::Halted) << label;
    ASSERT_TRUE(pressed) << label << ": the extraction showed no progress to stop at";
    EXPECT_LE(laterProgress, pressedAt) << label << ": a block was read after Stop";
    EXPECT_EQ(run.Engine.Totals.ErrorCount, 0) << label;
    EXPECT_TRUE(run.Layer.Messages.empty()) << label;
    EXPECT_TRUE(run.Logged("Operations Halted")) << label;
    // Only the archive remains under the whole temporary folder, in a dry run as well: no partial
    // Big.nds output and no temporary file.
    EXPECT_EQ(FilesUnder(run.Dir.Folder()), Names{"arc/" + archiveName}) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopDuringExtraction, ::testing::ValuesIn(Kinds),
                         [](const ::testing::TestParamInfo<KindCase> &info) {
                           // Test names may hold only letters, digits and underscores, so other
                           // characters are removed. "ZIP through a file" becomes
                           // "ZIPthroughafile" and "7z" stays as it is.
                           std::string name = info.param.Label;
                           name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }),
                                      name.end());
                           return name;
                         });

// A write of the entry's temporary file fails (a full disk): the entry fails with the reason,
// shown, logged and counted, and the run goes on. Never a partial file, never success.
struct WriteFaultCase {
  const char *Name;
  KindCase Archive;
  IoStep Step;
};

class WriteFaultWhileExtracting : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFaultWhileExtracting, IsReportedAndLeavesNothing) {
  const WriteFaultCase &c = GetParam();
  ArchiveRun run;
  run.SetMode(Mode::Folder);
  const std::string archiveName = std::string("a") + c.Archive.Extension;
  const std::string archive =
      MakeArchive(run.ArcFolder + archiveName, c.Archive.Type, {{"First.nds", Image}, {"Second.nds", Image}});
  run.Add(c.Archive, archive, "First.nds");
  run.Add(c.Archive, archive, "Second.nds");
  // The first such step of the run is the archive step's own: the engine writes its output
  // only after the entry was read out.
  bool fired = false;
  // The hook answers true only for the first call with the chosen step and false for every call
  // after it. So exactly one Create, Write or Close fails, and per the comment above it belongs to
  // First.nds's extraction.
  SetFaultHook([&](IoStep step) { return step == c.Step && !fired ? (fired = true) : false; });
  const RunOutcome outcome = run.Run();
  // The hook is cleared right after the run, before any ASSERT can return early, so no fault leaks
  // into later tests.
  SetFaultHook({});
  ASSERT_TRUE(fired);
  const std::string noSpace = "No space left on device";
  EXPECT_EQ(outcome, RunOutcome::Finished);
  EXPECT_EQ(run.Engine.Totals.ErrorCount, 1);
  ASSERT_EQ(run.Layer.Messages.size(), 1u);
  // The 7z dialog is a fixed text. The other kinds put the underlying error text in the dialog.
  if (c.Archive.Type == Kind::SevenZip)
    EXPECT_EQ(run.Layer.Messages[0], "7Zip Extraction Error.");
  else
    EXPECT_NE(run.Layer.Messages[0].find(noSpace), std::string::npos) << run.Layer.Messages[0];
  // Whatever the dialog says, the log line must start with the failure prefix, carry the error
  // text and end with the listed name First.nds.
  const auto line = std::find_if(run.Log().begin(), run.Log().end(), [](const std::string &l) {
    return l.rfind("ERROR: Archive extraction failed (", 0) == 0;
  });
  ASSERT_NE(line, run.Log().end()) << ::testing::PrintToString(run.Log());
  EXPECT_NE(line->find(noSpace), std::string::npos) << *line;
  EXPECT_TRUE(line->ends_with("): First.nds")) << *line;
  // Nothing of First.nds remains, while Second.nds is extracted and trimmed normally. This shows
  // the run went on after the failed entry.
  EXPECT_EQ(FilesUnder(run.Dir.Folder()), (Names{"arc/" + archiveName, "out/Second.nds"}));
  EXPECT_EQ(test::ReadAll(run.OutFolder + "Second.nds"), Trimmed);
}

// Kinds[3] is 7z and Kinds[4] is ZIP with the 4096-byte memory limit. Only that ZIP case writes an
// entry to a temporary file that a fault can hit.
const WriteFaultCase WriteFaults[] = {
    {"SevenZipCreate", Kinds[3], IoStep::Create}, {"SevenZipWrite", Kinds[3], IoStep::Write},
    {"SevenZipClose", Kinds[3], IoStep::Close},   {"ZipFileCreate", Kinds[4], IoStep::Create},
    {"ZipFileWrite", Kinds[4], IoStep::Write},    {"ZipFileClose", Kinds[4], IoStep::Close},
};

INSTANTIATE_TEST_SUITE_P(Steps, WriteFaultWhileExtracting, ::testing::ValuesIn(WriteFaults),
                         [](const ::testing::TestParamInfo<WriteFaultCase> &info) {
                           return std::string(info.param.Name);
                         });

// Names in failure lines are shown escaped: a line break in an entry name cannot forge a line.
TEST(ArchiveRun, AFailureLineShowsAControlCharacterInTheNameEscaped) {
  // Archive holds a reference to an element of Kinds, which lives for the whole program.
  const struct {
    const char *Label;
    const KindCase &Archive;
    std::string Entry;
    std::string Line;
  } cases[] = {
      {"7z link", Kinds[3], "two\nlines.nds", "ERROR: Archive extraction failed (not a regular file): two\\nlines.nds"},
      {"RAR missing", Kinds[2], "gone\r.nds", "ERROR: Archive extraction failed (not in the archive): gone\\r.nds"},
      {"ZIP link", Kinds[0], "two\nlines.nds", "ERROR: Archive entry refused (not a regular file): two\\nlines.nds"},
  };
  for (const auto &c : cases) {
    ArchiveRun run;
    run.SetMode(Mode::Folder);
    const std::string archive = run.ArcFolder + "a" + c.Archive.Extension;
    // The RAR5 archive holds only Good.nds, so "gone\r.nds" fails as missing. The ZIP and 7z
    // archives hold a link entry whose name carries a line break.
    if (c.Archive.Type == Kind::Rar5)
      test::WriteFile(archive, test::Rar5Archive({{"Good.nds", Image}}));
    else
      test::WriteArchive(archive, c.Archive.Type == Kind::Zip ? test::Format::Zip : test::Format::SevenZip,
                         {{c.Entry, {}, "/etc/passwd"}});
    run.Add(c.Archive, archive, c.Entry);
    ASSERT_EQ(run.Run(), RunOutcome::Finished) << c.Label;
    EXPECT_TRUE(run.Logged(c.Line)) << c.Label << ::testing::PrintToString(run.Log());
    // Besides the escaped line, no logged line may contain a raw CR or LF anywhere.
    for (const std::string &line : run.Log())
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.Label;
  }
}

// A run over many entries of one archive, listed out of stored order and with a name twice:
// every entry is the first of its name, whichever way the archive is walked.
TEST(ArchiveRun, ManyEntriesInAnyOrderAreEachTheirFirstOfTheName) {
  // Kinds[0] ZIP and Kinds[3] 7z. Each item i is 0x4000 + 0x100·i bytes long with used size 0x1000
  // + 0x100·i. For i = 3 that is 0x4300 bytes trimmed to 0x1300, or 4,864.
  for (const KindCase &kind : {Kinds[0], Kinds[3]}) {
    ArchiveRun run;
    run.SetMode(Mode::Folder);
    std::vector<test::ArchiveItem> items;
    for (uint32_t i = 0; i < 12; ++i)
      items.emplace_back("G" + std::to_string(i) + ".nds", test::DsImage(0x4000 + 0x100 * i, 0x1000 + 0x100 * i));
    // This thirteenth item repeats the name G5.nds with used size 0x3000. The expected G5 output
    // is 0x1000 + 0x500 = 0x1500 bytes of the first G5, so taking this one would fail the check.
    items.emplace_back("G5.nds", test::DsImage(0x4000, 0x3000)); // not the G5.nds of the list
    const std::string archive = MakeArchive(run.ArcFolder + "m" + kind.Extension, kind.Type, items);
    // These are the twelve indexes 0–11, each listed once and out of stored order. Index 12, the
    // duplicate, is never listed.
    const std::vector<int> order = {0, 1, 2, 7, 8, 3, 4, 5, 11, 6, 9, 10};
    for (const int i : order)
      run.Add(kind, archive, items[i].Name);
    ASSERT_EQ(run.Run(), RunOutcome::Finished) << kind.Label;
    EXPECT_EQ(run.Engine.Totals.ErrorCount, 0) << kind.Label << ::testing::PrintToString(run.Log());
    for (uint32_t i = 0; i < 12; ++i) {
      const Bytes &data = items[i].Data;
      EXPECT_EQ(test::ReadAll(run.OutFolder + items[i].Name), Bytes(data.begin(), data.begin() + 0x1000 + 0x100 * i))
          << kind.Label << " " << items[i].Name;
    }
  }
}

// Every kind of archive the run takes, one file or a volume set (entries cut across volumes).
struct AnyArchive {
  const char *Name;
  Kind Type;
  bool Set;
  const char *Prefix;
};

const AnyArchive AnyArchives[] = {
    {"Zip", Kind::Zip, false, "ZIP: "},
    {"Rar4", Kind::Rar4, false, "RAR: "},
    {"Rar5", Kind::Rar5, false, "RAR: "},
    {"SevenZip", Kind::SevenZip, false, "7ZIP: "},
    {"Rar4Set", Kind::Rar4, true, "RAR: "},
    {"Rar5Set", Kind::Rar5, true, "RAR: "},
    {"SevenZipSet", Kind::SevenZip, true, "7ZIP: "},
};

// Writes the archive into folder as "a" + its extension, a set as a.part1.rar ... or a.7z.001 ...
// in volumes of 400,000 bytes of data; returns the path to list it by (the first volume).
std::string MakeAnyArchive(const std::string &folder, const AnyArchive &kind,
                           const std::vector<test::ArchiveItem> &items) {
  // A single archive is named "a" plus the kind's extension and written with MakeArchive.
  if (!kind.Set)
    return MakeArchive(folder + "a" +
                           (kind.Type == Kind::Zip        ? ".zip"
                            : kind.Type == Kind::SevenZip ? ".7z"
                                                          : ".rar"),
                       kind.Type, items);
  // With two 1 MiB entries, about 2,097,152 bytes of data are cut into volumes of 400,000 bytes.
  // That gives at least six, so entries cross volume boundaries.
  constexpr size_t Volume = 400000;
  if (kind.Type == Kind::SevenZip) {
    // The 7z archive is written whole with store compression, then cut into parts. whole.7z is
    // removed so only the parts stay in the folder that tests compare.
    test::WriteArchive(folder + "whole.7z", test::Format::SevenZip, items, "7zip:compression=store");
    const Bytes bytes = test::ReadAll(folder + "whole.7z");
    std::filesystem::remove(folder + "whole.7z");
    return test::WriteParts(folder + "a.7z", bytes, Volume).front();
  }
  std::vector<test::RarEntry> entries;
  for (const auto &item : items)
    entries.push_back({item.Name, item.Data});
  const auto volumes =
      kind.Type == Kind::Rar4 ? test::Rar4VolumeSet(entries, Volume) : test::Rar5VolumeSet(entries, Volume);
  // The volumes are written under the set's names, and the first name is returned because a set is
  // listed by its first volume.
  const auto names = test::RarVolumeNames("a", volumes.size());
  for (size_t i = 0; i < volumes.size(); ++i)
    test::WriteFile(folder + names[i], volumes[i]);
  return folder + names[0];
}

// Every file below folder with its bytes.
std::map<std::string, Bytes> ContentsUnder(const std::string &folder) {
  // Keys are relative paths, so two snapshots of the same folder compare equal even when taken in
  // different temporary directories.
  std::map<std::string, Bytes> contents;
  for (const std::string &name : FilesUnder(folder))
    contents[name] = test::ReadAll(folder + name);
  return contents;
}

class EveryArchive : public ::testing::TestWithParam<AnyArchive> {};

// Entries cut across volumes are read whole; the volumes stay as they were, and nothing else
// appears where the output goes.
TEST_P(EveryArchive, EntriesAreTrimmedInEveryMode) {
  const AnyArchive &kind = GetParam();
  const Bytes second = test::DsImage(ImageLength, 0x60000);
  for (const Mode mode : {Mode::Overwrite, Mode::Folder}) {
    const std::string label = mode == Mode::Folder ? "folder mode" : "overwrite mode";
    ArchiveRun run;
    run.SetMode(mode);
    const std::string archive = MakeAnyArchive(run.ArcFolder, kind, {{"Game.nds", Image}, {"Sub/Two.nds", second}});
    const auto archives = ContentsUnder(run.ArcFolder);
    // A set must span at least four files; single archives are one file.
    ASSERT_GE(archives.size(), kind.Set ? 4u : 1u);
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Game.nds"));
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Sub/Two.nds"));
    ASSERT_EQ(run.Run(), RunOutcome::Finished) << label;
    EXPECT_EQ(run.Engine.Totals.ErrorCount, 0) << label << ::testing::PrintToString(run.Log());
    auto expected = archives;
    // In Folder mode expected is emptied and used for the output folder. Otherwise outputs extends
    // the archive snapshot, because output lands beside the volumes.
    auto &outputs = mode == Mode::Folder ? (expected = {}, expected) : expected;
    outputs["Game.nds"] = Trimmed;
    // Two.nds loses its "Sub/" folder in the output name and is cut to its used size, 0x60000 =
    // 393,216 bytes.
    outputs["Two.nds"] = Bytes(second.begin(), second.begin() + 0x60000);
    if (mode == Mode::Folder) {
      EXPECT_EQ(ContentsUnder(run.ArcFolder), archives) << label;
      EXPECT_EQ(ContentsUnder(run.OutFolder), outputs) << label;
    } else {
      EXPECT_EQ(ContentsUnder(run.ArcFolder), outputs) << label;
      EXPECT_EQ(FilesUnder(run.OutFolder), Names{}) << label;
    }
  }
}

// "Don't overwrite" is judged against the output folder as it was: the file there stays, the
// entry that would replace it is refused with nothing extracted left over, the other is
// trimmed.
TEST_P(EveryArchive, DontOverwriteKeepsTheFileAndLeavesNothingElse) {
  const AnyArchive &kind = GetParam();
  for (const bool dry : {false, true}) {
    ArchiveRun run;
    run.SetMode(Mode::Folder, true);
    run.Window.State.Options.DryRun = dry;
    const std::string archive = MakeAnyArchive(run.ArcFolder, kind, {{"Game.nds", Image}, {"Fresh.nds", Image}});
    const Bytes kept = {'k', 'e', 'e', 'p'};
    test::WriteFile(run.OutFolder + "Game.nds", kept);
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Game.nds"));
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Fresh.nds"));
    ASSERT_EQ(run.Run(), RunOutcome::Finished);
    // The conflict is logged and counted in a dry run too. Only the real run writes Fresh.nds.
    EXPECT_TRUE(run.Logged("Error: file-exists in the new output folder. Skipping this rom")) << dry;
    EXPECT_EQ(run.Engine.Totals.ErrorCount, 1) << dry;
    std::map<std::string, Bytes> expected = {{"Game.nds", kept}};
    if (!dry)
      expected["Fresh.nds"] = Trimmed;
    EXPECT_EQ(ContentsUnder(run.OutFolder), expected) << dry;
  }
}

// An entry that is already trimmed (skipped) and one whose size does not match its header
// (refused) are read out and analysed, but the output folder, the archive's own in overwrite
// mode, keeps exactly what it held.
TEST_P(EveryArchive, ASkippedAndARefusedEntryLeaveTheOutputFolderAsItWas) {
  const AnyArchive &kind = GetParam();
  // already's length equals its used size, so nothing is left to trim and it is expected to be
  // skipped. mismatch's second argument, 2,097,152, exceeds its length of 1,048,576, which the run
  // refuses as a size mismatch.
  const Bytes already = test::DsImage(UsedSize, UsedSize);
  const Bytes mismatch = test::DsImage(ImageLength, ImageLength * 2);
  for (const Mode mode : {Mode::Overwrite, Mode::Folder}) {
    const std::string label = mode == Mode::Folder ? "folder mode" : "overwrite mode";
    ArchiveRun run;
    run.SetMode(mode);
    const std::string archive =
        MakeAnyArchive(run.ArcFolder, kind, {{"Done.nds", already}, {"Mismatch.nds", mismatch}});
    const std::string outputFolder = mode == Mode::Folder ? run.OutFolder : run.ArcFolder;
    // An unrelated file in the output folder shows that the skip and the refusal touch nothing
    // there, including files that are not theirs.
    test::WriteFile(outputFolder + "Other.nds", Image);
    // The snapshot covers the whole temporary folder, archives and output alike, so any leftover
    // or change anywhere fails the comparison.
    const auto before = ContentsUnder(run.Dir.Folder());
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Done.nds"));
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Mismatch.nds"));
    ASSERT_EQ(run.Run(), RunOutcome::Finished) << label;
    EXPECT_TRUE(run.Logged("SKIP: File already trimmed (wifi status unknown): Done.nds"))
        << label << ::testing::PrintToString(run.Log());
    EXPECT_TRUE(run.Logged("ERROR: File size mismatch or previously ovevavazaed: Mismatch.nds"))
        << label << ::testing::PrintToString(run.Log());
    EXPECT_EQ(run.Engine.Totals.ErrorCount, 1) << label;
    EXPECT_EQ(run.Engine.Totals.SkipCount, 1) << label;
    EXPECT_TRUE(run.Layer.Messages.empty()) << label;
    EXPECT_EQ(ContentsUnder(run.Dir.Folder()), before) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryArchive, ::testing::ValuesIn(AnyArchives),
                         [](const ::testing::TestParamInfo<AnyArchive> &info) { return std::string(info.param.Name); });

// A set whose later volume is missing: the entry cut across it fails with the volume named, and
// nothing of it is left; entries before the gap are still trimmed.
TEST(ArchiveRun, AMissingVolumeFailsOnlyTheEntriesThatNeedIt) {
  // These are the three kinds that form volume sets; the step's ZIP handling takes no sets.
  for (const Kind type : {Kind::Rar4, Kind::Rar5, Kind::SevenZip}) {
    const AnyArchive kind{"set", type, true, type == Kind::SevenZip ? "7ZIP: " : "RAR: "};
    ArchiveRun run;
    run.SetMode(Mode::Folder);
    const std::string archive = MakeAnyArchive(run.ArcFolder, kind, {{"First.nds", Image}, {"Cut.nds", Image}});
    const auto volumes = FilesUnder(run.ArcFolder);
    // At least five files are needed so that removing the fourth name in sorted order leaves
    // volumes on both sides of the gap. First.nds's 1,048,576 bytes fit within the first three
    // 400,000-byte volumes.
    ASSERT_GE(volumes.size(), 5u);
    std::filesystem::remove(run.ArcFolder + volumes[3]);
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "First.nds"));
    run.Window.AppendEntry(test::ArchiveEntryItem(kind.Prefix, archive, "Cut.nds"));
    ASSERT_EQ(run.Run(), RunOutcome::Finished);
    // For RAR the reason names the removed volume exactly. For 7z the reading stops before the
    // header, which sits after the gap.
    const std::string reason =
        type == Kind::SevenZip ? "cannot open the file as archive: the archive ends before its header: it is cut short"
                               : "the next volume is missing: " + volumes[3];
    if (type == Kind::SevenZip) {
      // The set's header lies in its last part, behind the gap: no entry can be read.
      EXPECT_EQ(run.Engine.Totals.ErrorCount, 2) << ::testing::PrintToString(run.Log());
      EXPECT_EQ(FilesUnder(run.OutFolder), Names{});
    } else {
      // For RAR only Cut.nds needs the missing volume, so First.nds is still trimmed and the error
      // count is 1.
      EXPECT_EQ(run.Engine.Totals.ErrorCount, 1) << ::testing::PrintToString(run.Log());
      EXPECT_EQ(FilesUnder(run.OutFolder), Names{"First.nds"});
    }
    EXPECT_TRUE(run.Logged("ERROR: Archive extraction failed (" + reason + "): Cut.nds"))
        << ::testing::PrintToString(run.Log());
  }
}

} // namespace
} // namespace snipwell
