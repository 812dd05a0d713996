// The processing run: file modes, renaming, selection, halting and file errors.
#include "engine/EngineHarness.h"
#include "io/FileSystem.h"

#include <gtest/gtest.h>

#include <regex>

namespace snipwell {
namespace {

using test::Bytes;
using test::EngineHarness;
using Lines = std::vector<std::string>;

// Trimmed holds the first 5000 bytes of Untrimmed, and the tests expect a run to cut the file down
// to exactly those bytes. Every "name: 1043576" line below is the logged saving: 1048576 − 5000 =
// 1043576.
const Bytes Untrimmed = test::DsImage(1048576, 5000);
const Bytes Trimmed(Untrimmed.begin(), Untrimmed.begin() + 5000);

TEST(Run, OpensAndClosesTheLogAsAUserSeesIt) {
  EngineHarness h;
  // A line is already in the log before the run, yet the opening lines are expected at index 0. So
  // the run writes its own opening at the top of the log rather than after earlier content.
  h.Window.AddLog("a line from before the run");
  h.Add("g.nds", Untrimmed);
  h.Run();
  const Lines &log = h.Log();
  // At least 7 lines: the three opening lines, one entry line, and the three closing lines checked
  // below.
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 3), (Lines{"Log", "", ""}));
  EXPECT_EQ(log[log.size() - 3], "Processing Finished.");
  EXPECT_EQ(log[log.size() - 2], "");
  // The duration line must show seconds with exactly two decimals.
  EXPECT_TRUE(std::regex_match(log.back(), std::regex(R"(Trimming took \d+\.\d\d seconds\.)"))) << log.back();
  // After the run, the window must be idle again with the trim button enabled.
  EXPECT_FALSE(h.Window.State.Busy);
  EXPECT_TRUE(h.Window.State.Controls.TrimButton);
}

// No mode is set, so the default options apply. The test expects the source file itself to end up
// holding only the trimmed bytes.
TEST(FileModes, OverwriteCutsTheFileInPlace) {
  EngineHarness h;
  const std::string path = h.Add("g.nds", Untrimmed);
  h.Run();
  EXPECT_EQ(test::ReadAll(path), Trimmed);
}

TEST(FileModes, BackupKeepsTheOriginalBesideTheTrimmedFile) {
  EngineHarness h;
  h.Options().Mode = OutputMode::Backup;
  const std::string path = h.Add("g.nds", Untrimmed);
  h.Run();
  EXPECT_EQ(test::ReadAll(path), Trimmed);
  EXPECT_EQ(test::ReadAll(path + ".bak"), Untrimmed);
}

TEST(FileModes, BackupRefusesWhenTheBackupNameIsTaken) {
  EngineHarness h;
  h.Options().Mode = OutputMode::Backup;
  const std::string path = h.Add("g.nds", Untrimmed);
  const Bytes earlier = {1, 2, 3};
  // A file already holds the backup name. The expected lines show that the entry is still measured
  // (its saving is logged) and then refused with an error and an info line naming the taken
  // backup. Neither file changes.
  h.Dir.Write("g.nds.bak", earlier);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"g.nds: 1043576", "Error: File is Read-Only: g.nds",
                                   "INFO: The backup name is already taken: g.nds.bak"}));
  EXPECT_EQ(test::ReadAll(path), Untrimmed);
  EXPECT_EQ(test::ReadAll(path + ".bak"), earlier);
  EXPECT_EQ(h.Window.State.Labels.Label3, "Errors: 1");
  // The saving was counted before the output was refused, and stays counted.
  EXPECT_EQ(h.Engine.Totals.TotalSaved, 1043576);
}

