// Black-box tests of `snipwell-cli trim` and `snipwell-cli info`: exit status, stdout, stderr.
#include "archives/ArchiveFixtures.h"
#include "support/CliRunner.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace snipwell {
namespace {

using test::Bytes;
using test::RunCli;

// This is a 1 MiB DS image with 5000 used bytes. Trimmed is the first 5000 bytes, and the saving
// is 1043576 bytes, the number in the log lines.
const Bytes Untrimmed = test::DsImage(1048576, 5000);
const Bytes Trimmed(Untrimmed.begin(), Untrimmed.begin() + 5000);

TEST(TrimCli, PrintsTheLogAndTheLabelsAndCutsTheFile) {
  test::TempDir dir;
  const std::string path = dir.Write("game.nds", Untrimmed);
  const auto r = RunCli({"trim", path});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // Only the start of the log is matched exactly, since the timing line that follows varies from
  // run to run.
  EXPECT_EQ(r.Out.rfind("Log\n\n\ngame.nds: 1043576\nProcessing Finished.\n\nTrimming took ", 0), 0u) << r.Out;
  // 1043576 bytes print as "1.00 MB", which fits a megabyte of 1048576 bytes; dividing by 1000000
  // would give 1.04.
  EXPECT_NE(r.Out.find(" seconds.\nWifi games:\nErrors:\nFiles skipped:\nFiles Processed: 1/1\n"
                       "Total Savings: 1.00 MB\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(test::ReadAll(path), Trimmed);
}

TEST(TrimCli, RelativeNamesAreTakenFromTheCurrentFolder) {
  test::TempDir dir;
  dir.Write("sub dir/it's é.nds", Untrimmed);
  // In backup mode the untrimmed bytes survive as "<name>.bak" beside the trimmed image. The
  // relative name with a space, an apostrophe and a non-ASCII letter is resolved from the working
  // folder.
  const auto r = RunCli({"trim", "--mode", "backup", "sub dir/it's é.nds"}, dir.Folder());
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(test::ReadAll(dir / "sub dir/it's é.nds"), Trimmed);
  EXPECT_EQ(test::ReadAll(dir / "sub dir/it's é.nds.bak"), Untrimmed);
}

TEST(TrimCli, ErrorsGiveExitStatusOneAndTheBrickerWarningGoesToStderr) {
  test::TempDir dir;
  // A 600-byte image with 0 used bytes gives the size-mismatch error.
  const std::string bad = dir.Write("bad.nds", test::DsImage(600, 0));
  // Here the used size equals the file length (548673 both), which is reported as a possible
  // bricker and skipped as already trimmed.
  const std::string bricker = dir.Write("b.nds", test::DsImage(548673, 548673));
  const auto r = RunCli({"trim", bad, bricker, dir / "missing.nds"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Out.find("ERROR: File size mismatch or previously ovevavazaed: bad.nds\n"), std::string::npos);
  EXPECT_NE(r.Out.find("WARNING: POSSIBLE BRICKER: b.nds\nSKIP: File already trimmed (wifi status unknown): b.nds\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("ERROR: File doesn't exist: missing.nds\n"), std::string::npos);
  // The tally is bad.nds and missing.nds as errors and b.nds as skipped, with all three counted as
  // processed.
  EXPECT_NE(r.Out.find("\nErrors: 2\nFiles skipped: 1\nFiles Processed: 3/3\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Err, "POSSIBLE BRICKER DETECTED, CHECK LOG AND DO A THROUGH SCAN\n");
}

TEST(TrimCli, OutputFolderModeAndDontOverwrite) {
  test::TempDir dir, out;
  const std::string path = dir.Write("0042 - game.nds", Untrimmed);
  // The scene number "0042 - " is dropped from the output name in the output folder, and the
  // source file stays untrimmed.
  auto r = RunCli({"trim", "--output", out.Folder(), "--remove-scene-numbers", path});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(test::ReadAll(out / "game.nds"), Trimmed);
  EXPECT_EQ(test::ReadAll(path), Untrimmed);
  EXPECT_NE(r.Out.find("Rename succesful: 0042 - game.nds -> game.nds\n"), std::string::npos);

  // This run keeps the original name, so its target already exists. --no-overwrite skips it with
  // status 1 and leaves the placeholder bytes as they were.
  out.Write("0042 - game.nds", {1, 2});
  r = RunCli({"trim", "--mode", "folder", "--output", out.Folder(), "--no-overwrite", path});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Out.find("Error: file-exists in the new output folder. Skipping this rom\n"), std::string::npos);
  EXPECT_EQ(test::ReadAll(out / "0042 - game.nds"), (Bytes{1, 2}));
}

TEST(TrimCli, AFileErrorEndsTheRunOnStderrWithStatusOne) {
  test::TempDir dir;
  const std::string first = dir.Write("a.nds", Untrimmed);
  const std::string fifo = dir / "pipe.nds";
  // ASSERT because every step after this depends on the FIFO existing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string last = dir.Write("c.nds", Untrimmed);
  // A FIFO named like an image is no file to trim: opening it fails at once instead of
  // waiting for a writer, and the run ends there.
  const auto r = RunCli({"trim", first, fifo, last});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("pipe.nds"), std::string::npos) << r.Err;
  // The run stops at the FIFO: no closing summary, a.nds already trimmed, c.nds never reached.
  EXPECT_EQ(r.Out.find("Processing Finished."), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(first), Trimmed);
  EXPECT_EQ(test::ReadAll(last), Untrimmed);
}

TEST(TrimCli, DryRunAndTheFillerCheck) {
  test::TempDir dir;
  Bytes appended = Untrimmed;
  // The last byte of the 1048576, well past the 5000 used bytes, is made non-zero.
  appended.back() = 0x42; // data after the used size
  const std::string path = dir.Write("0001 - g.nds", appended);
  // --no-verify-filler lets the dry run report a trim despite that byte. The rename is reported,
  // but neither the file nor its name changes.
  auto r = RunCli({"trim", "--dry-run", "--no-verify-filler", "--remove-scene-numbers", path});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("Log\n\n\nINFO: Dry run: nothing is written, renamed or patched.\n0001 - g.nds: "
                        "1043576\nRename succesful: 0001 - g.nds -> g.nds\n",
                        0),
            0u)
      << r.Out;
  EXPECT_EQ(test::ReadAll(path), appended);
  EXPECT_FALSE(test::Exists(dir / "g.nds"));

  // With the check on by default, the data after the used size refuses the trim: status 1, and the
  // file is unchanged.
  r = RunCli({"trim", path});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Out.find("ERROR: Data found after the used size: 0001 - g.nds\n"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(path), appended);
}

TEST(TrimCli, ArchivesWithABarInTheirPathAndNamesWithLineBreaks) {
  test::TempDir dir;
  // An archive whose path holds "|": its entry is found and trimmed beside it.
  test::WriteArchive(dir / "a|b.zip", test::Format::Zip, {{"game.nds", Untrimmed}});
  // The trimmed entry is written beside the archive under its entry name.
  auto r = RunCli({"trim", "--archives", dir / "a|b.zip"});
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_EQ(test::ReadAll(dir / "game.nds"), Trimmed);

  // A line break in a name is shown as "\n": one log line stays one decision.
  const std::string odd = dir.Write("odd\nERROR: forged.nds", Untrimmed);
  r = RunCli({"trim", odd});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\nodd\\nERROR: forged.nds: 1043576\n"), std::string::npos) << r.Out;
  // No line may begin with the forged "ERROR:" text.
  EXPECT_EQ(r.Out.find("\nERROR: forged.nds"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(odd), Trimmed);
}

TEST(TrimCli, AnArchiveThatCannotBeReadIsAnError) {
  test::TempDir dir;
  test::WriteArchive(dir / "set.zip", test::Format::Zip, {{"game.nds", Untrimmed}});
  Bytes zip = test::ReadAll(dir / "set.zip");
  // Keeping only the first third cuts off the end of the zip.
  zip.resize(zip.size() / 3); // cut short: no central directory
  test::WriteFile(dir / "set.zip", zip);
  const std::string plain = dir.Write("plain.nds", Untrimmed);
  const auto r = RunCli({"trim", "--archives", dir / "set.zip", plain});
  // The unreadable archive makes the status 1 and is named in the log, yet plain.nds is still
  // trimmed.
  EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("set.zip"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(plain), Trimmed); // the rest of the run goes on
}

TEST(TrimCli, UsageErrorsGiveStatusTwoAndTouchNothing) {
  test::TempDir dir;
  const std::string path = dir.Write("g.nds", Untrimmed);
  // The cases are: no command, an unknown command, trim with no path, an unknown mode, folder mode
  // without --output, a missing output folder, backup mode with --output, an unknown option, an
  // option with no value after the path, and info with no path or with two paths.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"trim"},
      {"trim", "--mode", "sideways", path},
      {"trim", "--mode", "folder", path},
      {"trim", "--output", dir / "no such folder", path},
      {"trim", "--mode", "backup", "--output", dir.Folder(), path},
      {"trim", "--bogus", path},
      {"trim", path, "--mode"},
      {"info"},
      {"info", path, path},
  };
  for (const auto &arguments : cases) {
    const auto r = RunCli(arguments);
    EXPECT_EQ(r.Exit, 2) << testing::PrintToString(arguments);
    EXPECT_FALSE(r.Err.empty());
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
  // No case touched the image.
  EXPECT_EQ(test::ReadAll(path), Untrimmed);
}

TEST(TrimCli, HelpForEachCommand) {
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--help"}, {"trim", "--help"}, {"info", "--help"}}) {
    const auto r = RunCli(arguments);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out.rfind("Usage: snipwell-cli", 0), 0u) << r.Out;
  }
}

TEST(InfoCli, PrintsTheReportOrRefusesWhatItCannotShow) {
  test::TempDir dir;
  const std::string nds = dir.Write("g.nds", Untrimmed);
  auto r = RunCli({"info", nds});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("g.nds\n---------------------------------\n\nGame Tittle: ", 0), 0u) << r.Out;
  // Rom Size reports the 5000 used bytes, not the 1048576-byte file length.
  EXPECT_NE(r.Out.find("\nRom Size: 5000\n"), std::string::npos);

  r = RunCli({"info", dir.Write("g.gba", test::GbaImage(1000, 10))});
  // info refuses this GBA image with status 1 and that exact message on stderr.
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "Only uncompressed roms supported\n");

  r = RunCli({"info", dir / "missing.nds"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_FALSE(r.Err.empty());
}

} // namespace
} // namespace snipwell
