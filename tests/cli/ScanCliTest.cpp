// Black-box tests of `snipwell-cli scan` and of folders given to `snipwell-cli trim`.
#include "support/CliRunner.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace snipwell {
namespace {

using test::RunCli;

// Each line gets a trailing newline, so {"a", "b"} gives "a\nb\n" and an empty list gives "". This
// matches the CLI's one-path-per-line output exactly.
std::string LinesOf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

// These are the three log lines a scan of given paths prints. The count is only the roms found, so
// DropLog(2) ends with "2 roms found\n".
const std::string DropLog(int count) {
  return LinesOf(
      {"Dragged files Scan Started.", "Files dragged Scan Finished.", std::to_string(count) + " roms found"});
}

TEST(ScanCli, ListsFoldersAndFilesInOrderWithTheLogOnStderr) {
  test::TempDir dir;
  // Empty files are enough, because every expected listing here is decided by name and extension
  // alone.
  for (const char *name : {"roms/a.nds", "roms/notes.txt", "roms/sub/b.gba", "loose.GBA", "game.zip"})
    dir.Write(name, {});

  // Without --recursive, roms/sub/b.gba is never reached, and without --archives game.zip is
  // dropped. The upper-case .GBA still counts. Paths are listed in the order the arguments were
  // given, made absolute from the working folder.
  auto r = RunCli({"scan", "loose.GBA", "roms", "game.zip"}, dir.Folder());
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, LinesOf({dir / "loose.GBA", dir / "roms/a.nds"}));
  EXPECT_EQ(r.Err, DropLog(2));

  // The folder is given with a trailing slash, yet the expected paths carry no doubled separator.
  r = RunCli({"scan", "--recursive", "--archives", dir / "roms/"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, LinesOf({dir / "roms/a.nds", dir / "roms/sub/b.gba"}));
}

TEST(ScanCli, OddNamesAreListedAsTheyAreAndSemicolonsSplitNoFolder) {
  test::TempDir dir;
  const std::string folder = "odd;name | 'q' \"é\"";
  const std::string rom = "a \"b\" | c;d é.nds";
  dir.Write(folder + "/" + rom, {});
  // What splitting the folder's path at its ";" would walk instead.
  dir.Write("name | 'q' \"é\"/trap.nds", {});
  // This plain file is what the first piece of a split at ";" would name. Only the rom inside the
  // real folder may be listed.
  dir.Write("odd", {});
  const auto r = RunCli({"scan", "--recursive", dir / folder});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, LinesOf({dir / folder + "/" + rom}));
}

// A missing path gives exit status 1, but the paths that exist are still listed.
TEST(ScanCli, AMissingPathIsReportedAndTheOthersListed) {
  test::TempDir dir;
  dir.Write("a.nds", {});
  const auto r = RunCli({"scan", dir / "missing", dir / "a.nds"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, LinesOf({dir / "a.nds"}));
  // The error comes before the scan log on stderr. DropLog(1) counts only the rom that was found.
  EXPECT_EQ(r.Err, "snipwell-cli: no such file or folder: " + dir / "missing" + "\n" + DropLog(1));
}

TEST(ScanCli, MasksReplaceTheRomMasks) {
  test::TempDir dir;
  for (const char *name : {"a.nds", "b.gba", "c.SAV"})
    dir.Write(name, {});
  // The rom masks give way to these: b.gba is not listed. c.SAV matches "*.sav" despite its case.
  // The expected order puts c.SAV before a.nds, following the order of the masks.
  const auto r = RunCli({"scan", "--masks", "*.sav;*.nds", dir.Folder()});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, LinesOf({dir / "c.SAV", dir / "a.nds"}));
}

