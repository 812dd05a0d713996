// The log, the ROM list, the busy and idle states, the Stop button, and the coalescing of the
// window's change notifications.
#include "shell/WindowCore.h"

#include <algorithm>
#include <cstdio>

namespace snipwell {

// Unlike DocumentLines, the last line is always pushed, so "" gives {""} and "a\n" gives {"a",
// ""}.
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

// Bytes from 32 upward, except 127, pass unchanged, including those of 128 and above, so multibyte
// UTF-8 names show as they are. CR, LF and TAB become "\r", "\n" and "\t", and any other control
// byte becomes a hex escape: byte 1 gives "\x01".
std::string ShownName(const std::string &text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code != 127) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      // Four characters plus the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      shown += escaped;
    }
  }
  return shown;
}

std::string RomListItem::Text() const {
  switch (Kind) {
  case ArchiveKind::None:
    return Path;
  case ArchiveKind::Zip:
    return "ZIP: " + Path + "| " + EntryName;
  case ArchiveKind::Rar:
    return "RAR: " + Path + "| " + EntryName;
  case ArchiveKind::SevenZip:
    return "7ZIP: " + Path + "| " + EntryName;
  }
  // Reached only when Kind holds a value outside its enumerators.
  return Path;
}

std::string RomListItem::ShownText() const {
  return ShownName(Text());
}

void WindowCore::AddLog(const std::string &text) {
  auto &lines = State.Memo1.Lines;
  pending_.LogFrom = std::min(pending_.LogFrom, lines.size());
  for (std::string &line : SplitLogText(text))
    lines.push_back(std::move(line));
}

void WindowCore::ClearLog() {
  State.Memo1.Lines.clear();
  ++State.Memo1.ClearCount;
  pending_.LogCleared = true;
  // Earlier pending appends are dropped; the next AddLog sets LogFrom to 0 because the log is then
  // empty.
  pending_.LogFrom = None;
}

void WindowCore::ClearList() {
  State.RomsList.clear();
  State.RomsListBox.ItemIndex = -1;
  pending_.ListReset = true;
  // A reset makes every per-row notice redundant, so the pending append and change marks are
  // dropped.
  pending_.AppendedFrom = None;
  pending_.ChangedFirst = None;
}

void WindowCore::AppendEntry(RomListItem item) {
  pending_.AppendedFrom = std::min(pending_.AppendedFrom, State.RomsList.size());
  State.RomsList.push_back(std::move(item));
}

void WindowCore::SetSelected(size_t index, bool selected) {
  // Out-of-range indexes and no-op changes are ignored, so only real changes widen the announced
  // span.
  if (index >= State.RomsList.size() || State.RomsList[index].Selected == selected)
    return;
  State.RomsList[index].Selected = selected;
  // A single span covers every changed row: if rows 3 and 7 change, rows 3..7 are announced with
  // Count 5, including rows 4 to 6.
  if (pending_.ChangedFirst == None) {
    pending_.ChangedFirst = pending_.ChangedLast = index;
  } else {
    pending_.ChangedFirst = std::min(pending_.ChangedFirst, index);
    pending_.ChangedLast = std::max(pending_.ChangedLast, index);
  }
}

void WindowCore::BeginListUpdate() {
  State.RomsListBox.Updating = true;
}

void WindowCore::EndListUpdate() {
  State.RomsListBox.Updating = false;
  // Updating is cleared first, so this Flush releases the list notices that were held during the
  // batch.
  Flush();
}

void WindowCore::DisableStuff() {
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
  pending_.Controls = true;
  Flush();
}

void WindowCore::EnableStuff() {
  auto &c = State.Controls;
  // Trim and Clear are enabled only when the list has entries.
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
  pending_.Controls = true;
  Flush();
}

void WindowCore::HaltStuff() {
  AddLog("Operations Halted");
}

void WindowCore::StopButtonClick() {
  AddLog("Halt Requested. Stopping Operations...");
  // This only sets a flag; the running operation must check HaltRequested itself.
  State.HaltRequested = true;
}

void WindowCore::SetLabel(std::string LabelTexts::*label, std::string text) {
  State.Labels.*label = std::move(text);
  pending_.Labels = true;
}

void WindowCore::SetGauge(Gauge MainWindowState::*gauge, int64_t position) {
  (State.*gauge).Position = position;
  pending_.Gauges = true;
}

