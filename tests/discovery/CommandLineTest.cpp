// The desktop program's command-line argument at start-up.
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"
#include "discovery/DiscoveryHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace snipwell {
namespace {

using Lines = std::vector<std::string>;
using test::DiscoveryHarness;

// With RecurseScan the subfolder is walked. ScanFolder gets a trailing slash, while the remembered
// input folder stays as it was and Busy is cleared afterwards.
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

// A single image is added with no log lines and enables the trim and clear buttons; the upper-case
// extension still matches.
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
  // The ignored inputs are: no argument, an archive without ZipSupport, a non-rom, a missing file,
  // two arguments, and an empty path.
  const std::vector<Lines> ignored = {
      {},
      {h.Dir / "game.zip"}, // archives only with ZipSupport
      {h.Dir / "notes.txt"},
      {h.Dir / "missing.nds"},
      {h.Dir / "a.nds", h.Dir / "b.nds"}, // two arguments
      {""},
  };
  // One harness serves every case, and the list, the trim button and the log must stay empty after
  // each.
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
  // The working folder is restored before any check so later tests do not run inside the temporary
  // folder.
  std::filesystem::current_path(previous);
  EXPECT_EQ(single, (Lines{h.Dir / "game.gba"}));
  // The second call's list holds only sub/x.nds, so game.gba from the first call is not kept.
  EXPECT_EQ(h.List(), (Lines{h.Dir / "sub/x.nds"}));
}

// With ZipSupport, the first volume of a set lists the set; a later volume, the program's one
// argument, lists nothing and says so in the log. Both RAR volumes and 7z parts.
TEST(CommandLine, AVolumeSetIsListedFromItsFirstVolumeOnly) {
  const std::vector<test::RarEntry> entries = {{"a.nds", test::Bytes(300, 'a')}, {"b.gba", test::Bytes(300, 'b')}};
  // Two 300-byte entries in 200-byte volumes give three RAR volumes, as asserted.
  const auto rar = test::Rar5VolumeSet(entries, 200);
  ASSERT_EQ(rar.size(), 3u);
  for (const auto &[first, later, prefix] :
       {std::tuple<std::string, std::string, std::string>{"set.part1.rar", "set.part2.rar", "RAR: "},
        {"set.7z.001", "set.7z.002", "7ZIP: "}}) {
    DiscoveryHarness h;
    const auto names = test::RarVolumeNames("set", rar.size());
    for (size_t i = 0; i < rar.size(); ++i)
      h.Dir.Write(names[i], rar[i]);
    // A stored 7z holding the same two entries is split into 200-byte parts under "set.7z",
    // forming the second kind of volume set.
    test::WriteArchive(h.Dir / "whole.7z", test::Format::SevenZip,
                       {{"a.nds", test::Bytes(300, 'a')}, {"b.gba", test::Bytes(300, 'b')}}, "7zip:compression=store");
    test::WriteParts(h.Dir / "set.7z", test::ReadAll(h.Dir / "whole.7z"), 200);
    h.Options().ZipSupport = true;

    // The later volume is opened first: nothing is listed and the log gets one line naming it.
    h.Discovery.OpenCommandLine({h.Dir / later});
    EXPECT_EQ(h.List(), Lines{}) << later;
    EXPECT_EQ(h.Log(),
              Lines{"Archive not listed (a later volume of a set; the set is listed from its first volume): " + later});
    h.Discovery.OpenCommandLine({h.Dir / first});
    // Each entry is listed as its prefix, the first volume's path, "| " and the entry name. The
    // log is still one line long afterwards.
    EXPECT_EQ(h.List(), (Lines{prefix + h.Dir / first + "| a.nds", prefix + h.Dir / first + "| b.gba"})) << first;
    EXPECT_EQ(h.Log().size(), 1u) << ::testing::PrintToString(h.Log());
  }
}

} // namespace
} // namespace snipwell