TEST(ScanCli, ALinkLoopInADeepTreeEndsWithFewHandles) {
  test::TempDir dir;
  std::string relative = "tree/";
  for (int level = 0; level < 300; ++level)
    relative += "level/";
  dir.Write(relative + "bottom.nds", {});
  dir.Write("tree/top.gba", {});
  // ".." is resolved from tree/level, so the link points back at tree, and a walk that follows it
  // would loop. Each file must still appear exactly once.
  std::filesystem::create_directory_symlink("..", dir / "tree/level/loop");
  // Far fewer handles than levels: the walk must neither fail on the way down nor miss any.
  const std::string command = "ulimit -n 24 && exec '" + std::string(SNIPWELL_CLI_PATH) + "' scan --recursive '" +
                              dir / "tree" + "' >'" + dir / "out" + "' 2>'" + dir / "err" + "'";
  // std::system runs the command through a shell, so the ulimit applies only to that shell and the
  // CLI it execs, not to the test process.
  const int status = std::system(command.c_str());
  // This fails if the CLI died from a signal instead of exiting.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const test::Bytes out = test::ReadAll(dir / "out");
  EXPECT_EQ(std::string(out.begin(), out.end()), LinesOf({dir / relative + "bottom.nds", dir / "tree/top.gba"}));
}

// Each case must exit with status 2, put nothing on stdout, and start stderr with the given
// message.
TEST(ScanCli, UsageErrors) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Error;
  } cases[] = {
      {{"scan"}, "snipwell-cli: no paths given\n"},
      {{"scan", "--masks"}, "snipwell-cli: option --masks needs a value\n"},
      {{"scan", "--masks", "", "x"}, "snipwell-cli: --masks needs at least one mask\n"},
      {{"scan", "--mode", "backup", "x"}, "snipwell-cli: unknown option '--mode' for scan\n"},
      {{"info", "--recursive", "x.nds"}, "snipwell-cli: unknown option '--recursive' for info\n"},
  };
  for (const auto &c : cases) {
    const auto r = RunCli(c.Arguments);
    EXPECT_EQ(r.Exit, 2) << c.Error;
    // rfind(x, 0) returns 0 only when Err begins with x, so more usage text may follow the
    // message.
    EXPECT_EQ(r.Err.rfind(c.Error, 0), 0u) << r.Err;
    EXPECT_TRUE(r.Out.empty());
  }
  // Help is not an error: it exits 0 and goes to stdout.
  const auto help = RunCli({"scan", "--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(help.Out.rfind("Usage: snipwell-cli scan [OPTIONS] PATH...\n", 0), 0u);
}

TEST(TrimCliFolders, AFolderStandsForItsRomImages) {
  // The file is 1048576 bytes with 5000 used, so each trim saves 1048576 - 5000 = 1043576 bytes.
  const test::Bytes untrimmed = test::DsImage(1048576, 5000);
  test::TempDir dir;
  const std::string top = dir.Write("roms/top.nds", untrimmed);
  const std::string deep = dir.Write("roms/sub/deep.nds", untrimmed);
  const std::string given = dir.Write("given.nds", untrimmed);

  auto r = RunCli({"trim", "roms", "given.nds"}, dir.Folder());
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // When trimming, the scan log goes to stdout ahead of the run's log, unlike scan, which puts it
  // on stderr. Only top.nds and given.nds are trimmed, in argument order.
  EXPECT_EQ(r.Out.rfind(DropLog(2) + "Log\n\n\ntop.nds: 1043576\ngiven.nds: 1043576\nProcessing Finished.\n", 0), 0u)
      << r.Out;
  EXPECT_EQ(test::ReadAll(top).size(), 5000u);
  EXPECT_EQ(test::ReadAll(given).size(), 5000u);
  // Without --recursive, the folder's subfolder is left alone.
  EXPECT_EQ(test::ReadAll(deep).size(), untrimmed.size());

  // top.nds is already trimmed here; this checks only that deep.nds is now reached and cut.
  r = RunCli({"trim", "--recursive", "--archives", dir / "roms"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("deep.nds: 1043576\n"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(deep).size(), 5000u);
}

TEST(TrimCliFolders, OtherFilesGivenAreStillReportedByTheRun) {
  test::TempDir dir;
  dir.Write("roms/a.nds", test::DsImage(1048576, 5000));
  const std::string notes = dir.Write("notes.txt", {'h', 'i'});
  // A non-rom file named directly is not filtered out as folder contents are. It counts as
  // processed and as an error, which gives exit status 1.
  const auto r = RunCli({"trim", dir / "roms", notes});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Out.find("ERROR: Incorrect File: notes.txt\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Files Processed: 2/2\n"), std::string::npos) << r.Out;
}

} // namespace
} // namespace snipwell
