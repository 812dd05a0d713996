// The main window's handlers, wired over the core.
#include "shell/DUZodu.h"

#include "formats/HeaderReport.h"
#include "io/FileSystem.h"

#include <new>
#include <random>

namespace snipwell {

// The members are built in declaration order, Window first, so Engine, Archives and Discovery all
// receive a constructed WindowCore. Engine needs Archives' address to hand archive entries to the
// extraction step.
DUZodu::DUZodu(WindowLayer &layer) : Window(layer), Engine(Window), Archives(Window), Discovery(Window) {
  Engine.Archives = &Archives;
}

// bad_alloc is caught before std::exception, from which it derives, so running out of memory gets
// its own message. Flush runs after success and after failure, so whatever the handler changed
// reaches the front.
template <typename Handler> void DUZodu::Guarded(Handler &&handler) {
  try {
    handler();
  } catch (const std::bad_alloc &) {
    Window.ShowMessage("Out of memory.");
  } catch (const std::exception &error) {
    Window.ShowMessage(error.what());
  }
  Window.Flush();
}

// The store is kept for FormShow and BgChangeButClick. The arguments are handled last, so restored
// options such as ZipSupport and RecurseScan already apply to them.
void DUZodu::FormCreate(const std::vector<std::string> &arguments, SettingsStore *settings) {
  Guarded([&] {
    Window.ClearLog();
    Window.AddLog("Log\r\n\r\n");
    Settings = settings;
    if (settings != nullptr) {
      RestoreMainSettings(*settings, *this);
      Web = ReadWebAddresses(*settings);
    }
    Discovery.OpenCommandLine(arguments);
  });
}

void DUZodu::SaveSettings(SettingsStore &settings) const {
  SaveMainSettings(settings, *this);
}

void DUZodu::ScanButtonClick() {
  Guarded([&] { Discovery.ScanButtonClick(); });
}

// Starts as Failed, so a run whose exception Guarded caught reports failure.
RunOutcome DUZodu::TrimButtonClick() {
  RunOutcome outcome = RunOutcome::Failed;
  Guarded([&] { outcome = Engine.TrimButtonClick(); });
  return outcome;
}

// Not guarded: it only forwards the request to the window core and flushes.
void DUZodu::StopButtonClick() {
  Window.StopButtonClick();
  Window.Flush();
}

void DUZodu::ClearButtonClick() {
  Guarded([&] { Discovery.ClearButtonClick(); });
}

void DUZodu::ProcessSelectClick() {
  Guarded([&] { Discovery.ProcessSelectClick(); });
}

void DUZodu::FlatButton4Click() {
  Guarded([&] { Engine.FlatButton4Click(); });
}

void DUZodu::ModeFolderClick() {
  Guarded([&] { Engine.ModeFolderClick(); });
}

void DUZodu::ScanTimerTimer() {
  Guarded([&] { Discovery.ScanTimerTimer(); });
}

// Stays false when the handler throws, so the drop counts as refused.
bool DUZodu::JvAppEvents1Message(const std::vector<std::string> &paths) {
  bool taken = false;
  Guarded([&] { taken = Discovery.JvAppEvents1Message(paths); });
  return taken;
}

// Nothing is returned unless exactly one entry is focused: index -1, a multi-select list, or an
// index past the end of a list that shrank all end here.
RomInfoRequest DUZodu::RomInfo1Click() {
  RomInfoRequest request;
  const MainWindowState &state = Window.State;
  const int64_t index = state.RomsListBox.ItemIndex;
  if (index < 0 || state.RomsListBox.MultiSelect || index >= static_cast<int64_t>(state.RomsList.size()))
    return request;
  const RomListItem &item = state.RomsList[static_cast<size_t>(index)];
  // Archive entries are not files: nothing happens for them, as for a file that is gone.
  if (item.IsArchiveEntry() || !FileExists(item.Path))
    return request;
  // Compared in lower case, so "GAME.NDS" qualifies as well as "game.nds".
  if (ToLowerAscii(FileExtension(item.Path)) != ".nds") {
    request.What = RomInfoRequest::Action::Message;
    request.Message = "Only uncompressed roms supported";
    return request;
  }
  // What is set after the report is built; if BuildReport throws, the request stays Nothing and
  // only the message box appears.
  Guarded([&] {
    request.Lines = BuildReport(item.Path);
    request.What = RomInfoRequest::Action::Report;
    request.RomPath = item.Path;
    request.Caption = std::string(RomInfoCaption) + ": " + FileNamePart(item.Path);
  });
  return request;
}

// Each line, the last included, ends in CR LF: "a", "b" gives "a\r\nb\r\n"; an empty list gives an
// empty file. Permissions are set before CommitOutput, so the file is complete with its mode when
// it takes the name.
void DUZodu::SaveLog(const std::string &path, const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) {
    text += line;
    text += "\r\n";
  }
  auto output = OutputTransaction::NewFile(path, OutputTransaction::Commit::Replace);
  output->File().Write(text.data(), text.size());
  output->File().SetPermissions(NewFilePermissions());
  output->CommitOutput();
}

