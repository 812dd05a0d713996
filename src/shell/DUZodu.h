// The main window of the core: its state and the window-layer calls every operation shares
// (the log, the busy and idle states, the Stop button).
#pragma once

#include "shell/MainWindowState.h"
#include "shell/WindowLayer.h"

#include <string>
#include <vector>

namespace snipwell {

// The lines a text shows as in the log: CR LF, a lone CR or a lone LF each end a line, and a
// text with k breaks gives k + 1 lines ("" gives one empty line).
std::vector<std::string> SplitLogText(const std::string &text);

class DUZodu {
public:
  explicit DUZodu(WindowLayer &layer) : layer_(layer) {}

  MainWindowState State;

  // Appends the text as a new line; line breaks inside it (CR LF, CR or LF) start further lines.
  void AddLog(const std::string &text);
  void ClearLog();

  void DisableStuff(); // busy state
  void EnableStuff();  // idle state
  void HaltStuff();    // logs "Operations Halted"
  void StopButtonClick();

  void SetLabel(std::string LabelTexts::*label, std::string text);
  void SetGauge(Gauge MainWindowState::*gauge, int64_t position);
  void SetGaugeMaximum(Gauge MainWindowState::*gauge, int64_t maximum);

  void Pump() { layer_.Pump(); }
  void ShowMessage(const std::string &text) { layer_.ShowMessage(text); }
  void Changed(StateChange what) { layer_.StateChanged(what); }
  WindowLayer &Layer() { return layer_; }

private:
  WindowLayer &layer_;
};

} // namespace snipwell
