// The processing run: per entry the trim analysis, output placement, write-out, SRAM patching
// and renaming, with the run's totals, labels and gauges.
#pragma once

#include "engine/ArchiveStep.h"
#include "engine/OutputTransaction.h"
#include "engine/ReferenceCatalog.h"
#include "engine/RestoreAnalysis.h"
#include "engine/TrimAnalysis.h"
#include "engine/TrimJob.h"
#include "shell/WindowCore.h"

#include <map>
#include <memory>
#include <string>

namespace snipwell {

enum class RunOutcome {
  Finished, // "Processing Finished." was logged
  Halted,   // Stop was honoured
  Failed,   // a file error ended the run; its text was shown as a message
};

// What a run does to each entry.
enum class RunTask {
  Trim,    // cut to the used size (the window's "Trim!")
  Restore, // pad a trimmed image back to its full size; always written as a new file
};

class TrimEngine {
public:
  // Images are copied and written in blocks of this size, pumping between blocks.
  static constexpr size_t BlockSize = 32768;

  explicit TrimEngine(WindowCore &window, ArchiveStep *archives = nullptr) : Window(window), Archives(archives) {}

  WindowCore &Window;
  ArchiveStep *Archives; // null: archive entries read as missing
  TrimJob Job;
  RunTotals Totals;
  RunTask Task = RunTask::Trim;
  RestoreFill Fill = RestoreFill::Ff; // Restore: the byte padded with
  // A catalogue of known-good dumps (a DAT file), or null. Trimming: an image it knows is cut
  // only where the cut can be undone. Restoring: an image is padded only into one of its entries.
  const ReferenceCatalog *Reference = nullptr;

  // The "Trim!" button: runs over RomsList. A file error ends the run with a message box and
  // the window back in its idle state; no output is left half made.
  RunOutcome TrimButtonClick();

  // The analysis of the current entry: makes its image readable (through the archive step for
  // archive entries), decides, logs and counts.
  void Loadrom();
  // Decides where and how the output is made, or refuses the entry; moves a file aside to its
  // backup name where the mode asks for it.
  void SetOutputFile();
  // Writes the output under a temporary name, patches it, and renames it into place.
  void WriteOut();
  void UpdateErrors();
  void GetRenameFilename();
  void DoRenameFile();

  // The output-folder button beside Edit1, and the click on "Use a different output folder".
  void FlatButton4Click();
  void ModeFolderClick();

private:
  RunOutcome Run();
  void FillJob(const RomListItem &item);
  void ApplyVerdict(const TrimVerdict &verdict);
  void ApplyArchiveResult(const ArchiveResult &result);
  void SavingsAndBufferFill();
  // The entry has ended: its source is closed, and a temporary copy the archive step made for
  // it (one that did not become the output) is removed.
  void EndEntry();
  void Refuse(const std::string &line); // an "Error:"/"ERROR:" line: ErrorCount + 1, Skip
  void Inform(const std::string &line); // an "INFO: " line saying why a refusal happened
  void MemcopyFailed();
  // In a dry run: what the SRAM patcher would log for the entry, from a copy in memory.
  void DryRunPatch();
  void ShowSavings();
  // Fills the output from the source file or the in-memory entry; false when the source
  // ended early.
  bool CopyImage(FileStream &output);
  // Appends the restore's padding behind the kept bytes.
  void AppendPadding(FileStream &output);
  const MainOptions &Options() const { return Window.State.Options; }

  // How the output's bytes get there.
  enum class OutputFill {
    InPlace, // the source file itself is shortened
    Adopted, // the archive step's temporary file is shortened and renamed
    Copy,    // the kept bytes are copied into a new file
  };
  std::unique_ptr<OutputTransaction> output_;
  OutputFill fill_ = OutputFill::Copy;
  bool patch_ = false; // the SRAM patcher runs on this entry's output
  // The files this run made (or, in a dry run, would make): never replaced by a later entry.
  // (The entry's name for each, to tell which one it was.)
  std::map<std::string, std::string> madeThisRun_;
};

} // namespace snipwell
