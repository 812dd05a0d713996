// The desktop program's command-line argument at start-up.
#include "discovery/DiscoveryHarness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace snipwell {
namespace {

using Lines = std::vector<std::string>;
using test::DiscoveryHarness;

TEST(CommandLine, AFolderIsScannedCompletelyAndNotRemembered) {
  DiscoveryHarness h;
  h.Touch({"roms/a.nds", "roms/sub/b.gba"});
  h.Options().RecurseScan = true;
  h.State().inputfold = "/remembered/";
  h.Discovery.OpenCommandLine({h.Dir / "roms"});
  EXPECT_EQ(h.List(), (Lines{h.Dir / "roms/a.nds", h.Dir / "roms/sub/b.gba"}));
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "2 roms found"}));
  EXPECT_EQ(h.State().ScanFolder, h.Dir / "roms/");
  EXPECT_EQ(h.State().inputfold, "/remembered/");
  EXPECT_FALSE(h.State().Busy);
}

TEST(CommandLine, ARomImageIsListedSilently) {
  DiscoveryHarness h;
  h.Touch("GAME.NDS");
  h.Discovery.OpenCommandLine({h.Dir / "GAME.NDS"});
  EXPECT_EQ(h.List(), (Lines{h.Dir / "GAME.NDS"}));
  EXPECT_TRUE(h.State().Controls.TrimButton && h.State().Controls.ClearButton);
  EXPECT_TRUE(h.Log().empty());
}

TEST(CommandLine, AnythingElseIsIgnored) {
  DiscoveryHarness h;
  h.Touch({"game.zip", "notes.txt", "a.nds", "b.nds"});
  const std::vector<Lines> ignored = {
      {},
      {h.Dir / "game.zip"}, // archives only with ZipSupport
      {h.Dir / "notes.txt"},
      {h.Dir / "missing.nds"},
      {h.Dir / "a.nds", h.Dir / "b.nds"}, // two arguments
      {""},
  };
  for (const Lines &arguments : ignored) {
    h.Discovery.OpenCommandLine(arguments);
    EXPECT_TRUE(h.List().empty()) << arguments.size();
    EXPECT_FALSE(h.State().Controls.TrimButton);
    EXPECT_TRUE(h.Log().empty());
  }
}

TEST(CommandLine, RelativePathsAreTakenFromTheCurrentFolder) {
  DiscoveryHarness h;
  h.Touch({"game.gba", "sub/x.nds"});
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(h.Dir.Folder());
  h.Discovery.OpenCommandLine({"game.gba"});
  const Lines single = h.List();
  h.Discovery.OpenCommandLine({"./sub"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(single, (Lines{h.Dir / "game.gba"}));
  EXPECT_EQ(h.List(), (Lines{h.Dir / "sub/x.nds"}));
}

} // namespace
} // namespace snipwell
