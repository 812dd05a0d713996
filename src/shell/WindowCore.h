// The main window of the core: its state and the window-layer calls every operation shares
// (the log, the ROM list, labels and gauges, the busy and idle states, the Stop button), with
// change notifications coalesced until the window next gets to draw.
#pragma once

#include "shell/MainWindowState.h"
#include "shell/WindowLayer.h"

#include <chrono>
#include <string>
#include <vector>

namespace snipwell {

// The lines a text shows as in the log: CR LF, a lone CR or a lone LF each end a line, and a
// text with k breaks gives k + 1 lines ("" gives one empty line).
std::vector<std::string> SplitLogText(const std::string &text);

class WindowCore {
public:
  explicit WindowCore(WindowLayer &layer) : layer_(layer) {}

  MainWindowState State;

  // Appends the text as a new line; line breaks inside it (CR LF, CR or LF) start further lines.
  void AddLog(const std::string &text);
  void ClearLog();

  // RomsList. Changes to the list go through these, so the window learns which rows changed.
  void ClearList();
  void AppendEntry(RomListItem item);
  void SetSelected(size_t index, bool selected);
  // Entries are added in a batch: the list's changes are announced once, when it ends.
  void BeginListUpdate();
  void EndListUpdate();

  void DisableStuff(); // busy state
  void EnableStuff();  // idle state
  void HaltStuff();    // logs "Operations Halted"
  void StopButtonClick();

  void SetLabel(std::string LabelTexts::*label, std::string text);
  void SetGauge(Gauge MainWindowState::*gauge, int64_t position);
  void SetGaugeMaximum(Gauge MainWindowState::*gauge, int64_t maximum);
  void SetGaugeTo(Gauge MainWindowState::*gauge, Gauge value);
  // A change the setters above do not cover (options, the list's mode): announced at the next
  // flush.
  void Changed(ChangeKind what);

  // Hands control to the message loop, at most once per PumpInterval (every call when it is
  // zero): pending changes are announced first, so the window draws the current state. Loops
  // call this after every step; the throttle keeps a loop over many small steps from spending
  // its time redrawing.
  void Pump();
  std::chrono::steady_clock::duration PumpInterval{};
  // Announces every pending change now, in the order of ChangeKind.
  void Flush();

  void ShowMessage(const std::string &text);
  WindowLayer &Layer() { return layer_; }

private:
  static constexpr size_t None = static_cast<size_t>(-1);
  struct Pending {
    bool LogCleared = false;
    size_t LogFrom = None;
    bool ListReset = false;
    size_t AppendedFrom = None;
    size_t ChangedFirst = None;
    size_t ChangedLast = 0;
    bool ListMode = false;
    bool Labels = false;
    bool Gauges = false;
    bool Controls = false;
    bool Options = false;
  };

  WindowLayer &layer_;
  Pending pending_;
  std::chrono::steady_clock::time_point lastPump_{};
};

} // namespace snipwell