// A Stop already pending is not sent again, but the close is still deferred to CloseWhenIdle.
bool DUZodu::FormCloseQuery() {
  if (!Window.State.Busy)
    return true;
  if (!Window.State.HaltRequested)
    StopButtonClick();
  CloseWhenIdle = true;
  return false;
}

void DUZodu::CheckNewVerMouseUp() {
  // A check is never started from inside another (the wait pumps the window).
  if (!Window.State.Options.CheckNewVer || checking_ || Http == nullptr)
    return;
  // Set before Get because the pump may deliver a click that re-enters this method; cleared once
  // Get returns.
  checking_ = true;
  Window.AddLog("Checking for new version..");
  Window.Flush();
  const HttpResult result = Http->Get(Web.VersionDocument, [this] { Window.Pump(); });
  checking_ = false;
  if (!result.Ok) {
    Window.ShowMessage(result.Error);
    return;
  }
  HttpCli1DocEnd(result.Body);
}

// Toggles and then calls the check: turning the box on starts a check at once, turning it off
// makes the call return at once.
void DUZodu::Label2Click() {
  Window.State.Options.CheckNewVer = !Window.State.Options.CheckNewVer;
  Window.Changed(ChangeKind::Options);
  Window.Flush();
  CheckNewVerMouseUp();
}

// Only a newer build opens the maker's site; Nothing leaves both the log and the message boxes
// untouched.
void DUZodu::HttpCli1DocEnd(const std::string &body) {
  const VersionVerdict verdict = ReadVersionDocument(body);
  switch (verdict.What) {
  case VersionVerdict::Kind::Unreadable:
    Window.AddLog("Couldn't check for new version");
    break;
  case VersionVerdict::Kind::Latest:
    Window.AddLog("You have the latest version");
    break;
  case VersionVerdict::Kind::NewVersion:
    Window.ShowMessage("New version found! Build " + verdict.Build + " is available");
    Label6Click();
    break;
  case VersionVerdict::Kind::Disabled:
    Window.ShowMessage(verdict.Notice);
    break;
  case VersionVerdict::Kind::Nothing:
    break;
  }
  Window.Flush();
}

// decision lives outside the guard so CheckVersion can be read after Guarded has flushed; the
// version check then runs outside the guard's try block.
void DUZodu::FormShow(const std::function<void(const BackgroundDecision &)> &show) {
  BackgroundDecision decision;
  Guarded([&] {
    const MainOptions &options = Window.State.Options;
    const WizardChoice choice = Settings != nullptr ? RestoreWizardChoice(*Settings) : WizardChoice{};
    const auto findPictures = [this](const std::string &folder) {
      // BgExplorer: the folder's own "*.jpg" files, any case, no subfolders.
      std::vector<std::string> found;
      TFileSearch BgExplorer([this] { Window.Pump(); });
      BgExplorer.SetSearchIn(folder, "*.jpg");
      BgExplorer.RecurseSubFolders = false;
      BgExplorer.OnFileFind = [&found](const std::string &fullpath, const TSearchRec &info) {
        found.push_back(fullpath + info.Name);
      };
      BgExplorer.Search();
      return found;
    };
    // pick returns an index in [0, count - 1]: count 3 gives 0, 1 or 2. count must be at least 1,
    // since count - 1 is unsigned.
    std::random_device seed;
    std::mt19937 random(seed());
    const auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    decision = DecideBackground(options.DisableBackground, options.UseBackgrounds, choice, findPictures, pick);
    for (const std::string &line : decision.Log)
      Window.AddLog(line);
    show(decision);
    if (!decision.Error.empty())
      Window.ShowMessage(decision.Error);
  });
  if (decision.CheckVersion)
    CheckNewVerMouseUp();
}

std::optional<WizardChoice> DUZodu::BgChangeButClick(const std::string &programFolder) {
  const MainOptions &options = Window.State.Options;
  if (options.DisableBackground) {
    Window.ShowMessage("Background is disabled");
    return std::nullopt;
  }
  if (!options.UseBackgrounds) {
    Window.ShowMessage("Backgrounds are disabled");
    return std::nullopt;
  }
  // A stored folder is used only while it exists; otherwise the wizard starts in the program's
  // folder with a trailing separator.
  WizardChoice choice = Settings != nullptr ? RestoreWizardChoice(*Settings) : WizardChoice{};
  if (choice.BgsPath.empty() || !DirectoryExists(choice.BgsPath))
    choice.BgsPath = WithTrailingSeparator(programFolder);
  return choice;
}

void DUZodu::Label6Click() {
  Window.Layer().OpenUrl(Web.MakersSite);
}

void DUZodu::BuyChipButtonClick() {
  Window.Layer().OpenUrl(Web.Shop);
}

void DUZodu::Image1Click() {
  Window.ShowMessage("Click on the Paypal button on my website");
  Window.Layer().OpenUrl(Web.ProgramPage);
}

void DUZodu::NotYetImplementedClick() {
  Window.ShowMessage("Not yet implemented");
}

} // namespace snipwell