void WindowCore::SetGaugeMaximum(Gauge MainWindowState::*gauge, int64_t maximum) {
  (State.*gauge).Maximum = maximum;
  pending_.Gauges = true;
}

void WindowCore::SetGaugeTo(Gauge MainWindowState::*gauge, Gauge value) {
  State.*gauge = value;
  pending_.Gauges = true;
}

// Log kinds force the whole log to be announced again (a clear, then every line from 0), and all
// three list kinds collapse into a reset.
void WindowCore::Changed(ChangeKind what) {
  switch (what) {
  case ChangeKind::LogCleared:
  case ChangeKind::LogAppended:
    // The whole log anew.
    pending_.LogCleared = true;
    pending_.LogFrom = 0;
    break;
  case ChangeKind::ListReset:
  case ChangeKind::EntriesAppended:
  case ChangeKind::EntriesChanged:
    pending_.ListReset = true;
    break;
  case ChangeKind::ListMode:
    pending_.ListMode = true;
    break;
  case ChangeKind::Labels:
    pending_.Labels = true;
    break;
  case ChangeKind::Gauges:
    pending_.Gauges = true;
    break;
  case ChangeKind::Controls:
    pending_.Controls = true;
    break;
  case ChangeKind::Options:
    pending_.Options = true;
    break;
  }
}

void WindowCore::Flush() {
  // Taken first: a front may log or change state while it handles a notification.
  const Pending p = pending_;
  // While a batch is open, the list's pending marks are put back for a later flush, but log,
  // label, gauge and other notices still go out now.
  const bool holdList = State.RomsListBox.Updating;
  pending_ = Pending{};
  if (holdList) {
    pending_.ListReset = p.ListReset;
    pending_.AppendedFrom = p.AppendedFrom;
    pending_.ChangedFirst = p.ChangedFirst;
    pending_.ChangedLast = p.ChangedLast;
  }

  const size_t lines = State.Memo1.Lines.size();
  if (p.LogCleared)
    layer_.StateChanged({ChangeKind::LogCleared});
  // When LogFrom equals the line count, nothing is new; this covers a clear with no later lines
  // and Changed on an empty log.
  if (p.LogFrom != None && p.LogFrom < lines)
    layer_.StateChanged({ChangeKind::LogAppended, p.LogFrom, lines - p.LogFrom});

  if (!holdList) {
    const size_t entries = State.RomsList.size();
    if (p.ListReset) {
      layer_.StateChanged({ChangeKind::ListReset, 0, entries});
    } else {
      size_t changedEnd = entries;
      // Rows from AppendedFrom onward are covered by the append notice, so the change span is cut
      // off before them. With 10 entries, appended from 8 and rows 5..9 changed, the notices are
      // EntriesAppended(8, 2) and EntriesChanged(5, 3).
      if (p.AppendedFrom != None && p.AppendedFrom < entries) {
        changedEnd = p.AppendedFrom;
        layer_.StateChanged({ChangeKind::EntriesAppended, p.AppendedFrom, entries - p.AppendedFrom});
      }
      // Entries appended since are new to the window anyway.
      if (p.ChangedFirst != None && p.ChangedFirst < changedEnd) {
        const size_t last = std::min(p.ChangedLast, changedEnd - 1);
        layer_.StateChanged({ChangeKind::EntriesChanged, p.ChangedFirst, last - p.ChangedFirst + 1});
      }
    }
  }
  if (p.ListMode)
    layer_.StateChanged({ChangeKind::ListMode});
  if (p.Labels)
    layer_.StateChanged({ChangeKind::Labels});
  if (p.Gauges)
    layer_.StateChanged({ChangeKind::Gauges});
  if (p.Controls)
    layer_.StateChanged({ChangeKind::Controls});
  if (p.Options)
    layer_.StateChanged({ChangeKind::Options});
}

void WindowCore::Pump() {
  // A zero or negative interval disables the throttle, so every call flushes and pumps.
  if (PumpInterval.count() > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < PumpInterval)
      return;
    lastPump_ = now;
  }
  Flush();
  layer_.Pump();
}

void WindowCore::ShowMessage(const std::string &text) {
  // Pending changes are announced before the modal box, so the window behind it shows the current
  // state.
  Flush();
  layer_.ShowMessage(text);
}

} // namespace snipwell
