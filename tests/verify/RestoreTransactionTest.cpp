// A restore's output is a transaction like a trim's: every write step of the file layer is made
// to fail in turn, in every file mode, for plain images and archive entries; afterwards the
// trimmed source (or its backup) is whole, no half-padded file has a final name, and a second
// run finishes the job.
#include "archives/ArchiveFixtures.h"
#include "archives/CompressedStuff.h"
#include "archives/RarWriter.h"
#include "io/Faults.h"
#include "support/RecordingLayer.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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
  uint8_t Fill = 0xFF;
  bool SameFolder = false; // folder mode into the source's own folder
  bool UsersFile = false;  // archive entries: a file of the entry's name beside the archive
};

const Bytes UsersFile = test::Pattern(7000, 9);

struct Folders {
  explicit Folders(const Scenario &s) : S(s) {
    fs::create_directories(Src);
    fs::create_directories(Out);
    Output = test::FullDsImage(3, 0x31000, s.Fill);
    Image.assign(Output.begin(), Output.begin() + 0x31000);
    if (s.From == Source::Plain) {
      test::WriteFile(Src + Name, Image);
    } else {
      Archive = Src + (s.From == Source::Zip ? "set.zip" : s.From == Source::Rar ? "set.rar" : "set.7z");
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
    engine.Task = RunTask::Restore;
    engine.Fill = S.Fill == 0x00 ? RestoreFill::Zero : RestoreFill::Ff;
    window.State.Options.Mode = S.Mode;
    window.State.Options.Edit1 = S.SameFolder ? Src : Out;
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

  void ExpectNothingLost(const std::string &label) const {
    const auto source = At(Src + Name), backup = At(Src + Name + ".bak"), target = At(Target);
    if (S.From == Source::Plain && S.Mode == OutputMode::Overwrite) {
      // The trimmed file until the whole restored one takes its place, never anything between.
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

  void ExpectDone(const std::string &label) const {
    EXPECT_EQ(At(Target), Output) << label;
    if (S.From == Source::Plain && S.Mode == OutputMode::Backup) {
      EXPECT_EQ(At(Src + Name + ".bak"), Image) << label;
    }
    if (S.From == Source::Plain && S.Mode == OutputMode::Folder && !S.SameFolder) {
      EXPECT_EQ(At(Src + Name), Image) << label;
    }
    EXPECT_EQ(Leftovers(), Lines{}) << label;
  }

  Scenario S;
  test::TempDir Dir;
  std::string Src = Dir / "src/";
  std::string Out = Dir / "out/";
  std::string Name = "Game.nds";
  std::string Archive, Target;
  Bytes Image, Output, ArchiveBytes;
  int Errors = 0;
  Lines Log;
};

// Fails the n-th write step of the file layer (counting from 1).
class FailNthStep {
public:
  explicit FailNthStep(int n) {
    SetFaultHook([this, n](IoStep step) {
      if (++seen_ != n)
        return false;
      failed_ = step;
      return true;
    });
  }
  ~FailNthStep() { SetFaultHook({}); }
  std::optional<IoStep> Failed() const { return failed_; }

private:
  int seen_ = 0;
  std::optional<IoStep> failed_;
};

class RestoreWriteStepFails : public ::testing::TestWithParam<Scenario> {};

TEST_P(RestoreWriteStepFails, NothingIsLostAndASecondRunFinishes) {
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
      EXPECT_EQ(outcome, RunOutcome::Finished) << label;
      setup.ExpectDone(label);
      EXPECT_GE(failures, 2) << "too few steps were tried";
      return;
    }
    ++failures;
    EXPECT_TRUE(outcome == RunOutcome::Failed || setup.Errors > 0) << label << ::testing::PrintToString(setup.Log);
    setup.ExpectNothingLost(label);
    EXPECT_EQ(setup.Leftovers(), Lines{}) << label;
    setup.Run();
    setup.ExpectDone(label + ", then a second run");
  }
  FAIL() << "the run never went through";
}

const Scenario Scenarios[] = {
    {"PlainOverwrite", Source::Plain, OutputMode::Overwrite},
    {"PlainOverwriteWithZeros", Source::Plain, OutputMode::Overwrite, 0x00},
    {"PlainBackup", Source::Plain, OutputMode::Backup},
    {"PlainFolder", Source::Plain, OutputMode::Folder, 0x00},
    {"PlainFolderIsTheSourcesOwn", Source::Plain, OutputMode::Folder, 0xFF, true},
    {"ZipOverwrite", Source::Zip, OutputMode::Overwrite},
    {"ZipBackupBesideAUsersFile", Source::Zip, OutputMode::Backup, 0x00, false, true},
    {"RarFolder", Source::Rar, OutputMode::Folder},
    {"SevenZipOverwriteWithZeros", Source::SevenZip, OutputMode::Overwrite, 0x00},
};

INSTANTIATE_TEST_SUITE_P(Outputs, RestoreWriteStepFails, ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.Name); });

} // namespace
} // namespace snipwell
