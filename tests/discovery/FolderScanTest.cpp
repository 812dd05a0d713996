// The folder scan: the button, both passes, closing, Stop through the scan timer, Clear and
// the selection mode.
#include "discovery/DiscoveryHarness.h"
#include "io/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace snipwell {
namespace {

using Lines = std::vector<std::string>;
using test::DiscoveryHarness;

// Counts the recorded window changes of one kind.
size_t CountOf(const std::vector<Change> &changes, ChangeKind what) {
  return static_cast<size_t>(
      std::count_if(changes.begin(), changes.end(), [what](const Change &c) { return c.Kind == what; }));
}

// Replaces the list with the given paths, setting each entry's selection right after it is
// appended, at index size - 1.
void SetList(DiscoveryHarness &h, std::initializer_list<std::pair<const char *, bool>> entries) {
  h.Window.ClearList();
  for (const auto &[path, selected] : entries) {
    h.Window.AppendEntry(RomListItem::File(path));
    h.Window.SetSelected(h.State().RomsList.size() - 1, selected);
  }
}

bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Without RecurseScan set, roms/sub is not entered; b.GBA is listed and c.txt is not.
TEST(FolderScan, ListsTheFolderLogsAndReturnsToIdle) {
  DiscoveryHarness h;
  h.Touch({"roms/a.nds", "roms/b.GBA", "roms/c.txt", "roms/sub/d.nds", "start/x"});
  h.State().inputfold = h.Dir / "start/";
  const std::string folder = h.Dir / "roms"; // picked without its trailing separator

  h.ScanPicked(folder);

  // The folder picker is asked once, titled "Pick a folder" and starting at inputfold.
  EXPECT_EQ(h.Layer.PickerRequests,
            (std::vector<std::pair<std::string, std::string>>{{"Pick a folder", h.Dir / "start/"}}));
  EXPECT_EQ(h.List(), (Lines{folder + "/a.nds", folder + "/b.GBA"}));
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "2 roms found"}));
  EXPECT_EQ(h.State().Labels.LabelComplete, "Files Trimmed: 0/2");
  // The picked path gets a trailing "/" and becomes both ScanFolder and inputfold.
  EXPECT_EQ(h.State().ScanFolder, folder + "/");
  EXPECT_EQ(h.State().inputfold, folder + "/");
  const ControlStates &c = h.State().Controls;
  EXPECT_FALSE(h.State().Busy);
  EXPECT_TRUE(c.ScanButton && c.TrimButton && c.ClearButton && c.ScanOptions);
  EXPECT_FALSE(c.StopButton);
  // The scan timer runs only while the scan does: on once, off once.
  EXPECT_EQ(h.Layer.ScanTimerSwitches, (std::vector<bool>{true, false}));
  // The entries were added as one batch: the window hears of the emptied list, then of both
  // entries at once when the scan closes.
  EXPECT_FALSE(h.State().RomsListBox.Updating);
  EXPECT_EQ(CountOf(h.Layer.Changes, ChangeKind::ListReset), 1u);
  EXPECT_EQ(CountOf(h.Layer.Changes, ChangeKind::EntriesAppended), 1u);
  EXPECT_NE(std::find(h.Layer.Changes.begin(), h.Layer.Changes.end(), Change{ChangeKind::EntriesAppended, 0, 2}),
            h.Layer.Changes.end());
}

// Seven hits: four in the ".nds" walk, the folder x.nds among them, then three in the ".gba" walk,
// which enters x.nds for e.gba.
TEST(FolderScan, RecursiveScanListsPerMaskAndEachFolderBeforeItsSubfolders) {
  DiscoveryHarness h;
  h.Touch({"a.gba", "a.nds", "s/b.nds", "s/deep/c.gba", "s/deep/d.NDS", "x.nds/e.gba"});
  h.Options().RecurseScan = true;
  h.ScanPicked(h.Dir.Folder());

  const Lines list = h.List();
  ASSERT_EQ(list.size(), 7u);
  auto at = [&](const std::string &name) { return std::find(list.begin(), list.end(), h.Dir / name) - list.begin(); };
  // The ROM pass walks the tree for "*.nds", then again for "*.gba"; the folder "x.nds" is a hit.
  for (const char *nds : {"a.nds", "s/b.nds", "s/deep/d.NDS", "x.nds"})
    EXPECT_LT(at(nds), 4) << nds;
  EXPECT_LT(at("a.nds"), at("s/b.nds"));
  EXPECT_LT(at("s/b.nds"), at("s/deep/d.NDS"));
  EXPECT_LT(at("a.gba"), at("s/deep/c.gba"));
  EXPECT_LT(at("a.gba"), at("x.nds/e.gba"));
  EXPECT_EQ(h.Log().back(), "7 roms found");
}