// The output folder is a separate temporary folder. The source must keep its full length and only
// the copy is trimmed.
TEST(FileModes, FolderWritesTheTrimmedImageAndLeavesTheSourceAlone) {
  EngineHarness h;
  test::TempDir out;
  h.Options().Mode = OutputMode::Folder;
  h.Options().Edit1 = out.Folder();
  const std::string path = h.Add("g.nds", Untrimmed);
  out.Write("g.nds", Bytes(50000, 0x11)); // replaced: "Don't overwrite" is off
  h.Run();
  EXPECT_EQ(test::ReadAll(path), Untrimmed);
  EXPECT_EQ(test::ReadAll(out / "g.nds"), Trimmed);
}

// The output folder is the source's own folder, so the output path equals the source path. The
// test expects a plain success line and the source trimmed in place, not an error or a lost image.
TEST(FileModes, FolderModeIntoTheSourcesOwnFolderStillKeepsTheImage) {
  EngineHarness h;
  h.Options().Mode = OutputMode::Folder;
  h.Options().Edit1 = h.Dir.Folder();
  const std::string path = h.Add("g.nds", Untrimmed);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"g.nds: 1043576"}));
  EXPECT_EQ(test::ReadAll(path), Trimmed);
}

TEST(FileModes, FolderWithDontOverwriteRefusesAnExistingOutput) {
  EngineHarness h;
  test::TempDir out;
  h.Options().Mode = OutputMode::Folder;
  // With notoverwrite set, an existing file at the output name makes the entry fail after its
  // saving is logged. The existing file keeps its 100 bytes and one error is counted.
  h.Options().notoverwrite = true;
  h.Options().Edit1 = out.Folder();
  h.Add("g.nds", Untrimmed);
  const Bytes existing(100, 0x22);
  out.Write("g.nds", existing);
  h.Run();
  EXPECT_EQ(h.EntryLines(),
            (Lines{"g.nds: 1043576", "Error: file-exists in the new output folder. Skipping this rom"}));
  EXPECT_EQ(test::ReadAll(out / "g.nds"), existing);
  EXPECT_EQ(h.Engine.Totals.ErrorCount, 1);
}

TEST(FileModes, NamesWithSpacesQuotesAndNonAsciiCharacters) {
  // The names cover spaces, both quote kinds, non-ASCII text and a "|", the character archive list
  // lines use as a separator. Each name is expected to appear unchanged in the log line.
  for (const std::string name : {"my game.nds", "it's \"quoted\".nds", "ゲーム é.nds", "a|b.nds"}) {
    SCOPED_TRACE(name);
    EngineHarness h;
    const std::string path = h.Add(name, Untrimmed);
    h.Run();
    EXPECT_EQ(h.EntryLines(), (Lines{name + ": 1043576"}));
    EXPECT_EQ(test::ReadAll(path), Trimmed);
  }
}

TEST(MissingFiles, AVanishedFileOrAnUnsupportedArchiveEntryIsReportedAndTheRunGoesOn) {
  EngineHarness h;
  // This entry names a file that was never written.
  h.Window.AppendEntry(RomListItem::File(h.Dir / "gone.nds"));
  // This is a ZIP entry whose archive does not exist. The expected line names the archive's bare
  // name, not the inner path. Both failures count as errors, and the run still goes on to trim
  // g.nds.
  h.Window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, h.Dir / "set.zip", "inner/x.nds"));
  const std::string path = h.Add("g.nds", Untrimmed);
  h.Run();
  EXPECT_EQ(h.EntryLines(),
            (Lines{"ERROR: File doesn't exist: gone.nds", "ERROR: File doesn't exist: set.zip", "g.nds: 1043576"}));
  EXPECT_EQ(test::ReadAll(path), Trimmed);
  EXPECT_EQ(h.Window.State.Labels.Label3, "Errors: 2");
}

