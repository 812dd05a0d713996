// The folder scan: picking the folder, the ROM and archive passes, closing, Stop through the
// scan timer, and the list's Clear and selection mode.
#include "discovery/ArchiveScan.h"
#include "discovery/RomDiscovery.h"
#include "io/FileSystem.h"
#include "io/Stream.h"

namespace snipwell {

RomDiscovery::RomDiscovery(WindowCore &window)
    : Window(window), NDSSearch([&window] { window.Pump(); }), ZipSearch([&window] { window.Pump(); }) {
  NDSSearch.OnFileFind = [this](const std::string &fullpath, const TSearchRec &info) {
    NDSSearchFileFind(fullpath, info);
  };
  NDSSearch.OnFinish = [this](TFileSearch &) { NDSSearchFinish(); };
  ZipSearch.OnFileFind = [this](const std::string &fullpath, const TSearchRec &info) {
    ZipSearchFileFind(Window, fullpath, info.Name, ArchiveOrigin::Scan);
  };
  ZipSearch.OnFinish = [this](TFileSearch &) { ZipSearchFinish(); };
}

void RomDiscovery::ScanButtonClick() {
  MainWindowState &state = Window.State;
  if (!state.inputfold.empty() && DirectoryExists(state.inputfold))
    state.ScanFolder = state.inputfold;
  state.PickerStartFolder = state.ScanFolder;
  Window.Flush();
  const std::optional<std::string> picked = Window.Layer().PickFolder("Pick a folder", state.PickerStartFolder);
  // An empty answer names no folder; taken as it stands it would scan the root of the disk.
  if (!picked || picked->empty())
    return;
  state.ScanFolder = WithTrailingSeparator(*picked);
  state.inputfold = state.ScanFolder;
  Window.Changed(ChangeKind::Options);
  StartRomPass(state.ScanFolder);
}

void RomDiscovery::StartRomPass(const std::string &folder) {
  MainWindowState &state = Window.State;
  // Stop is only pressable while busy, so a request still pending now was pressed as the last
  // operation was ending; it must not halt this scan at its first tick.
  state.HaltRequested = false;
  state.ScanFolder = folder;
  // Folder and masks go in apart: the folder is searched as it stands, however long its
  // path and whatever its name holds.
  NDSSearch.SetSearchIn(folder, RomMasks);
  NDSSearch.RecurseSubFolders = state.Options.RecurseScan;
  Window.ClearList();
  Window.AddLog("File Scan Started.");
  EnableScanTimer(true);
  Window.DisableStuff();
  Window.BeginListUpdate();
  state.DropScanActive = false;
  try {
    NDSSearch.Search();
  } catch (const FileError &error) {
    AbortToIdle(error.what());
  }
}

void RomDiscovery::NDSSearchFileFind(const std::string &fullpath, const TSearchRec &info) {
  AddEntry(fullpath + info.Name);
}

void RomDiscovery::NDSSearchFinish() {
  MainWindowState &state = Window.State;
  // A stopped ROM pass ends the scan: the archive pass would clear the Stop flag at its start
  // and run to its end, with the timer already off.
  if (state.Options.ZipSupport && !NDSSearch.Stop) {
    ZipSearch.SetSearchIn(state.ScanFolder, ArchiveMasks);
    ZipSearch.RecurseSubFolders = state.Options.RecurseScan;
    ZipSearch.Search();
    return;
  }
  if (!state.DropScanActive)
    CloseScan();
}

void RomDiscovery::ZipSearchFinish() {
  if (!Window.State.DropScanActive)
    CloseScan();
}

void RomDiscovery::CloseScan() {
  EnableScanTimer(false);
  Window.EndListUpdate();
  Window.EnableStuff();
  ShowCount();
  Window.AddLog("File Scan Finished.");
  Window.AddLog(std::to_string(Window.State.RomsList.size()) + " roms found");
}

void RomDiscovery::ScanTimerTimer() {
  MainWindowState &state = Window.State;
  if (!state.HaltRequested)
    return;
  state.HaltRequested = false;
  EnableScanTimer(false);
  NDSSearch.Stop = true;
  ZipSearch.Stop = true;
  Window.HaltStuff();
  // During a drop the drop closes itself, once, after the item being handled; the running
  // folder scan's finish handlers must keep leaving that to it.
  if (dropRunning_)
    dropHalted_ = true;
  else
    state.DropScanActive = false;
}

void RomDiscovery::ClearButtonClick() {
  Window.ClearList();
  Window.EnableStuff();
}

void RomDiscovery::ProcessSelectClick() {
  MainWindowState &state = Window.State;
  state.RomsListBox.MultiSelect = state.Options.ProcessSelect;
  state.RomsListBox.ScrollButtons = state.Options.ProcessSelect;
  // Either way the focused entry is then the only selected one, as a list box shows it right
  // after its selection mode changed.
  for (size_t i = 0; i < state.RomsList.size(); ++i)
    Window.SetSelected(i, static_cast<int64_t>(i) == state.RomsListBox.ItemIndex);
  Window.Changed(ChangeKind::ListMode);
  Window.Flush();
}

void RomDiscovery::AddEntry(std::string path) {
  Window.AppendEntry(RomListItem::File(std::move(path)));
}

void RomDiscovery::ShowCount() {
  Window.SetLabel(&LabelTexts::LabelComplete, "Files Trimmed: 0/" + std::to_string(Window.State.RomsList.size()));
}

void RomDiscovery::EnableScanTimer(bool enabled) {
  Window.Layer().SetScanTimer(enabled);
}

void RomDiscovery::AbortToIdle(const std::string &reason) {
  Window.State.DropScanActive = false;
  dropRunning_ = false;
  EnableScanTimer(false);
  if (Window.State.RomsListBox.Updating)
    Window.EndListUpdate();
  Window.EnableStuff();
  Window.ShowMessage(reason);
}

} // namespace snipwell
