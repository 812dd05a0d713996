// A processing run over a recorder window, on files in a temporary folder.
#pragma once

#include "engine/TrimEngine.h"
#include "support/RecordingLayer.h"
#include "support/RomImages.h"

#include <algorithm>

namespace snipwell::test {

struct EngineHarness {
  RecordingLayer Layer;
  WindowCore Window{Layer};
  TrimEngine Engine{Window};
  TempDir Dir;

  MainOptions &Options() { return Window.State.Options; }

  std::string Add(const std::string &name, const Bytes &content) {
    const std::string path = Dir.Write(name, content);
    Window.AppendEntry(RomListItem::File(path));
    return path;
  }

  RunOutcome Run() {
    Window.EnableStuff();
    return Engine.TrimButtonClick();
  }

  const std::vector<std::string> &Log() const { return Window.State.Memo1.Lines; }

  // The lines an entry logged: those between the run's opening lines and its closing lines.
  std::vector<std::string> EntryLines() const {
    const auto &lines = Log();
    auto end = std::find(lines.begin(), lines.end(), "Processing Finished.");
    if (end == lines.end())
      end = std::find(lines.begin(), lines.end(), "Operations Halted");
    return std::vector<std::string>(lines.begin() + std::min<size_t>(3, lines.size()), end);
  }
};

} // namespace snipwell::test
