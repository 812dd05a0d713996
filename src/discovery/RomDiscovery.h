// How the main window fills RomsList: folder scans with the ROM and archive passes, the scan
// timer that carries Stop into them, dropped items and the program's command-line argument.
#pragma once

#include "discovery/FileSearch.h"
#include "shell/WindowCore.h"

#include <string>
#include <vector>

namespace snipwell {

class RomDiscovery {
public:
  explicit RomDiscovery(WindowCore &window);
  RomDiscovery(const RomDiscovery &) = delete;
  RomDiscovery &operator=(const RomDiscovery &) = delete;

  WindowCore &Window;
  TFileSearch NDSSearch; // the ROM pass
  TFileSearch ZipSearch; // the archive pass
  // The masks of each pass. "*.7z*" takes the parts of 7z sets too (".7z.001" ...): one walk
  // of the folder per mask.
  std::string RomMasks = "*.nds;*.gba";
  std::string ArchiveMasks = "*.zip;*.rar;*.7z*";

  // "Scan Folders": asks for a folder (starting at the remembered one) and scans it, replacing
  // the list. Cancelling changes nothing.
  void ScanButtonClick();
  // Scans folder (ending in the separator), replacing the list: the ROM pass, then the
  // archive pass when ZipSupport is checked. Returns when the scan is closed.
  void StartRomPass(const std::string &folder);

  void NDSSearchFileFind(const std::string &fullpath, const TSearchRec &info);
  void NDSSearchFinish();
  void ZipSearchFinish();
  // Tick of ScanTimer: turns a pending Stop request into the searches' Stop flags.
  void ScanTimerTimer();
  void ClearButtonClick();
  // Applies "Process only selected" to the list: multiple selection while it is checked.
  void ProcessSelectClick();

  // Items dropped on the window, in the order delivered (full paths): folders are scanned,
  // ROM images appended, archives listed when ZipSupport is checked; the list is kept and
  // added to. A drop while the window is busy is not acted on (returns false).
  bool JvAppEvents1Message(const std::vector<std::string> &droppedPaths);
  // The pieces of a drop, for a front that decides per item itself: BeginDrop, then DropItem
  // or AddDragFiles per item until DropHalted, then EndDrop.
  void BeginDrop();
  void DropItem(const std::string &path);
  void AddDragFiles(std::string folder);
  // A Stop reached the drop: the folder scan that was running has ended and no further
  // item is handled.
  bool DropHalted() const { return dropHalted_; }
  void EndDrop();

  // The program's arguments (without the program's own name) at start-up: exactly one names
  // a folder (scanned completely before this returns), a ROM image (listed) or, with
  // ZipSupport, an archive (its ROM images listed). Anything else changes nothing. A relative
  // path is taken from the current folder.
  void OpenCommandLine(const std::vector<std::string> &arguments);

private:
  void CloseScan();
  void AddEntry(std::string path);
  void ShowCount(); // "Files Trimmed: 0/" + count in LabelComplete
  void EnableScanTimer(bool enabled);
  // A file error ended the operation: back to idle, then the error's text in a message box.
  void AbortToIdle(const std::string &reason);

  bool dropRunning_ = false;
  bool dropHalted_ = false;
};

// The ROM images and archives a drop or the command line recognises by extension (any case);
// the parts of a 7z set (".7z.001" ...) count as archives.
bool HasRomExtension(const std::string &path);
bool HasArchiveExtension(const std::string &path);

} // namespace snipwell
