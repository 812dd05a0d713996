// Items dropped on the main window: appended to RomsList, folders through a folder scan.
#include "archives/ArchiveVolumes.h"
#include "discovery/ArchiveScan.h"
#include "discovery/RomDiscovery.h"
#include "io/FileSystem.h"
#include "io/Stream.h"

namespace snipwell {

bool HasRomExtension(const std::string &path) {
  const std::string extension = ToLowerAscii(FileExtension(path));
  return extension == ".nds" || extension == ".gba";
}

bool HasArchiveExtension(const std::string &path) {
  const std::string extension = ToLowerAscii(FileExtension(path));
  return extension == ".zip" || extension == ".rar" || extension == ".7z" || IsSevenZipPart(FileNamePart(path));
}

bool RomDiscovery::JvAppEvents1Message(const std::vector<std::string> &droppedPaths) {
  // The scan button is enabled exactly while the window is idle.
  if (!Window.State.Controls.ScanButton)
    return false;
  try {
    BeginDrop();
    for (const std::string &path : droppedPaths) {
      if (dropHalted_)
        break;
      DropItem(path);
    }
    EndDrop();
  } catch (const FileError &error) {
    AbortToIdle(error.what());
  }
  return true;
}

void RomDiscovery::BeginDrop() {
  // As for a scan: a request left over from the last operation must not halt this one.
  Window.State.HaltRequested = false;
  dropRunning_ = true;
  dropHalted_ = false;
  Window.AddLog("Dragged files Scan Started.");
  Window.DisableStuff();
  Window.BeginListUpdate();
  EnableScanTimer(true);
}

void RomDiscovery::DropItem(const std::string &path) {
  if (DirectoryExists(path))
    AddDragFiles(path);
  // A folder named like a ROM image is scanned and listed as well.
  if (HasRomExtension(path))
    AddEntry(path);
  if (Window.State.Options.ZipSupport && HasArchiveExtension(path))
    ZipSearchFileFind(Window, FolderPart(path), FileNamePart(path));
}

void RomDiscovery::AddDragFiles(std::string folder) {
  MainWindowState &state = Window.State;
  folder = WithTrailingSeparator(std::move(folder));
  NDSSearch.SetSearchIn(folder, RomMasks);
  state.ScanFolder = folder;
  NDSSearch.RecurseSubFolders = state.Options.RecurseScan;
  EnableScanTimer(true);
  Window.DisableStuff();
  // The finish handlers leave closing to the drop; the archive pass still runs on this folder.
  state.DropScanActive = true;
  NDSSearch.Search();
}

void RomDiscovery::EndDrop() {
  Window.State.DropScanActive = false;
  EnableScanTimer(false);
  Window.EndListUpdate();
  Window.EnableStuff();
  ShowCount();
  Window.AddLog("Files dragged Scan Finished.");
  Window.AddLog(std::to_string(Window.State.RomsList.size()) + " roms found");
  dropRunning_ = false;
}

} // namespace snipwell
