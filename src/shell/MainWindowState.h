// The main window's state as plain data: options, ROM list, labels, gauges, log and the
// enabled state of the controls. Fronts draw their widgets from it; the core reads and writes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace snipwell {

// The file options' three radio buttons: exactly one is checked.
enum class OutputMode {
  Overwrite, // ModeOverwrite: "Overwrite original file"
  Backup,    // ModeBackup: "Backup original file (x.nds.bak)"
  Folder,    // ModeFolder: "Use a different output folder"
};

// The options, named after their controls; defaults are those of a first start.
struct MainOptions {
  // " File Options "
  OutputMode Mode = OutputMode::Overwrite;
  bool ModeOverwrite() const { return Mode == OutputMode::Overwrite; }
  bool ModeBackup() const { return Mode == OutputMode::Backup; }
  bool ModeFolder() const { return Mode == OutputMode::Folder; }
  bool notoverwrite = false; // "Don't overwrite" (only with ModeFolder)
  std::string Edit1;         // the output folder, ending in the separator (or empty)
  bool RemoveNames = false;  // "Remove scene numbers"

  bool ProcessSelect = false; // "Process only selected"
  bool SramP = false;         // "Patch SRAM for GBA roms"
  bool OnlyPatch = false;     // "Only Patch, don't trim"
  bool RecurseScan = false;   // "Recursive Scan"
  bool ZipSupport = false;    // "Scan inside Zip/Rar/7zip"

  // "Check filler before cutting": a DS image is cut only when every byte that the cut
  // removes is 0xFF or 0x00.
  bool VerifyFiller = true;
  // A run that decides, logs and counts everything but writes, renames and patches nothing.
  bool DryRun = false;

  // The window's conveniences and the background choice, kept between runs of the program.
  bool TopWind = false;           // the always-on-top button is down
  bool AlwaysOnTop = false;       // the window stays on top of others
  bool UseBackgrounds = false;    // "Alternate Backgrounds"
  bool DisableBackground = false; // "Disable Background"
  bool CheckNewVer = false;       // check for a new version at start-up
  int BlendTrackBar = 255;        // window opacity, 100 (most transparent) to 255 (opaque)
};

// Where an entry of RomsList lives: a plain file, or inside an archive of a kind.
enum class ArchiveKind { None = 0, Zip = 1, Rar = 2, SevenZip = 3 };

// One entry of RomsList with its selection mark. The entry is kept as its parts; its line of
// text ("ZIP: " + archive + "| " + entry ...) is made from them for showing, never parsed back.
struct RomListItem {
  ArchiveKind Kind = ArchiveKind::None;
  std::string Path;      // a plain file's full path, or the archive's full path
  std::string EntryName; // archive entries: the entry's name inside the archive
  bool Selected = false;

  static RomListItem File(std::string path) { return {ArchiveKind::None, std::move(path), {}, false}; }
  static RomListItem InArchive(ArchiveKind kind, std::string archive, std::string entry) {
    return {kind, std::move(archive), std::move(entry), false};
  }
  bool IsArchiveEntry() const { return Kind != ArchiveKind::None; }
  // The RomsList line: the full path, or "ZIP: ", "RAR: " or "7ZIP: " + archive path + "| " +
  // entry name.
  std::string Text() const;
  // The line as the window and the terminal show it: control characters escaped, so one entry
  // is always one line.
  std::string ShownText() const;
};

// The text with control characters written out (a line feed as "\n", other codes below 32
// and 127 as "\xNN"), so a name taken from a file system or an archive cannot break a log line
// in two.
std::string ShownName(const std::string &text);

// The five result labels, with their idle texts.
struct LabelTexts {
  std::string Label4 = "Wifi games:";
  std::string Label3 = "Errors:";
  std::string Label5 = "Files skipped:";
  std::string LabelComplete = "Files Processed:";
  std::string LabelSavings = "Total Savings:";
};

// How RomsList behaves as a list box, beside its lines.
struct RomsListMode {
  bool MultiSelect = false;   // several entries can be selected (follows "Process only selected")
  bool ScrollButtons = false; // shown together with MultiSelect
  int64_t ItemIndex = -1;     // the focused entry; -1 for none
  // Entries are being added in a batch: the front redraws the list once the batch ends
  // (a RomsList change is announced then) instead of for every entry.
  bool Updating = false;
};

// The user's home folder, ending in the separator: where a first scan starts browsing.
inline std::string DefaultInputFolder() {
  const char *home = std::getenv("HOME");
  std::string folder = home != nullptr && home[0] == '/' ? home : "/";
  if (folder.back() != '/')
    folder += '/';
  return folder;
}

struct Gauge {
  int64_t Maximum = 100;
  int64_t Position = 0;
};

// The log memo: its lines, and how often it has been cleared (so a front that mirrors it
// knows when to start over).
struct LogMemo {
  std::vector<std::string> Lines;
  uint64_t ClearCount = 0;
};

// Which controls are enabled; set as a whole by the busy and idle states.
struct ControlStates {
  bool ScanButton = true;
  bool TrimButton = false;
  bool ClearButton = false;
  bool StopButton = false;
  bool ScanOptions = true; // ZipSupport, ProcessSelect, RecurseScan
  bool ShowLogButton = true;
  bool FileOptions = true; // FlatGroupBox1 and everything inside it
  bool RomInfoBut = true;
  bool HiddenButtons = true; // CheatsButton, Arm7FixBut, ThroughBrickCheckBut (never visible)
  bool BusyCursor = false;
};

struct MainWindowState {
  MainOptions Options;
  std::vector<RomListItem> RomsList;
  LabelTexts Labels;
  Gauge SingleProgress;
  Gauge ProgressBar1;
  LogMemo Memo1;
  ControlStates Controls;
  bool Busy = false;
  bool HaltRequested = false;

  RomsListMode RomsListBox;
  // Folder of the current or last scan; ends in the separator once a scan has started.
  std::string ScanFolder;
  // The folder the folder browser preselects when it opens.
  std::string PickerStartFolder;
  // A dropped folder is being scanned: the searches' finish handlers leave closing to the drop.
  bool DropScanActive = false;
  // The remembered scan folder (the caption of the invisible label; a stored setting).
  std::string inputfold = DefaultInputFolder();
};

} // namespace snipwell
