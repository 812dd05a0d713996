// Items dropped on the window: appended in order, folders scanned, busy drops refused, and a
// Stop during a drop.
#include "discovery/DiscoveryHarness.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using Lines = std::vector<std::string>;
using test::DiscoveryHarness;

// Ten entries already in the list stay ahead of the drop, and the count in the log and in the
// label covers the whole list, 10 + 2 = 12, not just the dropped items.
TEST(DropFiles, RomImagesAreAppendedAndCounted) {
  DiscoveryHarness h;
  for (int i = 0; i < 10; ++i)
    h.Window.AppendEntry(RomListItem::File("/earlier/" + std::to_string(i) + ".nds"));
  h.Touch({"one.nds", "TWO.NDS"});
  // The drop is accepted, so the call returns true; the upper-case TWO.NDS is listed as well, so
  // the extension test ignores case.
  EXPECT_TRUE(h.Discovery.JvAppEvents1Message({h.Dir / "one.nds", h.Dir / "TWO.NDS"}));

  EXPECT_EQ(h.List().size(), 12u);
  EXPECT_EQ(h.List()[10], h.Dir / "one.nds");
  EXPECT_EQ(h.List()[11], h.Dir / "TWO.NDS");
  EXPECT_EQ(h.Log(), (Lines{"Dragged files Scan Started.", "Files dragged Scan Finished.", "12 roms found"}));
  EXPECT_EQ(h.State().Labels.LabelComplete, "Files Trimmed: 0/12");
  EXPECT_FALSE(h.State().Busy);
  EXPECT_TRUE(h.State().Controls.TrimButton);
  // The scan timer is switched on once for the drop and off once when the drop closes.
  EXPECT_EQ(h.Layer.ScanTimerSwitches, (std::vector<bool>{true, false}));
}

// With the harness's default options a text file, an archive and a name without an extension are
// neither listed nor reported in a message box.
TEST(DropFiles, OtherItemsArePassedOverSilently) {
  DiscoveryHarness h;
  h.Touch({"notes.txt", "game.zip", "noextension"});
  h.Discovery.JvAppEvents1Message({h.Dir / "notes.txt", h.Dir / "game.zip", h.Dir / "noextension"});
  EXPECT_TRUE(h.List().empty());
  EXPECT_EQ(h.Log(), (Lines{"Dragged files Scan Started.", "Files dragged Scan Finished.", "0 roms found"}));
  EXPECT_TRUE(h.Layer.Messages.empty());
}

TEST(DropFiles, FoldersAreScannedInOrderAndAppended) {
  DiscoveryHarness h;
  h.Touch({"first/a.nds", "first/sub/b.gba", "loose.gba", "second.nds/c.nds"});
  h.Window.AppendEntry(RomListItem::File("/kept.nds"));
  h.State().inputfold = "/remembered/";
  h.Options().RecurseScan = true;
  // Each item is handled in turn: a folder is scanned recursively, a file is checked by its name,
  // and second.nds is scanned and then listed itself.
  h.Discovery.JvAppEvents1Message({h.Dir / "first", h.Dir / "loose.gba", h.Dir / "second.nds"});

  // A folder named like a ROM image is scanned and listed itself as well.
  EXPECT_EQ(h.List(), (Lines{"/kept.nds", h.Dir / "first/a.nds", h.Dir / "first/sub/b.gba", h.Dir / "loose.gba",
                             h.Dir / "second.nds/c.nds", h.Dir / "second.nds"}));
  EXPECT_EQ(h.Log(), (Lines{"Dragged files Scan Started.", "Files dragged Scan Finished.", "6 roms found"}));
  // ScanFolder follows the last folder dropped, with a separator added, while inputfold keeps the
  // value set above.
  EXPECT_EQ(h.State().ScanFolder, h.Dir / "second.nds/");
  EXPECT_EQ(h.State().inputfold, "/remembered/");
  EXPECT_FALSE(h.State().DropScanActive);
  EXPECT_FALSE(h.State().RomsListBox.Updating);
}

