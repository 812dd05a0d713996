// No file is ever lost: every step of the file layer that writes is made to fail in turn, in
// every file mode, for plain images and for ZIP, RAR and 7z entries; afterwards the original
// (or its complete backup) is whole, no half-made file has a final name, and a second run
// finishes the job. Also: outputs never go through links or over a stranger's file.
#include "archives/ArchiveFixtures.h"
#include "archives/CompressedStuff.h"
#include "archives/RarWriter.h"
#include "io/Faults.h"
#include "support/ListItems.h"
#include "support/RecordingLayer.h"
#include "support/RomImages.h"
#include "support/SramBytes.h"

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

enum class Source { Plain, Zip, Rar, SevenZip };

struct Scenario {
  const char *Name;
  Source From;
  OutputMode Mode;
  bool Gba = false;        // a GBA image with a save library, patched for SRAM
  bool SameFolder = false; // folder mode into the source's own folder
  bool UsersFile = false;  // archive entries: a file of the entry's name beside the archive
};

std::string Extension(Source source) {
  switch (source) {
  case Source::Zip:
    return ".zip";
  case Source::Rar:
    return ".rar";
  case Source::SevenZip:
    return ".7z";
  case Source::Plain:
    break;
  }
  return "";
}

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
Bytes GbaOutput() {
  using namespace test::sram;
  Bytes image = GbaImage();
  image.resize(3000);
  std::copy(P10.begin(), P10.end(), image.begin() + 500);
  std::copy(P11.begin(), P11.end(), image.begin() + 1500);
  return image;
}
const Bytes DsImage = test::DsImage(1 << 20, 0x50000);
const Bytes DsOutput(DsImage.begin(), DsImage.begin() + 0x50000);
const Bytes UsersFile = test::Pattern(7000, 9);

// One scenario in a fresh folder: the source (or archive) in src/, out/ for folder mode.
struct Folders {
  explicit Folders(const Scenario &s) : S(s) {
    fs::create_directories(Src);
    fs::create_directories(Out);
    Image = s.Gba ? GbaImage() : DsImage;
    Output = s.Gba ? GbaOutput() : DsOutput;
    Name = s.Gba ? "Game.gba" : "Game.nds";
    if (s.From == Source::Plain) {
      test::WriteFile(Src + Name, Image);
      ::chmod((Src + Name).c_str(), 0640);
    } else {
      Archive = Src + "set" + Extension(s.From);
      if (s.From == Source::Rar)
        test::WriteFile(Archive, test::Rar5Archive({{Name, Image}}));
      else
        test::WriteArchive(Archive, s.From == Source::Zip ? test::Format::Zip : test::Format::SevenZip,
                           {{Name, Image}});
      ArchiveBytes = test::ReadAll(Archive);
      if (s.UsersFile)
        test::WriteFile(Src + Name, UsersFile);
    }
    Target = (s.Mode == OutputMode::Folder && !s.SameFolder ? Out : Src) + Name;
  }

  RunOutcome Run() {
    test::RecordingLayer layer;
    WindowCore window(layer);
    TrimEngine engine(window);
    ArchiveExtraction archives(window);
    engine.Archives = &archives;
    MainOptions &o = window.State.Options;
    o.Mode = S.Mode;
    o.Edit1 = S.SameFolder ? Src : Out;
    o.SramP = S.Gba;
    if (S.From == Source::Plain)
      window.AppendEntry(RomListItem::File(Src + Name));
    else
      window.AppendEntry(RomListItem::InArchive(S.From == Source::Zip   ? ArchiveKind::Zip
                                                : S.From == Source::Rar ? ArchiveKind::Rar
                                                                        : ArchiveKind::SevenZip,
                                                Archive, Name));
    window.EnableStuff();
    const RunOutcome outcome = engine.TrimButtonClick();
    Errors = engine.Totals.ErrorCount;
    Log = window.State.Memo1.Lines;
    return outcome;
  }

  // Files left under names of the program's own (temporary outputs, scratch folders).
  Lines Leftovers() const {
    Lines found;
    for (const auto &e : fs::recursive_directory_iterator(Dir.Folder()))
      if (e.path().filename().string().rfind(".snipwell-", 0) == 0)
        found.push_back(e.path().string());
    return found;
  }

  std::optional<Bytes> At(const std::string &path) const {
    if (!fs::exists(fs::symlink_status(path)))
      return std::nullopt;
    return test::ReadAll(path);
  }

