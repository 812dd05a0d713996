// The few things only a live window can do; the Qt window, the terminal front and the test
// recorder each implement them.
#pragma once

#include <optional>
#include <string>

namespace snipwell {

// What part of the state a notification is about; a front may redraw more than that.
enum class StateChange {
  Log,        // lines were appended to the log
  LogCleared, // the log was emptied (lines may follow)
  Labels,
  Gauges,
  RomsList,
  Controls, // busy/idle
  Options,
};

class WindowLayer {
public:
  virtual ~WindowLayer() = default;
  // Hand control to the message loop once: the window repaints and Stop may be pressed.
  virtual void Pump() = 0;
  // A modal message box; returns when the user dismissed it.
  virtual void ShowMessage(const std::string &text) = 0;
  // The modal folder browser. nullopt when the user cancelled; otherwise what was confirmed,
  // which may not be an existing folder.
  virtual std::optional<std::string> PickFolder(const std::string &title, const std::string &startFolder) = 0;
  // The state changed; a window refreshes its widgets from it.
  virtual void StateChanged(StateChange what) = 0;
  // ScanTimer: while enabled, the front calls RomDiscovery::ScanTimerTimer once a second
  // (from its message loop, so during a scan that is from inside Pump). Disabled at start.
  virtual void SetScanTimer(bool enabled) = 0;
};

} // namespace snipwell
