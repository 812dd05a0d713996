// A restore's output is a transaction like a trim's: every write step of the file layer is made
// to fail in turn, in every file mode, for plain images and archive entries; afterwards the
// trimmed source (or its backup) is whole, no half-padded file has a final name, and a second
// run finishes the job.
#include "support/WriteStepFaults.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using test::Source;

struct Scenario {
  const char *Name;
  Source From;
  OutputMode Mode;
  uint8_t Fill = 0xFF;
  bool SameFolder = false; // folder mode into the source's own folder
  bool UsersFile = false;  // archive entries: a file of the entry's name beside the archive
};

class RestoreWriteStepFails : public ::testing::TestWithParam<Scenario> {};

TEST_P(RestoreWriteStepFails, NothingIsLostAndASecondRunFinishes) {
  const Scenario &s = GetParam();
  test::FaultCase c;
  c.From = s.From;
  c.Mode = s.Mode;
  c.SameFolder = s.SameFolder;
  c.UsersFile = s.UsersFile;
  c.Name = "Game.nds";
  // The trimmed image is the entry; the run pads it back to the full image.
  c.Output = test::FullDsImage(3, 0x31000, s.Fill);
  c.Image.assign(c.Output.begin(), c.Output.begin() + 0x31000);
  c.Configure = [&s](TrimEngine &engine, MainOptions &) {
    engine.Task = RunTask::Restore;
    engine.Fill = s.Fill == 0x00 ? RestoreFill::Zero : RestoreFill::Ff;
  };
  test::ExpectEveryWriteStepFailureLosesNothing(c);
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
