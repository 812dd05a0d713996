// The main window as the core sees it: the one object that owns the window's state and every
// part of the core (engine, archive step, discovery, the pump's throttle), wires them together
// and offers the handlers of the window's controls. The Qt window and the command line each
// create one with their window layer and only forward their events to it.
#pragma once

#include "archives/CompressedStuff.h"
#include "backgrounds/Background.h"
#include "discovery/RomDiscovery.h"
#include "engine/TrimEngine.h"
#include "shell/Settings.h"
#include "shell/VersionCheck.h"
#include "shell/WebAddresses.h"
#include "shell/WindowCore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snipwell {

// What "Rom Info" asks the window to show.
struct RomInfoRequest {
  enum class Action { Nothing, Message, Report };
  Action What = Action::Nothing;
  std::string Message;            // Action::Message
  std::string RomPath;            // Action::Report: the image reported on
  std::string Caption;            // "Rom Header Info: " + its file name
  std::vector<std::string> Lines; // the report, one line per field
};

class DUZodu {
public:
  // The window's caption and the application's title.
  static constexpr const char *Caption = "Snipwell v2.18 - Yorvo's sexiest rom trimmer for Nintendo DS | NDS / GBA";
  static constexpr const char *ApplicationTitle = "Doruruzo64 v2.18 - Yorvo's sexiest rom trimmer for Nintendo DS";
  static constexpr const char *RomInfoCaption = "Rom Header Info";

  explicit DUZodu(WindowLayer &layer);
  DUZodu(const DUZodu &) = delete;
  DUZodu &operator=(const DUZodu &) = delete;

  WindowCore Window;
  TrimEngine Engine;
  ArchiveExtraction Archives;
  RomDiscovery Discovery;

  MainWindowState &State() { return Window.State; }

  // Creating the window: the log's first lines, the stored options (when a store is given),
  // then the program's arguments (without the program's own name): one folder is scanned
  // completely before this returns, one ROM image or (with ZipSupport) archive is listed.
  void FormCreate(const std::vector<std::string> &arguments, SettingsStore *settings = nullptr);
  // Keeps the options for the next start (when the window closes). Throws std::runtime_error
  // (the store's reason) when they cannot be written; the window still closes.
  void SaveSettings(SettingsStore &settings) const;

  void ScanButtonClick();
  RunOutcome TrimButtonClick();
  void StopButtonClick();
  void ClearButtonClick();
  void ProcessSelectClick();
  void FlatButton4Click();
  void ModeFolderClick();
  // The scan timer's tick (once a second while the front's timer is on).
  void ScanTimerTimer();
  // Files and folders dropped on the window or its list, in the order delivered. Refused
  // (false) while the window is busy.
  bool JvAppEvents1Message(const std::vector<std::string> &paths);
  // "Rom Info" (the button and the list's context menu) on the focused entry.
  RomInfoRequest RomInfo1Click();
  // The log as it is now, for the log window.
  std::vector<std::string> LogSnapshot() const { return Window.State.Memo1.Lines; }
  // "Save Log": writes the lines with CR LF after each, replacing the file at path only once
  // the new content is complete. Throws FileError.
  static void SaveLog(const std::string &path, const std::vector<std::string> &lines);

  // The user asked to close the window. True: it may close now. While a run or a scan is
  // going on, Stop is pressed instead and false returned; the window closes once the loop has
  // honoured it and the state is idle (CloseWhenIdle tells the front it should then).
  bool FormCloseQuery();
  bool CloseWhenIdle = false;

  // The new-version check. CheckNewVerMouseUp runs when the box was clicked (it has already
  // toggled), at start-up, and from Label2Click; it checks when the box is checked. Without an
  // HTTP client (the command line) nothing is checked.
  void CheckNewVerMouseUp();
  void Label2Click();
  // What the version document says, told in the log or a message box.
  void HttpCli1DocEnd(const std::string &body);
  HttpClient *Http = nullptr;
  WebAddresses Web;

  // The store the options came from (set by FormCreate); the background wizard keeps its
  // choice there too.
  SettingsStore *Settings = nullptr;
  // When the window is first shown: the background is decided and logged, show puts it on the
  // window, then the start-up version check runs (unless the background is disabled or its
  // picture could not be read).
  void FormShow(const std::function<void(const BackgroundDecision &)> &show);
  // "Background Pictures Wizard": the choice to open the wizard with, or nothing when
  // backgrounds are off (the message was shown). An unset or missing pictures folder becomes
  // programFolder.
  std::optional<WizardChoice> BgChangeButClick(const std::string &programFolder);

  // The web links, and the buttons that are not in use.
  void Label6Click();
  void BuyChipButtonClick();
  void Image1Click();
  void NotYetImplementedClick();

private:
  bool checking_ = false;
  // Runs a handler; an error that escapes it is shown in a message box and the window stays
  // as it was.
  template <typename Handler> void Guarded(Handler &&handler);
};

} // namespace snipwell
