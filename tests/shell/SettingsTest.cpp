// The stored options: what a save writes, how each value reads back, and what restoring sets off.
#include "shell/DUZodu.h"
#include "support/RecordingLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using Names = std::vector<std::string>;

// Layer is declared before Snipwell, and members are built in the order they are declared, so the
// recording layer exists before DUZodu takes it as its constructor argument.
struct Window {
  test::RecordingLayer Layer;
  DUZodu Snipwell{Layer};
  // Gives direct access to the options held inside the window state, so tests can set them before
  // a save and read them after a restore.
  MainOptions &Options() { return Snipwell.Window.State.Options; }
};

TEST(Settings, AFirstStartHasTheDefaultsAndACloseWritesEveryValue) {
  MemorySettingsStore store;
  Window w;
  // The store is empty, so every option keeps its default; the test then checks that no folder
  // picker was opened.
  w.Snipwell.FormCreate({}, &store);
  EXPECT_EQ(w.Options().Mode, OutputMode::Overwrite);
  EXPECT_EQ(w.Options().BlendTrackBar, 255);
  EXPECT_TRUE(w.Layer.PickerRequests.empty());

  // A single save writes the whole key in one commit, which the Commits count of 1 shows.
  w.Snipwell.SaveSettings(store);
  EXPECT_EQ(store.Commits, 1);
  const auto &values = store.Keys[MainSettingsKey];
  // FormVersion, the window's 18 values and the filler check.
  EXPECT_EQ(values.size(), 20u);
  // inputfold is taken from the window state rather than written as a literal, so this test does
  // not depend on what that default is.
  const std::map<std::string, std::string> expected = {
      {"FormVersion", "0"},
      {"Edit1_Text", ""},
      {"ModeOverwrite_Checked", "TRUE"},
      {"ModeBackup_Checked", "FALSE"},
      {"ModeFolder_Checked", "FALSE"},
      {"RecurseScan_Checked", "FALSE"},
      {"ZipSupport_Checked", "FALSE"},
      {"ProcessSelect_Checked", "FALSE"},
      {"inputfold_Caption", w.Snipwell.Window.State.inputfold},
      {"TopWind_Down", "FALSE"},
      {"TopMostWindow1_AlwaysOnTop", "FALSE"},
      {"UseBackgrounds_Checked", "FALSE"},
      {"CheckNewVer_Checked", "FALSE"},
      {"RemoveNames_Checked", "FALSE"},
      {"DisableBackground_Checked", "FALSE"},
      {"BlendTrackBar_Position", "255"},
      {"SramP_Checked", "FALSE"},
      {"OnlyPatch_Checked", "FALSE"},
      {"notoverwrite_Checked", "FALSE"},
      {"VerifyFiller_Checked", "TRUE"},
  };
  // A std::map compares its entries regardless of the order they were written in, so the names'
  // order is checked separately below.
  EXPECT_EQ(values, expected);
  // Only the two ends of MainSettingNames are pinned here: Edit1_Text comes first and
  // VerifyFiller_Checked comes last.
  EXPECT_EQ(MainSettingNames().front(), "Edit1_Text");
  EXPECT_EQ(MainSettingNames().back(), "VerifyFiller_Checked");
}

TEST(Settings, EveryValueComesBackAfterARestart) {
  test::TempDir out;
  MemorySettingsStore store;
  {
    Window w;
    MainOptions &o = w.Options();
    o.Mode = OutputMode::Folder;
    // The output folder is a real temporary folder, so the folder mode survives the restore
    // instead of falling back to overwriting as in the next test.
    o.Edit1 = out.Folder();
    o.notoverwrite = o.RemoveNames = o.ProcessSelect = o.SramP = o.OnlyPatch = o.RecurseScan = o.ZipSupport = true;
    o.TopWind = o.AlwaysOnTop = o.UseBackgrounds = o.DisableBackground = o.CheckNewVer = true;
    o.VerifyFiller = false;
    // DryRun is set only to show that the save leaves it out.
    o.DryRun = true;
    // 180 lies inside the 100 to 255 range that the reader keeps as it is (see the positions table
    // further down).
    o.BlendTrackBar = 180;
    w.Snipwell.Window.State.inputfold = out.Folder();
    w.Snipwell.SaveSettings(store);
  }
  Window w;
  w.Snipwell.FormCreate({}, &store);
  const MainOptions &o = w.Options();
  EXPECT_EQ(o.Mode, OutputMode::Folder);
  EXPECT_EQ(o.Edit1, out.Folder());
  EXPECT_TRUE(o.notoverwrite && o.RemoveNames && o.ProcessSelect && o.SramP && o.OnlyPatch && o.RecurseScan &&
              o.ZipSupport && o.TopWind && o.AlwaysOnTop && o.UseBackgrounds && o.DisableBackground && o.CheckNewVer);
  EXPECT_FALSE(o.VerifyFiller);
  EXPECT_FALSE(o.DryRun) << "a dry run is never kept";
  EXPECT_EQ(o.BlendTrackBar, 180);
  EXPECT_EQ(w.Snipwell.Window.State.inputfold, out.Folder());
  // Restoring "Process only selected" switched the list as a click does.
  EXPECT_TRUE(w.Snipwell.Window.State.RomsListBox.MultiSelect);
  EXPECT_TRUE(w.Layer.PickerRequests.empty());
}

