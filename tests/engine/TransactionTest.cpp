// No file is ever lost: every step of the file layer that writes is made to fail in turn, in
// every file mode, for plain images and for ZIP, RAR and 7z entries; afterwards the original
// (or its complete backup) is whole, no half-made file has a final name, and a second run
// finishes the job. Also: outputs never go through links or over a stranger's file.
#include "archives/CompressedStuff.h"
#include "support/ListItems.h"
#include "support/RecordingLayer.h"
#include "support/RomImages.h"
#include "support/SramBytes.h"
#include "support/WriteStepFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using Lines = std::vector<std::string>;

using test::Source;
using test::UsersFile;

struct Scenario {
  const char *Name;
  Source From;
  OutputMode Mode;
  // Gba selects GbaImage and its expected output, and turns on SRAM patching through Configure.
  bool Gba = false;        // a GBA image with a save library, patched for SRAM
  bool SameFolder = false; // folder mode into the source's own folder
  bool UsersFile = false;  // archive entries: a file of the entry's name beside the archive
};

// A GBA image with the EEPROM V124 routines and 0xFF filler, and what the run makes of it.
Bytes GbaImage() {
  using namespace test::sram;
  Bytes image(8192, 0xFF);
  for (size_t i = 0; i < 3000; ++i)
    image[i] = static_cast<uint8_t>(0x11 + i * 7 % 0x40);
  std::copy(S14.begin(), S14.end(), image.begin() + 500);
  std::copy(S15.begin(), S15.end(), image.begin() + 1500);
  return image;
}
// The expected output is the first 3000 bytes with P10 and P11 over the library runs.
Bytes GbaOutput() {
  using namespace test::sram;
  Bytes image = GbaImage();
  image.resize(3000);
  std::copy(P10.begin(), P10.end(), image.begin() + 500);
  std::copy(P11.begin(), P11.end(), image.begin() + 1500);
  return image;
}
// The saving is 1048576 − 0x50000 (327680) = 720896, the number in every "Game.nds: 720896" line
// below.
const Bytes DsImage = test::DsImage(1 << 20, 0x50000);
const Bytes DsOutput(DsImage.begin(), DsImage.begin() + 0x50000);

class EveryWriteStepFails : public ::testing::TestWithParam<Scenario> {};

TEST_P(EveryWriteStepFails, NothingIsLostAndASecondRunFinishes) {
  const Scenario &s = GetParam();
  test::FaultCase c;
  c.From = s.From;
  c.Mode = s.Mode;
  c.SameFolder = s.SameFolder;
  c.UsersFile = s.UsersFile;
  c.Name = s.Gba ? "Game.gba" : "Game.nds";
  c.Image = s.Gba ? GbaImage() : DsImage;
  c.Output = s.Gba ? GbaOutput() : DsOutput;
  // SramP is switched on only for GBA scenarios, so DS cases run without the patcher.
  c.Configure = [&s](TrimEngine &, MainOptions &o) { o.SramP = s.Gba; };
  // The shared helper drives the failure cases. This callback adds scenario-specific checks,
  // receiving the folders and a label that is passed on to each assertion.
  test::ExpectEveryWriteStepFailureLosesNothing(c, [&s](const test::FaultFolders &f, const std::string &label) {
    // For archive entries in backup mode with a user's file beside the archive, the backup name in
    // the source folder must still hold UsersFile's content.
    if (s.From != Source::Plain && s.UsersFile && s.Mode == OutputMode::Backup) {
      EXPECT_EQ(f.At(f.Src + f.C.Name + ".bak"), UsersFile) << label;
    }
    if (s.From == Source::Plain) {
      // For plain sources, the target must carry permission bits 0640, which the message
      // attributes to the source file.
      struct stat st {};
      ASSERT_EQ(::stat(f.Target.c_str(), &st), 0) << label;
      EXPECT_EQ(st.st_mode & 0777, 0640u) << label << ": the source's permissions";
    }
  });
}

