// The main window's discovery over a recorder, with a temporary folder for the trees.
#pragma once

#include "discovery/RomDiscovery.h"
#include "support/RecordingLayer.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace snipwell::test {

struct DiscoveryHarness {
  RecordingLayer Layer;
  WindowCore Window{Layer};
  RomDiscovery Discovery{Window};
  TempDir Dir;

  MainWindowState &State() { return Window.State; }
  MainOptions &Options() { return Window.State.Options; }
  const std::vector<std::string> &Log() const { return Window.State.Memo1.Lines; }

  void Touch(const std::string &name) { Dir.Write(name, {}); }
  void Touch(std::initializer_list<const char *> names) {
    for (const char *name : names)
      Touch(name);
  }

  std::vector<std::string> List() const {
    std::vector<std::string> lines;
    for (const RomListItem &item : Window.State.RomsList)
      lines.push_back(item.Text());
    return lines;
  }

  // Presses Stop at pump pressAt and lets the scan timer tick at pump tickAt (if it is on).
  void StopAt(int pressAt, int tickAt) {
    Layer.OnPump = [this, pressAt, tickAt](int pump) {
      if (pump == pressAt)
        Window.StopButtonClick();
      if (pump == tickAt && Layer.ScanTimerEnabled)
        Discovery.ScanTimerTimer();
    };
  }

  // Scans folder as the "Scan Folders" button does when the user picks it.
  void ScanPicked(const std::string &folder) {
    Layer.PickerAnswer = folder;
    Discovery.ScanButtonClick();
  }

  // The archive listing, standing in for the real one: one line per archive found.
  void FakeArchiveListing() {
    Discovery.ZipSearch.OnFileFind = [this](const std::string &fullpath, const TSearchRec &info) {
      Window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, fullpath + info.Name, "inside.nds"));
    };
  }
};

} // namespace snipwell::test
