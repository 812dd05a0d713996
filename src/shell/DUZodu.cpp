// The main window's handlers, wired over the core.
#include "shell/DUZodu.h"

#include "formats/HeaderReport.h"
#include "io/FileSystem.h"

#include <new>

namespace snipwell {

DUZodu::DUZodu(WindowLayer &layer) : Window(layer), Engine(Window), Archives(Window), Discovery(Window) {
  Engine.Archives = &Archives;
}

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

void DUZodu::FormCreate(const std::vector<std::string> &arguments, SettingsStore *settings) {
  Guarded([&] {
    Window.ClearLog();
    Window.AddLog("Log\r\n\r\n");
    if (settings != nullptr)
      RestoreMainSettings(*settings, *this);
    Discovery.OpenCommandLine(arguments);
  });
}

void DUZodu::SaveSettings(SettingsStore &settings) const {
  SaveMainSettings(settings, *this);
}

void DUZodu::ScanButtonClick() {
  Guarded([&] { Discovery.ScanButtonClick(); });
}

RunOutcome DUZodu::TrimButtonClick() {
  RunOutcome outcome = RunOutcome::Failed;
  Guarded([&] { outcome = Engine.TrimButtonClick(); });
  return outcome;
}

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

bool DUZodu::JvAppEvents1Message(const std::vector<std::string> &paths) {
  bool taken = false;
  Guarded([&] { taken = Discovery.JvAppEvents1Message(paths); });
  return taken;
}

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
  if (ToLowerAscii(FileExtension(item.Path)) != ".nds") {
    request.What = RomInfoRequest::Action::Message;
    request.Message = "Only uncompressed roms supported";
    return request;
  }
  Guarded([&] {
    request.Lines = BuildReport(item.Path);
    request.What = RomInfoRequest::Action::Report;
    request.RomPath = item.Path;
    request.Caption = std::string(RomInfoCaption) + ": " + FileNamePart(item.Path);
  });
  return request;
}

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

bool DUZodu::FormCloseQuery() {
  if (!Window.State.Busy)
    return true;
  if (!Window.State.HaltRequested)
    StopButtonClick();
  CloseWhenIdle = true;
  return false;
}

} // namespace snipwell