// Fields after Mode are positional: Gba, SameFolder, UsersFile. So
// "SevenZipBackupBesideAUsersFile" is also a patched GBA case.
const Scenario Scenarios[] = {
    {"PlainOverwrite", Source::Plain, OutputMode::Overwrite},
    {"PlainOverwritePatched", Source::Plain, OutputMode::Overwrite, true},
    {"PlainBackup", Source::Plain, OutputMode::Backup},
    {"PlainBackupPatched", Source::Plain, OutputMode::Backup, true},
    {"PlainFolder", Source::Plain, OutputMode::Folder},
    {"PlainFolderPatched", Source::Plain, OutputMode::Folder, true},
    {"PlainFolderIsTheSourcesOwn", Source::Plain, OutputMode::Folder, false, true},
    {"PlainFolderIsTheSourcesOwnPatched", Source::Plain, OutputMode::Folder, true, true},
    {"ZipOverwrite", Source::Zip, OutputMode::Overwrite},
    {"ZipBackupBesideAUsersFile", Source::Zip, OutputMode::Backup, false, false, true},
    {"ZipFolderPatched", Source::Zip, OutputMode::Folder, true},
    {"RarOverwritePatched", Source::Rar, OutputMode::Overwrite, true},
    {"RarBackupBesideAUsersFile", Source::Rar, OutputMode::Backup, false, false, true},
    {"RarFolder", Source::Rar, OutputMode::Folder},
    {"SevenZipOverwrite", Source::SevenZip, OutputMode::Overwrite},
    {"SevenZipBackupBesideAUsersFile", Source::SevenZip, OutputMode::Backup, true, false, true},
    {"SevenZipFolder", Source::SevenZip, OutputMode::Folder},
};

// The test names come from Scenario::Name, so each name must be unique and usable as a GoogleTest
// name.
INSTANTIATE_TEST_SUITE_P(Outputs, EveryWriteStepFails, ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.Name); });

// ---- links and files that are not ours ----

struct LinkCase {
  const char *Name;
  OutputMode Mode;
  bool DontOverwrite;
  // Prepares the folder (src/Game.nds is the image, out/ the output folder, other/ a folder
  // of the user's); returns the paths whose content must not change.
  std::function<Lines(const std::string &dir)> Prepare;
  Lines Expected; // the entry's log lines
};

class OutputsNeverGoThroughLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OutputsNeverGoThroughLinks, TheEntryIsRefusedAndNothingChanges) {
  const LinkCase &c = GetParam();
  test::TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "other");
  const std::string source = test::WriteFile(dir / "src/Game.nds", DsImage);
  // Prepare sets up the link or foreign file inside the temporary folder and names what must
  // survive unchanged.
  const Lines kept = c.Prepare(dir.Folder());
  std::map<std::string, Bytes> before;
  for (const std::string &path : kept)
    before[path] = test::ReadAll(path);

  test::RecordingLayer layer;
  WindowCore window(layer);
  TrimEngine engine(window);
  window.State.Options.Mode = c.Mode;
  window.State.Options.notoverwrite = c.DontOverwrite;
  window.State.Options.Edit1 = dir / "out/";
  window.AppendEntry(RomListItem::File(source));
  window.EnableStuff();
  ASSERT_EQ(engine.TrimButtonClick(), RunOutcome::Finished);

  const Lines &log = window.State.Memo1.Lines;
  // These are the lines between the three opening lines and the three closing lines; each case
  // expects exactly one error.
  const Lines entry(log.begin() + 3, log.end() - 3);
  EXPECT_EQ(entry, c.Expected);
  EXPECT_EQ(engine.Totals.ErrorCount, 1);
  EXPECT_EQ(test::ReadAll(source), DsImage);
  for (const auto &[path, content] : before)
    EXPECT_EQ(test::ReadAll(path), content) << path;
}