TEST(FileErrors, AFileHeldByAnotherProgramEndsTheRunWithItsMessage) {
  EngineHarness h;
  const std::string first = h.Add("a.nds", Untrimmed);
  const std::string held = h.Add("b.nds", Untrimmed);
  const std::string last = h.Add("c.nds", Untrimmed);
  // A read handle on b.nds is kept open while the run goes on. The test expects the run to fail at
  // that entry: a.nds before it is trimmed, c.nds after it is untouched, exactly one message
  // naming b.nds is shown, no "Processing Finished." line is logged, and the window is not left
  // busy.
  auto holder = FileStream::Open(held, FileMode::Read);
  EXPECT_EQ(h.Run(), RunOutcome::Failed);
  ASSERT_EQ(h.Layer.Messages.size(), 1u);
  EXPECT_NE(h.Layer.Messages[0].find("b.nds"), std::string::npos) << h.Layer.Messages[0];
  EXPECT_EQ(test::ReadAll(first), Trimmed);
  EXPECT_EQ(test::ReadAll(held), Untrimmed);
  EXPECT_EQ(test::ReadAll(last), Untrimmed);
  EXPECT_EQ(std::find(h.Log().begin(), h.Log().end(), "Processing Finished."), h.Log().end());
  EXPECT_FALSE(h.Window.State.Busy);
}

TEST(ProcessSelect, OnlySelectedEntriesAreProcessedButProgressCountsAll) {
  EngineHarness h;
  h.Options().ProcessSelect = true;
  const std::string a = h.Add("a.nds", Untrimmed);
  const std::string b = h.Add("b.nds", Untrimmed);
  // Only the second entry is selected. Progress still reads 2/2, so unselected entries are counted
  // as passed without being analysed, and the first entry is expected to stay unselected.
  h.Window.State.RomsList[1].Selected = true;
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"b.nds: 1043576"}));
  EXPECT_EQ(test::ReadAll(a), Untrimmed);
  EXPECT_EQ(test::ReadAll(b), Trimmed);
  EXPECT_EQ(h.Window.State.Labels.LabelComplete, "Files Processed: 2/2");
  EXPECT_FALSE(h.Window.State.RomsList[0].Selected);
}

TEST(ProcessSelect, NothingSelectedAnalysesNothing) {
  EngineHarness h;
  h.Options().ProcessSelect = true;
  const std::string a = h.Add("a.nds", Untrimmed);
  h.Add("b.nds", Untrimmed);
  // With ProcessSelect on and no selection, no entry lines are logged and no file changes. The
  // progress bar still reaches 2, one step per list entry.
  h.Run();
  EXPECT_TRUE(h.EntryLines().empty());
  EXPECT_EQ(test::ReadAll(a), Untrimmed);
  EXPECT_EQ(h.Window.State.Labels.LabelComplete, "Files Processed: 2/2");
  EXPECT_EQ(h.Window.State.ProgressBar1.Position, 2);
}

TEST(ProcessSelect, WhenOffEveryProcessedEntryEndsUpSelected) {
  EngineHarness h;
  h.Add("a.nds", Untrimmed);
  // This second image is built by test::DsImage(100, 0). It is expected to end up selected as
  // well, whatever the run logged for it.
  h.Add("b.nds", test::DsImage(100, 0));
  h.Run();
  EXPECT_TRUE(h.Window.State.RomsList[0].Selected && h.Window.State.RomsList[1].Selected);
}

// Presses Stop at the first pump at which LabelComplete reads `progress` (empty: the first pump).
void StopWhenProgressIs(EngineHarness &h, const std::string &progress) {
  // Captures the harness by reference and the progress text by value. The mutable pressed flag
  // makes Stop fire once, at the first pump whose label matches; later pumps with the same label
  // do nothing. The pump's int argument is ignored.
  h.Layer.OnPump = [&h, progress, pressed = false](int) mutable {
    if (!pressed && (progress.empty() || h.Window.State.Labels.LabelComplete == progress)) {
      pressed = true;
      h.Window.StopButtonClick();
    }
  };
}

