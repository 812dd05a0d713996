// The few things only a live window can do; the Qt window, the terminal front and the test
// recorder each implement them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace snipwell {

// What part of the state a notification is about. The list and log kinds carry the rows they
// touch, so a front that mirrors them (a Qt model, a terminal) does work in proportion to what
// changed, never to the size of the list or the log.
enum class ChangeKind {
  LogCleared,      // the log was emptied (LogAppended from 0 may follow)
  LogAppended,     // lines First .. end of the log are new
  ListReset,       // RomsList changed as a whole (cleared, or entries removed)
  EntriesAppended, // entries First .. First + Count - 1 were appended to RomsList
  EntriesChanged,  // entries First .. First + Count - 1 changed (their selection marks)
  ListMode,        // RomsListBox: multi-selection, scroll buttons, focused entry
  Labels,
  Gauges,
  Controls, // busy/idle
  Options,
};

struct Change {
  ChangeKind Kind;
  size_t First = 0;
  size_t Count = 0;

  bool operator==(const Change &) const = default;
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
  // The state changed; a window refreshes the widgets the change names. Changes come
  // coalesced (see WindowCore::Flush), in the order of the kinds above.
  virtual void StateChanged(const Change &change) = 0;
  // Opens a web address in the user's browser. Only addresses of the program's own (its
  // WebAddresses) are ever passed.
  virtual void OpenUrl(const std::string &url) = 0;
  // ScanTimer: while enabled, the front calls ScanTimerTimer once a second (from its message
  // loop, so during a scan that is from inside Pump). Disabled at start.
  virtual void SetScanTimer(bool enabled) = 0;
};

} // namespace snipwell