  // What must hold at every instant: the original (or the user's file, or the archive) whole
  // under a name the user knows, and every final name holding a whole file.
  void ExpectNothingLost(const std::string &label) const {
    const auto source = At(Src + Name), backup = At(Src + Name + ".bak"), target = At(Target);
    if (S.From == Source::Plain && S.Mode == OutputMode::Overwrite) {
      // Overwriting is asked for: the file is the original until the finished output takes
      // its place, never anything between.
      EXPECT_TRUE(source == Image || source == Output) << label;
    } else if (S.From == Source::Plain) {
      EXPECT_TRUE(source == Image || backup == Image) << label;
    } else {
      EXPECT_EQ(test::ReadAll(Archive), ArchiveBytes) << label;
      if (S.UsersFile) {
        EXPECT_TRUE(source == UsersFile || backup == UsersFile) << label;
      }
    }
    for (const auto &file : {source, backup, target}) {
      if (file) {
        EXPECT_TRUE(*file == Image || *file == Output || *file == UsersFile) << label << ": a half-made file";
      }
    }
  }

  // After a run that went through.
  void ExpectDone(const std::string &label) const {
    EXPECT_EQ(At(Target), Output) << label;
    if (S.From == Source::Plain && S.Mode == OutputMode::Backup) {
      EXPECT_EQ(At(Src + Name + ".bak"), Image) << label;
    }
    if (S.From == Source::Plain && S.Mode == OutputMode::Folder && !S.SameFolder) {
      EXPECT_EQ(At(Src + Name), Image) << label;
    }
    if (S.From != Source::Plain && S.UsersFile && S.Mode == OutputMode::Backup) {
      EXPECT_EQ(At(Src + Name + ".bak"), UsersFile) << label;
    }
    if (S.From == Source::Plain) {
      struct stat st {};
      ASSERT_EQ(::stat(Target.c_str(), &st), 0) << label;
      EXPECT_EQ(st.st_mode & 0777, 0640u) << label << ": the source's permissions";
    }
    EXPECT_EQ(Leftovers(), Lines{}) << label;
  }

  Scenario S;
  test::TempDir Dir;
  std::string Src = Dir / "src/";
  std::string Out = Dir / "out/";
  std::string Name, Archive, Target;
  Bytes Image, Output, ArchiveBytes;
  int Errors = 0;
  Lines Log;
};

// Fails the n-th write step of the file layer (counting from 1), and counts the steps.
class FailNthStep {
public:
  explicit FailNthStep(int n) : n_(n) {
    SetFaultHook([this](IoStep step) {
      ++seen_;
      if (seen_ != n_)
        return false;
      failed_ = step;
      return true;
    });
  }
  ~FailNthStep() { SetFaultHook({}); }
  std::optional<IoStep> Failed() const { return failed_; }

private:
  int n_;
  int seen_ = 0;
  std::optional<IoStep> failed_;
};

class EveryWriteStepFails : public ::testing::TestWithParam<Scenario> {};

TEST_P(EveryWriteStepFails, NothingIsLostAndASecondRunFinishes) {
  const Scenario &s = GetParam();
  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    Folders setup(s);
    std::optional<IoStep> failed;
    RunOutcome outcome;
    {
      FailNthStep fault(n);
      outcome = setup.Run();
      failed = fault.Failed();
    }
    const std::string label = "failing write step " + std::to_string(n);
    if (!failed) {
      // Every step went through: the run is done, and it needed n - 1 steps.
      EXPECT_EQ(outcome, RunOutcome::Finished) << label;
      setup.ExpectDone(label);
      EXPECT_GE(failures, 2) << "too few steps were tried";
      return;
    }
    ++failures;
    // The failure was reported: the run ended with the error's message, or the entry was
    // refused and counted.
    EXPECT_TRUE(outcome == RunOutcome::Failed || setup.Errors > 0) << label << ::testing::PrintToString(setup.Log);
    setup.ExpectNothingLost(label);
    EXPECT_EQ(setup.Leftovers(), Lines{}) << label;
    // Nothing half made is taken for finished work by the next run.
    setup.Run();
    setup.ExpectDone(label + ", then a second run");
  }
  FAIL() << "the run never went through";
}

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
       fs::create_symlink(other, dir + "out/Game.nds");
       return Lines{other};
     },
     {"Game.nds: 720896", "Error: file-exists in the new output folder. Skipping this rom",
      "INFO: The output name is a symbolic link, it is not replaced: Game.nds"}},
    {"DontOverwriteDanglingLink",
     OutputMode::Folder,
     true,
     [](const std::string &dir) {
       fs::create_symlink(dir + "other/made-elsewhere.nds", dir + "out/Game.nds");
       return Lines{};
     },
     {"Game.nds: 720896", "Error: file-exists in the new output folder. Skipping this rom"}},
    {"FolderModeHardLinkOfTheSource",
     OutputMode::Folder,
     false,
     [](const std::string &dir) {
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
  zip[zip.size() / 2] ^= 0xFF; // inside the deflated data
  test::WriteFile(dir / "set.zip", zip);
  test::RecordingLayer layer;
  WindowCore window(layer);
  TrimEngine engine(window);
  ArchiveExtraction archives(window);
  engine.Archives = &archives;
  window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, dir / "set.zip", "x.nds"));
  window.EnableStuff();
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
