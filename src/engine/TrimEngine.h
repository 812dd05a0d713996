// The processing run: per entry the trim analysis, output placement, write-out, SRAM patching
// and renaming, with the run's totals, labels and gauges.
#pragma once

#include "engine/TrimJob.h"
#include "shell/DUZodu.h"

namespace snipwell {

// The archive step: brings an archive entry within reach of the analysis (ZIP entries into
// Buffer, RAR and 7z entries onto disk), or sets Skip after reporting why it could not.
class ArchiveStep {
public:
  virtual ~ArchiveStep() = default;
  virtual void SetCompressedStuff(TrimJob &job, ArchiveKind kind) = 0;
};

enum class RunOutcome {
  Finished, // "Processing Finished." was logged
  Halted,   // Stop was honoured
  Failed,   // a file error ended the run; its text was shown as a message
};

class TrimEngine {
public:
  // Images are copied and written in blocks of this size, pumping between blocks.
  static constexpr size_t BlockSize = 32768;

  explicit TrimEngine(DUZodu &window, ArchiveStep *archives = nullptr) : Window(window), Archives(archives) {}

  DUZodu &Window;
  ArchiveStep *Archives; // null until archives are supported: archive entries then read as missing
  TrimJob Job;
  RunTotals Totals;

  // The "Trim!" button: runs over RomsList. A file error ends the run with a message box and
  // the window back in its idle state.
  RunOutcome TrimButtonClick();

  void Loadrom();
  void SetOutputFile();
  void UpdateErrors();
  void GetRenameFilename();
  void DoRenameFile();

  // The output-folder button beside Edit1, and the click on "Use a different output folder".
  void FlatButton4Click();
  void ModeFolderClick();

private:
  RunOutcome Run();
  void FillJob(const std::string &line);
  void WriteOut();
  bool CopyFromBuffer(FileStream &output);
  bool CopyFromSource(FileStream &output);
  // Reads the kept bytes into Buffer and closes the source (an output that replaces the source).
  void FillBufferFromSource();
  void MemcopyFailed();
  // In a dry run: what the SRAM patcher would log for the entry, from a copy in memory.
  void DryRunPatch();
  void LoadGba(int32_t length);
  void LoadDs(int32_t length);
  bool DeclaresDataBeyond(const uint8_t *header, bool dsi, int64_t usedSize, int64_t length);
  // True when every byte of [from, to) of the image is 0x00 or 0xFF.
  bool TailIsFiller(int64_t from, int64_t to);
  void SavingsAndBufferFill();
  // Reads count bytes at offset from the image (Buffer for in-memory entries, else Source).
  size_t ReadImage(int64_t offset, void *destination, size_t count);
  void CloseSource();
  void Refuse(const std::string &line);    // an "ERROR: " line: ErrorCount + 1, Skip
  void SkipEntry(const std::string &line); // a "SKIP: " line: SkipCount + 1, Skip
  void ShowSavings();
  const MainOptions &Options() const { return Window.State.Options; }
};

} // namespace snipwell
