// The log's line-break rule and the busy and idle states.
#include "support/RecordingLayer.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using Lines = std::vector<std::string>;

// CR, LF and CRLF each start a new line. An empty text still adds one empty line, and a break at
// the end adds an empty line: "Log\r\n\r\n" gives three lines.
TEST(AddLog, LineBreaksInsideTheTextStartFurtherLines) {
  const struct {
    std::string Text;
    Lines Expected;
  } cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {"Log\r\n\r\n", {"Log", "", ""}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r\nc", {"a", "b", "c"}},
      {"\r\n", {"", ""}},
  };
  for (const auto &c : cases) {
    test::RecordingLayer layer;
    WindowCore window(layer);
    window.AddLog(c.Text);
    EXPECT_EQ(window.State.Memo1.Lines, c.Expected) << "text: " << c.Text;
  }
}

TEST(AddLog, AppendsAfterExistingLinesAndClearStartsOver) {
  test::RecordingLayer layer;
  WindowCore window(layer);
  window.AddLog("first");
  window.AddLog("second");
  EXPECT_EQ(window.State.Memo1.Lines, (Lines{"first", "second"}));
  // ClearLog empties the lines and counts the clear, so a later AddLog starts from nothing.
  window.ClearLog();
  window.AddLog("third");
  EXPECT_EQ(window.State.Memo1.Lines, (Lines{"third"}));
  EXPECT_EQ(window.State.Memo1.ClearCount, 1u);
}

// EnableStuff turns Trim and Clear on only when the list holds at least one entry; Stop and the
// busy cursor are on only while busy.
TEST(BusyIdle, IdleEnablesTrimAndClearOnlyWithEntries) {
  test::RecordingLayer layer;
  WindowCore window(layer);
  window.DisableStuff();
  const auto &c = window.State.Controls;
  EXPECT_TRUE(window.State.Busy);
  EXPECT_FALSE(c.ScanButton || c.TrimButton || c.ClearButton || c.FileOptions || c.ScanOptions || c.ShowLogButton ||
               c.RomInfoBut);
  EXPECT_TRUE(c.StopButton && c.BusyCursor);

  window.EnableStuff();
  EXPECT_FALSE(window.State.Busy);
  EXPECT_TRUE(c.ScanButton && c.FileOptions && c.ScanOptions && c.ShowLogButton && c.RomInfoBut);
  EXPECT_FALSE(c.TrimButton || c.ClearButton || c.StopButton || c.BusyCursor);

  window.AppendEntry(RomListItem::File("/roms/a.nds"));
  window.EnableStuff();
  EXPECT_TRUE(c.TrimButton && c.ClearButton);
}

// Pressing Stop a second time logs the line again and leaves the flag set.
TEST(StopButton, LogsEachPressAndSetsTheFlag) {
  test::RecordingLayer layer;
  WindowCore window(layer);
  window.StopButtonClick();
  window.StopButtonClick();
  EXPECT_TRUE(window.State.HaltRequested);
  EXPECT_EQ(window.State.Memo1.Lines,
            (Lines{"Halt Requested. Stopping Operations...", "Halt Requested. Stopping Operations..."}));
}

} // namespace
} // namespace snipwell
