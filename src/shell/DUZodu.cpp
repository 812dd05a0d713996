// The log, the busy and idle states and the Stop button of the main window.
#include "shell/DUZodu.h"

namespace snipwell {

std::vector<std::string> SplitLogText(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      continue;
    }
    line += c;
  }
  lines.push_back(line);
  return lines;
}

void DUZodu::AddLog(const std::string &text) {
  for (std::string &line : SplitLogText(text))
    State.Memo1.Lines.push_back(std::move(line));
  layer_.StateChanged(StateChange::Log);
}

void DUZodu::ClearLog() {
  State.Memo1.Lines.clear();
  ++State.Memo1.ClearCount;
  layer_.StateChanged(StateChange::LogCleared);
}

void DUZodu::DisableStuff() {
  auto &c = State.Controls;
  c.ScanButton = false;
  c.TrimButton = false;
  c.ClearButton = false;
  c.StopButton = true;
  c.ScanOptions = false;
  c.ShowLogButton = false;
  c.FileOptions = false;
  c.RomInfoBut = false;
  c.HiddenButtons = false;
  c.BusyCursor = true;
  State.Busy = true;
  layer_.StateChanged(StateChange::Controls);
}

void DUZodu::EnableStuff() {
  auto &c = State.Controls;
  const bool hasEntries = !State.RomsList.empty();
  c.ScanButton = true;
  c.TrimButton = hasEntries;
  c.ClearButton = hasEntries;
  c.StopButton = false;
  c.ScanOptions = true;
  c.ShowLogButton = true;
  c.FileOptions = true;
  c.RomInfoBut = true;
  c.HiddenButtons = true;
  c.BusyCursor = false;
  State.Busy = false;
  layer_.StateChanged(StateChange::Controls);
}

void DUZodu::HaltStuff() {
  AddLog("Operations Halted");
}

void DUZodu::StopButtonClick() {
  AddLog("Halt Requested. Stopping Operations...");
  State.HaltRequested = true;
}

void DUZodu::SetLabel(std::string LabelTexts::*label, std::string text) {
  State.Labels.*label = std::move(text);
  layer_.StateChanged(StateChange::Labels);
}

void DUZodu::SetGauge(Gauge MainWindowState::*gauge, int64_t position) {
  (State.*gauge).Position = position;
  layer_.StateChanged(StateChange::Gauges);
}

void DUZodu::SetGaugeMaximum(Gauge MainWindowState::*gauge, int64_t maximum) {
  (State.*gauge).Maximum = maximum;
  layer_.StateChanged(StateChange::Gauges);
}

} // namespace snipwell