const LinkCase LinkCases[] = {
    {"FolderModeLinkToAnotherRom",
     OutputMode::Folder,
     false,
     [](const std::string &dir) {
       const std::string other = test::WriteFile(dir + "other/Other.nds", UsersFile);
       // A symbolic link at the output name points at a file elsewhere. The entry must be refused
       // with an info line, and the linked file must keep its content.
       fs::create_symlink(other, dir + "out/Game.nds");
       return Lines{other};
     },
     {"Game.nds: 720896", "Error: file-exists in the new output folder. Skipping this rom",
      "INFO: The output name is a symbolic link, it is not replaced: Game.nds"}},
    {"DontOverwriteDanglingLink",
     OutputMode::Folder,
     true,
     [](const std::string &dir) {
       // The link's target was never created. With notoverwrite set, the dangling link still
       // counts as an existing output.
       fs::create_symlink(dir + "other/made-elsewhere.nds", dir + "out/Game.nds");
       return Lines{};
     },
     {"Game.nds: 720896", "Error: file-exists in the new output folder. Skipping this rom"}},
    {"FolderModeHardLinkOfTheSource",
     OutputMode::Folder,
     false,
     [](const std::string &dir) {
       // The output name is a hard link to the source itself. It must be refused with its own info
       // line, so the source is not overwritten by way of its second name.
       fs::create_hard_link(dir + "src/Game.nds", dir + "out/Game.nds");
       return Lines{dir + "out/Game.nds"};
     },
     {"Game.nds: 720896", "Error: file-exists in the new output folder. Skipping this rom",
      "INFO: The output name is another name of the source file: Game.nds"}},
    {"BackupNameIsALink",
     OutputMode::Backup,
     false,
     [](const std::string &dir) {
       const std::string other = test::WriteFile(dir + "other/Other.nds", UsersFile);
       // The backup name is a symbolic link. It is reported as taken, like any existing backup,
       // and the linked file is not written.
       fs::create_symlink(other, dir + "src/Game.nds.bak");
       return Lines{other};
     },
     {"Game.nds: 720896", "Error: File is Read-Only: Game.nds",
      "INFO: The backup name is already taken: Game.nds.bak"}},
};

INSTANTIATE_TEST_SUITE_P(Links, OutputsNeverGoThroughLinks, ::testing::ValuesIn(LinkCases),
                         [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.Name); });

TEST(OverwriteMode, ALinkInTheListIsNotWrittenThrough) {
  test::TempDir dir;
  fs::create_directories(dir / "elsewhere");
  const std::string real = test::WriteFile(dir / "elsewhere/Game.nds", DsImage);
  // The listed path is a symbolic link to the real image. The run must log an error, leave the
  // real file whole, and keep the link as a link.
  fs::create_symlink(real, dir / "Game.nds");
  test::RecordingLayer layer;
  WindowCore window(layer);
  TrimEngine engine(window);
  window.AppendEntry(RomListItem::File(dir / "Game.nds"));
  window.EnableStuff();
  ASSERT_EQ(engine.TrimButtonClick(), RunOutcome::Finished);
  EXPECT_EQ(test::ReadAll(real), DsImage);
  EXPECT_TRUE(fs::is_symlink(dir / "Game.nds"));
  EXPECT_EQ(engine.Totals.ErrorCount, 1);
  EXPECT_NE(std::find(window.State.Memo1.Lines.begin(), window.State.Memo1.Lines.end(),
                      "Error: File is a symbolic link, it is not changed: Game.nds"),
            window.State.Memo1.Lines.end());
}

TEST(Rename, NeverOntoALink) {
  test::TempDir dir;
  const std::string other = test::WriteFile(dir / "Other.nds", UsersFile);
  const std::string source = test::WriteFile(dir / "0123 - Game.nds", DsImage);
  // The name the prefix removal would give is a symbolic link to a user's file. The rename must
  // fail, while the trim still applies under the numbered name.
  fs::create_symlink(other, dir / "Game.nds");
  test::RecordingLayer layer;
  WindowCore window(layer);
  TrimEngine engine(window);
  window.State.Options.RemoveNames = true;
  window.AppendEntry(RomListItem::File(source));
  window.EnableStuff();
  ASSERT_EQ(engine.TrimButtonClick(), RunOutcome::Finished);
  EXPECT_EQ(test::ReadAll(source), DsOutput);
  EXPECT_EQ(test::ReadAll(other), UsersFile);
  EXPECT_TRUE(fs::is_symlink(dir / "Game.nds"));
  EXPECT_NE(std::find(window.State.Memo1.Lines.begin(), window.State.Memo1.Lines.end(),
                      "Rename FAILED: 0123 - Game.nds -> Game.nds"),
            window.State.Memo1.Lines.end());
}