TEST(FolderScan, CancellingOrAnEmptyAnswerChangesNothing) {
  // Both a cancelled picker, with no value, and an empty answer return before anything changes: no
  // log, no timer, inputfold kept.
  for (const std::optional<std::string> &answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
    DiscoveryHarness h;
    h.Window.AppendEntry(RomListItem::File("/kept.nds"));
    h.State().inputfold = h.Dir.Folder();
    h.Layer.PickerAnswer = answer;
    h.Discovery.ScanButtonClick();
    EXPECT_EQ(h.List(), (Lines{"/kept.nds"}));
    EXPECT_TRUE(h.Log().empty());
    EXPECT_EQ(h.State().inputfold, h.Dir.Folder());
    EXPECT_TRUE(h.Layer.ScanTimerSwitches.empty());
  }
}

// The first scan sets inputfold to first/; pointing it at a folder that was never created makes
// the picker start from the last scanned folder instead.
TEST(FolderScan, AGoneRememberedFolderLeavesTheBrowserAtTheLastScan) {
  DiscoveryHarness h;
  h.Touch("first/a.nds");
  h.ScanPicked(h.Dir / "first/"); // ends in the separator already: no second one
  EXPECT_EQ(h.List(), (Lines{h.Dir / "first/a.nds"}));
  h.State().inputfold = h.Dir / "gone/";
  h.Layer.PickerAnswer.reset();
  h.Discovery.ScanButtonClick();
  EXPECT_EQ(h.Layer.PickerRequests.back().second, h.Dir / "first/");
}

// A scan empties the whole list first, selected entries included; finding nothing leaves Trim and
// Clear disabled but Scan enabled.
TEST(FolderScan, ANewScanReplacesTheListAndAnEmptyOneLeavesTrimDisabled) {
  DiscoveryHarness h;
  h.Touch("nothing/readme.txt");
  SetList(h, {{"/earlier/scan.nds", false}, {"/dropped.gba", true}});
  h.ScanPicked(h.Dir / "nothing");
  EXPECT_TRUE(h.List().empty());
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "0 roms found"}));
  EXPECT_EQ(h.State().Labels.LabelComplete, "Files Trimmed: 0/0");
  EXPECT_FALSE(h.State().Controls.TrimButton || h.State().Controls.ClearButton);
  EXPECT_TRUE(h.State().Controls.ScanButton);
}

// Three ROM images come first, then the archive pass lists top.zip, s/inner.7z and s/deep/x.RAR,
// top folder first; notes.txt matches neither pass.
TEST(FolderScan, ArchivePassFollowsAllRomFilesWhenZipSupportIsOn) {
  DiscoveryHarness h;
  h.Touch({"top.zip", "a.nds", "s/b.gba", "s/deep/c.nds", "s/inner.7z", "s/deep/x.RAR", "s/notes.txt"});
  h.Options().RecurseScan = true;
  h.Options().ZipSupport = true;
  h.FakeArchiveListing();
  h.ScanPicked(h.Dir.Folder());

  const Lines list = h.List();
  ASSERT_EQ(list.size(), 6u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_FALSE(StartsWith(list[i], "ZIP: ")) << list[i];
  for (size_t i = 3; i < 6; ++i)
    EXPECT_TRUE(StartsWith(list[i], "ZIP: ")) << list[i];
  EXPECT_EQ(list[3], "ZIP: " + h.Dir / "top.zip" + "| inside.nds");
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "6 roms found"}));
  // Both passes run under one switch-on and one switch-off of the scan timer.
  EXPECT_EQ(h.Layer.ScanTimerSwitches, (std::vector<bool>{true, false}));
}

// 5 folders of 10 ROM images each.
void FiftyRoms(DiscoveryHarness &h) {
  for (int folder = 0; folder < 5; ++folder)
    for (int file = 0; file < 10; ++file)
      h.Touch("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".nds");
  // The files sit in subfolders, so recursion is needed to find them.
  h.Options().RecurseScan = true;
}

TEST(FolderScan, StopEndsTheScanAtTheNextTickKeepingWhatWasFound) {
  DiscoveryHarness h;
  FiftyRoms(h);
  // Stop is pressed at pump 20 but only acted on at the timer tick at pump 25.
  h.StopAt(20, 25);
  h.ScanPicked(h.Dir.Folder());

  const size_t found = h.List().size();
  EXPECT_GT(found, 0u);
  EXPECT_LT(found, 50u);
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "Halt Requested. Stopping Operations...", "Operations Halted",
                            "File Scan Finished.", std::to_string(found) + " roms found"}));
  // HaltRequested is cleared once the halt has been handled.
  EXPECT_FALSE(h.State().HaltRequested);
  EXPECT_FALSE(h.State().Busy);
  EXPECT_FALSE(h.Layer.ScanTimerEnabled);
}

TEST(FolderScan, StopDuringTheRomPassSkipsTheArchivePass) {
  DiscoveryHarness h;
  FiftyRoms(h);
  h.Touch({"a.zip", "d0/b.zip"});
  h.Options().ZipSupport = true;
  h.FakeArchiveListing();
  // Pressing Stop and ticking in the same pump ends the ROM pass before the archive pass can
  // start.
  h.StopAt(20, 20);
  h.ScanPicked(h.Dir.Folder());

  for (const std::string &line : h.List())
    EXPECT_FALSE(StartsWith(line, "ZIP: ")) << line;
  EXPECT_EQ(h.Log().back(), std::to_string(h.List().size()) + " roms found");
  // "Operations Halted" is third from the end, followed by the finish line and the count.
  EXPECT_EQ(h.Log()[h.Log().size() - 3], "Operations Halted");
  EXPECT_FALSE(h.State().Busy);
}