// RecurseScan is not set here, so f/sub is not entered and only f/b.zip reaches the archive
// listing; the log still has one start and one finish.
TEST(DropFiles, ADroppedFolderGetsItsArchivePassWithoutClosingTheDrop) {
  DiscoveryHarness h;
  h.Touch({"f/a.nds", "f/b.zip", "f/sub/c.7z"});
  h.Options().ZipSupport = true;
  h.FakeArchiveListing();
  h.Discovery.JvAppEvents1Message({h.Dir / "f"});
  EXPECT_EQ(h.List(), (Lines{h.Dir / "f/a.nds", "ZIP: " + h.Dir / "f/b.zip" + "| inside.nds"}));
  EXPECT_EQ(h.Log(), (Lines{"Dragged files Scan Started.", "Files dragged Scan Finished.", "2 roms found"}));
}

TEST(DropFiles, ADropWhileBusyIsIgnored) {
  DiscoveryHarness h;
  h.Touch({"scan/a.nds", "dropped.nds"});
  bool accepted = true;
  // The first pump comes while the picked scan is running, so the drop arrives while the window is
  // busy.
  h.Layer.OnPump = [&](int pump) {
    if (pump == 1)
      accepted = h.Discovery.JvAppEvents1Message({h.Dir / "dropped.nds"});
  };
  h.ScanPicked(h.Dir / "scan");
  // The refused drop returns false, adds nothing and leaves no drop lines in the log.
  EXPECT_FALSE(accepted);
  EXPECT_EQ(h.List(), (Lines{h.Dir / "scan/a.nds"}));
  EXPECT_EQ(h.Log(), (Lines{"File Scan Started.", "File Scan Finished.", "1 roms found"}));
}

TEST(DropFiles, StopEndsTheDropAfterTheItemBeingHandledAndClosesItOnce) {
  DiscoveryHarness h;
  for (int i = 0; i < 50; ++i)
    h.Touch("big/f" + std::to_string(i) + ".nds");
  h.Touch({"big/archive.zip", "after.nds", "later/x.nds"});
  h.Options().ZipSupport = true;
  h.FakeArchiveListing();
  // Stop is pressed at pump 20 and the scan timer ticks at pump 25, partway through the 50 files
  // of big.
  h.StopAt(20, 25);
  h.Discovery.JvAppEvents1Message({h.Dir / "big", h.Dir / "after.nds", h.Dir / "later"});

  const size_t found = h.List().size();
  EXPECT_GT(found, 0u);
  EXPECT_LT(found, 50u);
  for (const std::string &line : h.List())
    EXPECT_EQ(line.rfind(h.Dir / "big/f", 0), 0u) << line; // nothing of the archive pass or later items
  // The halt lines come once, before the single finish line of the drop.
  EXPECT_EQ(h.Log(),
            (Lines{"Dragged files Scan Started.", "Halt Requested. Stopping Operations...", "Operations Halted",
                   "Files dragged Scan Finished.", std::to_string(found) + " roms found"}));
  // DropHalted stays true after the drop has closed, until the next drop clears it.
  EXPECT_TRUE(h.Discovery.DropHalted());
  EXPECT_FALSE(h.State().Busy);
  EXPECT_FALSE(h.State().DropScanActive);
  EXPECT_FALSE(h.State().RomsListBox.Updating);
  EXPECT_FALSE(h.Layer.ScanTimerEnabled);

  // The next drop is a fresh start.
  h.Layer.OnPump = nullptr;
  // Without the pump hook no Stop comes, so this drop runs to its end and appends after.nds.
  h.Discovery.JvAppEvents1Message({h.Dir / "after.nds"});
  EXPECT_FALSE(h.Discovery.DropHalted());
  EXPECT_EQ(h.List().back(), h.Dir / "after.nds");
}

} // namespace
} // namespace snipwell