TEST(LogLines, AControlCharacterInANameIsShownEscaped) {
  test::TempDir dir;
  const std::string source = test::WriteFile(dir / "two\nlines.nds", DsImage);
  test::RecordingLayer layer;
  WindowCore window(layer);
  TrimEngine engine(window);
  window.AppendEntry(RomListItem::File(source));
  window.EnableStuff();
  ASSERT_EQ(engine.TrimButtonClick(), RunOutcome::Finished);
  const Lines &log = window.State.Memo1.Lines;
  // A newline in the file name is shown as \n in the entry's line.
  EXPECT_EQ(Lines(log.begin() + 3, log.end() - 3), Lines{"two\\nlines.nds: 720896"});
  EXPECT_EQ(test::ReadAll(source), DsOutput);
}

} // namespace
} // namespace snipwell

namespace snipwell {
namespace {

TEST(OutputNames, ASecondEntryWithTheSameOutputNameIsRefused) {
  const Bytes other = test::DsImage(1 << 20, 0x60000);
  for (const bool fromZip : {false, true}) {
    const std::string label = fromZip ? "two folders of a ZIP" : "two folders of a drop";
    test::TempDir dir;
    fs::create_directories(dir / "out");
    test::RecordingLayer layer;
    WindowCore window(layer);
    TrimEngine engine(window);
    // A real archive step is attached through engine.Archives so that the ZIP entries are
    // extracted.
    ArchiveExtraction archives(window);
    engine.Archives = &archives;
    window.State.Options.Mode = OutputMode::Folder;
    window.State.Options.Edit1 = dir / "out/";
    if (fromZip) {
      test::WriteArchive(dir / "set.zip", test::Format::Zip, {{"a/x.nds", DsImage}, {"b/x.nds", other}});
      window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, dir / "set.zip", "a/x.nds"));
      window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, dir / "set.zip", "b/x.nds"));
    } else {
      window.AppendEntry(RomListItem::File(dir.Write("a/x.nds", DsImage)));
      window.AppendEntry(RomListItem::File(dir.Write("b/x.nds", other)));
    }
    window.EnableStuff();
    ASSERT_EQ(engine.TrimButtonClick(), RunOutcome::Finished) << label;
    // Both entries map to out/x.nds. The first entry's output is kept, and the second is refused
    // with one error. ZIP entries are named by inner path, dropped files by full path.
    EXPECT_EQ(test::ReadAll(dir / "out/x.nds"), DsOutput) << label;
    EXPECT_EQ(engine.Totals.ErrorCount, 1) << label;
    const Lines &log = window.State.Memo1.Lines;
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  fromZip ? "Error: Same output file as a/x.nds, not replaced: b/x.nds"
                          : "Error: Same output file as " + (dir / "a/x.nds") + ", not replaced: " + (dir / "b/x.nds")),
        log.end())
        << label;
  }
}

TEST(DamagedArchiveData, EndsTheRunAndCountsAsAnError) {
  test::TempDir dir;
  test::WriteArchive(dir / "set.zip", test::Format::Zip, {{"x.nds", DsImage}});
  Bytes zip = test::ReadAll(dir / "set.zip");
  // Flipping one byte in the middle of the archive damages the compressed data, per the comment.
  zip[zip.size() / 2] ^= 0xFF; // inside the deflated data
  test::WriteFile(dir / "set.zip", zip);
  test::RecordingLayer layer;
  WindowCore window(layer);
  TrimEngine engine(window);
  ArchiveExtraction archives(window);
  engine.Archives = &archives;
  window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, dir / "set.zip", "x.nds"));
  window.EnableStuff();
  // The run must fail with one counted error and one shown message. The last log line must start
  // with the archive error text, and no extracted x.nds may be left beside the archive.
  EXPECT_EQ(engine.TrimButtonClick(), RunOutcome::Failed);
  EXPECT_EQ(engine.Totals.ErrorCount, 1);
  EXPECT_EQ(window.State.Labels.Label3, "Errors: 1");
  ASSERT_EQ(layer.Messages.size(), 1u);
  const Lines &log = window.State.Memo1.Lines;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("ERROR: Archive cannot be read (", 0), 0u) << log.back();
  EXPECT_FALSE(fs::exists(dir / "x.nds"));
}

} // namespace
} // namespace snipwell