TEST(FolderScan, StopDuringTheArchivePassEndsIt) {
  DiscoveryHarness h;
  for (int i = 0; i < 40; ++i)
    h.Touch("z" + std::to_string(i) + ".zip");
  h.Touch("a.nds");
  h.Options().ZipSupport = true;
  h.FakeArchiveListing();
  bool pressed = false;
  h.Layer.OnPump = [&](int) {
    // The press waits until the ROM and four of the 40 archives are listed, then Stop and the tick
    // come in the same pump.
    if (!pressed && h.State().RomsList.size() == 5) { // the ROM and four archives
      pressed = true;
      h.Window.StopButtonClick();
      h.Discovery.ScanTimerTimer();
    }
  };
  h.ScanPicked(h.Dir.Folder());
  ASSERT_TRUE(pressed);
  EXPECT_EQ(h.List().size(), 5u);
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "Halt Requested. Stopping Operations...", "Operations Halted",
                            "File Scan Finished.", "5 roms found"}));
}

TEST(FolderScan, AStopLeftOverFromTheLastOperationDoesNotHaltANewScan) {
  DiscoveryHarness h;
  FiftyRoms(h);
  // A stale halt request is set before the scan and the timer ticks at every pump while enabled,
  // yet all 50 are found, so the request does not carry into the new scan.
  h.State().HaltRequested = true;
  h.Layer.OnPump = [&](int) {
    if (h.Layer.ScanTimerEnabled)
      h.Discovery.ScanTimerTimer();
  };
  h.ScanPicked(h.Dir.Folder());
  EXPECT_EQ(h.List().size(), 50u);
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "50 roms found"}));
}

TEST(FolderScan, AFileErrorDuringTheScanIsShownAndTheWindowReturnsToIdle) {
  DiscoveryHarness h;
  h.Touch("a.nds");
  // A FileError from the ROM pass handler ends the scan; its text is shown as a message and the
  // window is put back to idle.
  h.Discovery.NDSSearch.OnFileFind = [](const std::string &, const TSearchRec &) {
    throw FileError("Cannot open file a.nds");
  };
  h.ScanPicked(h.Dir.Folder());
  EXPECT_EQ(h.Layer.Messages, (Lines{"Cannot open file a.nds"}));
  EXPECT_FALSE(h.State().Busy);
  EXPECT_TRUE(h.State().Controls.ScanButton);
  EXPECT_FALSE(h.Layer.ScanTimerEnabled);
  EXPECT_FALSE(h.State().RomsListBox.Updating);
}

TEST(FolderScan, ClearEmptiesTheListAndDisablesTrimAndClear) {
  DiscoveryHarness h;
  h.Touch({"a.nds", "b.gba"});
  h.ScanPicked(h.Dir.Folder());
  // A focused entry is set so that the reset to -1 can be seen.
  h.State().RomsListBox.ItemIndex = 1;
  ASSERT_TRUE(h.State().Controls.ClearButton);
  h.Discovery.ClearButtonClick();
  EXPECT_TRUE(h.List().empty());
  EXPECT_EQ(h.State().RomsListBox.ItemIndex, -1);
  EXPECT_FALSE(h.State().Controls.TrimButton || h.State().Controls.ClearButton);
  EXPECT_TRUE(h.State().Controls.ScanButton);
}

// Turning ProcessSelect on enables multi-select and scroll buttons and leaves only the focused
// entry, index 1, selected.
TEST(FolderScan, ProcessSelectSwitchesTheSelectionMode) {
  DiscoveryHarness h;
  SetList(h, {{"/a.nds", true}, {"/b.nds", false}, {"/c.nds", true}});
  h.State().RomsListBox.ItemIndex = 1;
  h.Options().ProcessSelect = true;
  h.Discovery.ProcessSelectClick();
  EXPECT_TRUE(h.State().RomsListBox.MultiSelect);
  EXPECT_TRUE(h.State().RomsListBox.ScrollButtons);
  // The focused entry is then the only one selected.
  EXPECT_FALSE(h.State().RomsList[0].Selected || h.State().RomsList[2].Selected);
  EXPECT_TRUE(h.State().RomsList[1].Selected);

  h.State().RomsList[2].Selected = true;
  // Turning it off again drops multi-select and clears the selection added at index 2.
  h.Options().ProcessSelect = false;
  h.Discovery.ProcessSelectClick();
  EXPECT_FALSE(h.State().RomsListBox.MultiSelect || h.State().RomsListBox.ScrollButtons);
  EXPECT_FALSE(h.State().RomsList[2].Selected);
}

} // namespace
} // namespace snipwell