TEST(Halt, StopDuringAnEntryTakesEffectBeforeTheNextEntry) {
  EngineHarness h;
  const std::string a = h.Add("a.nds", Untrimmed);
  const std::string b = h.Add("b.nds", Untrimmed);
  // Stop is pressed once progress reads 1/2, that is, while a.nds is being handled. a.nds must
  // still be finished and b.nds left whole. The halt request is cleared when the run ends on it.
  StopWhenProgressIs(h, "Files Processed: 1/2");
  EXPECT_EQ(h.Run(), RunOutcome::Halted);
  EXPECT_EQ(test::ReadAll(a), Trimmed);
  EXPECT_EQ(test::ReadAll(b), Untrimmed);
  EXPECT_EQ(h.Log().back(), "Operations Halted");
  EXPECT_FALSE(h.Window.State.HaltRequested);
  EXPECT_FALSE(h.Window.State.Busy);
}

TEST(Halt, StopDuringTheCopyTakesEffectBeforeTheOutputStep) {
  EngineHarness h;
  test::TempDir out;
  h.Options().Mode = OutputMode::Folder;
  h.Options().Edit1 = out.Folder();
  h.Add("a.nds", test::DsImage(200000, 100000));
  // Stop is pressed at the very first pump. No output file may appear in the folder, and
  // "Operations Halted" must be logged exactly once, as the last line.
  StopWhenProgressIs(h, ""); // a pump inside the analysis
  EXPECT_EQ(h.Run(), RunOutcome::Halted);
  EXPECT_FALSE(test::Exists(out / "a.nds"));
  EXPECT_EQ(h.Log().back(), "Operations Halted");
  EXPECT_EQ(std::count(h.Log().begin(), h.Log().end(), "Operations Halted"), 1);
}

TEST(Halt, WithProcessSelectAStopIsNoticedOnlyAtASelectedEntry) {
  EngineHarness h;
  h.Options().ProcessSelect = true;
  h.Add("a.nds", Untrimmed);
  h.Add("b.nds", Untrimmed);
  // Only a.nds is selected, and Stop is pressed after it. The next entry, b.nds, is unselected, so
  // the request is not checked there and the run finishes normally.
  h.Window.State.RomsList[0].Selected = true;
  StopWhenProgressIs(h, "Files Processed: 1/2");
  EXPECT_EQ(h.Run(), RunOutcome::Finished);
  EXPECT_NE(std::find(h.Log().begin(), h.Log().end(), "Processing Finished."), h.Log().end());
  // The request was not served: it stays set for the next operation to see.
  EXPECT_TRUE(h.Window.State.HaltRequested);
}

TEST(Halt, ARunClearsAnEarlierStopRequest) {
  EngineHarness h;
  const std::string a = h.Add("a.nds", Untrimmed);
  // A stale request is set before the run. The run must clear it at its start and trim the file as
  // usual.
  h.Window.State.HaltRequested = true;
  EXPECT_EQ(h.Run(), RunOutcome::Finished);
  EXPECT_EQ(test::ReadAll(a), Trimmed);
}

struct RenameCase {
  std::string Name;
  // The name is looked up in the harness folder after the run to check the trimmed content landed
  // there.
  std::string After; // the name the file has after the run
  Lines Logged;      // rename lines
};

TEST(Rename, SceneNumbersAreRemovedOnlyFromExactPrefixes) {
  // Only a prefix of exactly four digits followed by " - " is removed: three or five digits, or a
  // missing space on either side of the dash, leave the name alone. One prefix is removed per run,
  // so "0123 - 4567 - abc.nds" becomes "4567 - abc.nds".
  const RenameCase cases[] = {
      {"0123 - abc.nds", "abc.nds", {"Rename succesful: 0123 - abc.nds -> abc.nds"}},
      {"123 - abc.nds", "123 - abc.nds", {}},
      {"01234 - abc.nds", "01234 - abc.nds", {}},
      {"0123- abc.nds", "0123- abc.nds", {}},
      {"0123 -abc.nds", "0123 -abc.nds", {}},
      {"0123 - 4567 - abc.nds", "4567 - abc.nds", {"Rename succesful: 0123 - 4567 - abc.nds -> 4567 - abc.nds"}},
  };
  for (const RenameCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EngineHarness h;
    h.Options().RemoveNames = true;
    h.Add(c.Name, Untrimmed);
    h.Run();
    // Each entry logs its saving first and then any rename line.
    Lines expected{c.Name + ": 1043576"};
    expected.insert(expected.end(), c.Logged.begin(), c.Logged.end());
    EXPECT_EQ(h.EntryLines(), expected);
    EXPECT_EQ(test::ReadAll(h.Dir / c.After), Trimmed);
  }
}