TEST(Settings, AnOutputFolderThatIsGoneFallsBackToOverwriting) {
  MemorySettingsStore store;
  // Only three values are written, so every other option reads back at its default.
  store.WriteText(MainSettingsKey, "Edit1_Text", "/no/such/folder/");
  store.WriteText(MainSettingsKey, "ModeOverwrite_Checked", "FALSE");
  store.WriteText(MainSettingsKey, "ModeFolder_Checked", "TRUE");
  Window w;
  w.Snipwell.FormCreate({}, &store);
  EXPECT_EQ(w.Options().Mode, OutputMode::Overwrite);
  EXPECT_EQ(w.Options().Edit1, "");
  EXPECT_TRUE(w.Layer.PickerRequests.empty());
}

TEST(Settings, AFolderModeWithoutAFolderAsksForOneWhileTheWindowIsCreated) {
  test::TempDir picked;
  // The same start-up runs twice: once with an answer ready in the picker, and once with none.
  for (const bool answered : {true, false}) {
    MemorySettingsStore store;
    store.WriteText(MainSettingsKey, "ModeFolder_Checked", "TRUE");
    Window w;
    // When PickerAnswer stays empty, PickFolder returns nullopt, which the layer treats as a
    // cancelled dialog.
    if (answered)
      w.Layer.PickerAnswer = picked.Folder();
    w.Snipwell.FormCreate({}, &store);
    // Exactly one request is made, whether or not it was answered, so a cancelled picker is not
    // asked again.
    ASSERT_EQ(w.Layer.PickerRequests.size(), 1u);
    EXPECT_EQ(w.Layer.PickerRequests[0].first, "Pick output folder");
    // Cancelled, the folder mode has no folder and falls back to overwriting.
    EXPECT_EQ(w.Options().Mode, answered ? OutputMode::Folder : OutputMode::Overwrite);
    EXPECT_EQ(w.Options().Edit1, answered ? picked.Folder() : "");
  }
}

// From the table, case does not matter, a first letter is enough, and a whole integer reads as
// true unless it is zero; unreadable text such as "maybe", "" or "1x" gives nullopt, and the
// option keeps its default of false.
TEST(Settings, BooleansAndNumbersAsPeopleWriteThemByHand) {
  const struct {
    std::string Text;
    std::optional<bool> Read;
  } booleans[] = {{"TRUE", true},      {"true", true}, {"Yes", true},           {"y", true},
                  {"1", true},         {"-7", true},   {"FALSE", false},        {"no", false},
                  {"N", false},        {"0", false},   {"maybe", std::nullopt}, {"", std::nullopt},
                  {"1x", std::nullopt}};
  for (const auto &c : booleans) {
    EXPECT_EQ(ReadBoolean(c.Text), c.Read) << c.Text;
    MemorySettingsStore store;
    store.WriteText(MainSettingsKey, "SramP_Checked", c.Text);
    store.WriteText(MainSettingsKey, "OnlyPatch_Checked", "Y"); // read although the one before is unreadable
    Window w;
    w.Snipwell.FormCreate({}, &store);
    EXPECT_EQ(w.Options().SramP, c.Read.value_or(false)) << c.Text;
    EXPECT_TRUE(w.Options().OnlyPatch) << c.Text;
  }
  const struct {
    std::string Text;
    int Position;
  } positions[] = {{"50", 100}, {"100", 100}, {"180", 180}, {"255", 255}, {"300", 255}, {"abc", 255}, {"-5", 100}};
  for (const auto &c : positions) {
    MemorySettingsStore store;
    // The text written next replaces this number; had the 0 stayed, "abc" would read as 100 after
    // clamping, not as 255.
    store.WriteNumber(MainSettingsKey, "BlendTrackBar_Position", 0);
    store.WriteText(MainSettingsKey, "BlendTrackBar_Position", c.Text);
    Window w;
    w.Snipwell.FormCreate({}, &store);
    EXPECT_EQ(w.Options().BlendTrackBar, c.Position) << c.Text;
  }
}

// Because FormVersion is negative, no value in the key is read, so even the folder mode is ignored
// and no picker opens.
TEST(Settings, ANegativeFormVersionSkipsTheWholeKey) {
  MemorySettingsStore store;
  store.WriteText(MainSettingsKey, "FormVersion", "-1");
  store.WriteText(MainSettingsKey, "SramP_Checked", "TRUE");
  store.WriteText(MainSettingsKey, "ModeFolder_Checked", "TRUE");
  Window w;
  w.Snipwell.FormCreate({}, &store);
  EXPECT_FALSE(w.Options().SramP);
  EXPECT_EQ(w.Options().Mode, OutputMode::Overwrite);
  EXPECT_TRUE(w.Layer.PickerRequests.empty());
}

} // namespace
} // namespace snipwell