TEST(Rename, NeverReplacesAnExistingFile) {
  EngineHarness h;
  h.Options().RemoveNames = true;
  const std::string numbered = h.Add("0123 - abc.nds", Untrimmed);
  const Bytes other = {9, 9, 9};
  // A different file already holds the name the prefix removal would give. The rename must fail
  // and be logged as FAILED; the trim still applies under the numbered name, and the other file
  // keeps its three bytes.
  h.Dir.Write("abc.nds", other);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"0123 - abc.nds: 1043576", "Rename FAILED: 0123 - abc.nds -> abc.nds"}));
  EXPECT_EQ(test::ReadAll(numbered), Trimmed);
  EXPECT_EQ(test::ReadAll(h.Dir / "abc.nds"), other);
}

TEST(Rename, SkippedEntriesAreRenamedTooAndTheBackupKeepsItsNumber) {
  EngineHarness h;
  h.Options().RemoveNames = true;
  h.Options().Mode = OutputMode::Backup;
  // DsImage(600, 600) is expected to be skipped as already trimmed, yet it is still renamed. The
  // second entry is trimmed and renamed, while its backup keeps the numbered name: "0002 -
  // big.nds.bak".
  h.Add("0001 - done.nds", test::DsImage(600, 600));
  h.Add("0002 - big.nds", Untrimmed);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"SKIP: File already trimmed (wifi status unknown): 0001 - done.nds",
                                   "Rename succesful: 0001 - done.nds -> done.nds", "0002 - big.nds: 1043576",
                                   "Rename succesful: 0002 - big.nds -> big.nds"}));
  EXPECT_TRUE(test::Exists(h.Dir / "done.nds"));
  EXPECT_EQ(test::ReadAll(h.Dir / "big.nds"), Trimmed);
  EXPECT_EQ(test::ReadAll(h.Dir / "0002 - big.nds.bak"), Untrimmed);
}

TEST(Rename, ARenamedFileIsLeftAloneByTheNextRun) {
  EngineHarness h;
  h.Options().RemoveNames = true;
  h.Add("0123 - abc.nds", Untrimmed);
  h.Run();
  // The list is rebuilt with the renamed path. The second run must see the file as already trimmed
  // and log only the skip.
  h.Window.ClearList();
  h.Window.AppendEntry(RomListItem::File(h.Dir / "abc.nds"));
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"SKIP: File already trimmed (wifi status unknown): abc.nds"}));
}

TEST(RenameNoReplace, FailsAtomicallyWhenTheTargetExists) {
  test::TempDir dir;
  const std::string from = dir.Write("from", {1});
  const std::string to = dir.Write("to", {2});
  // Both names exist, so the rename must fail with EEXIST and leave the target's byte intact. A
  // free target name must succeed and move the content, so the old name no longer exists.
  const RenameResult taken = RenameNoReplace(from, to);
  EXPECT_FALSE(taken.Ok);
  EXPECT_EQ(taken.Error, EEXIST);
  EXPECT_EQ(test::ReadAll(to), Bytes{2});
  EXPECT_TRUE(RenameNoReplace(from, dir / "free").Ok);
  EXPECT_EQ(test::ReadAll(dir / "free"), Bytes{1});
  EXPECT_FALSE(test::Exists(from));
}

TEST(OutputFolderButton, TakesAnExistingFolderKeepsTheTextOnCancel) {
  EngineHarness h;
  test::TempDir out;
  std::string chosen = out.Folder();
  // The picker answers without the trailing separator. After ModeFolderClick, Edit1 must hold the
  // folder with it added back, as out.Folder() gives it.
  chosen.pop_back(); // the picker answers without the trailing separator
  h.Layer.PickerAnswer = chosen;
  h.Engine.ModeFolderClick();
  EXPECT_EQ(h.Options().Edit1, out.Folder());
  ASSERT_EQ(h.Layer.PickerRequests.size(), 1u);
  EXPECT_EQ(h.Layer.PickerRequests[0].first, "Pick output folder");

  // The picker is only opened while Edit1 is empty; the request count stays at 1.
  h.Engine.ModeFolderClick(); // Edit1 is set: no picker
  EXPECT_EQ(h.Layer.PickerRequests.size(), 1u);

  // An empty answer stands for a cancelled picker. FlatButton4Click must then keep the folder text
  // that is already set.
  h.Layer.PickerAnswer.reset();
  h.Engine.FlatButton4Click();
  EXPECT_EQ(h.Options().Edit1, out.Folder());
}

TEST(RomListItems, LinesAreMadeFromTheirPartsAndShownOneLineEach) {
  const struct {
    RomListItem Item;
    // Line is the entry's stored text: the path alone, or "KIND: archive| inner path". Shown is
    // the same text with control characters escaped, for example a newline shown as \n and byte 1
    // shown as \x01.
    std::string Line, Shown;
  } cases[] = {
      {RomListItem::File("/roms/a|b.nds"), "/roms/a|b.nds", "/roms/a|b.nds"},
      {RomListItem::InArchive(ArchiveKind::Zip, "/roms/set.zip", "a.nds"), "ZIP: /roms/set.zip| a.nds",
       "ZIP: /roms/set.zip| a.nds"},
      {RomListItem::InArchive(ArchiveKind::Rar, "/roms/set.rar", "dir/b.gba"), "RAR: /roms/set.rar| dir/b.gba",
       "RAR: /roms/set.rar| dir/b.gba"},
      // A "|" in the archive's path is only text: nothing parses the line back.
      {RomListItem::InArchive(ArchiveKind::SevenZip, "/roms/s|et.7z", "c.nds"), "7ZIP: /roms/s|et.7z| c.nds",
       "7ZIP: /roms/s|et.7z| c.nds"},
      {RomListItem::File("/roms/two\nlines\x01.nds"), "/roms/two\nlines\x01.nds", "/roms/two\\nlines\\x01.nds"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.Item.Text(), c.Line);
    EXPECT_EQ(c.Item.ShownText(), c.Shown);
  }
  // BareName keeps what follows the last "/", or the whole name when there is none.
  EXPECT_EQ(BareName("dir/sub/x.nds"), "x.nds");
  EXPECT_EQ(BareName("x.nds"), "x.nds");
}

TEST(FormatFixed2, RoundsHalvesAwayFromZero) {
  // Values are numerator / denominator with two decimals. 136/1048576 ≈ 0.00013 gives "0.00".
  // 13107200/1048576 = 12.5 gives "12.50". 131072/1048576 = 0.125 exactly, and rounds up to
  // "0.13". 1235/1000 = 1.235 gives "1.24".
  EXPECT_EQ(FormatFixed2(136, 1048576), "0.00");
  EXPECT_EQ(FormatFixed2(13107200, 1048576), "12.50");
  EXPECT_EQ(FormatFixed2(131072, 1048576), "0.13"); // exactly 0.125
  EXPECT_EQ(FormatFixed2(1234, 1000), "1.23");
  EXPECT_EQ(FormatFixed2(1235, 1000), "1.24");
  EXPECT_EQ(FormatFixed2(0, 1000), "0.00");
}

} // namespace
} // namespace snipwell
