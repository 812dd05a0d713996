// The processing run over RomsList, and the analysis step of each entry.
#include "engine/TrimEngine.h"

#include "io/FileSystem.h"

#include <chrono>
#include <new>

namespace snipwell {

namespace {

// The bytes-per-MB of the savings label.
constexpr int64_t Mebibyte = 1048576;

// Uses the steady clock, so the run time logged at the end is not thrown off when the wall clock
// changes. Only the difference of two readings means anything.
uint64_t TickMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// Every std::exception that leaves Run ends here, and the run counts as Failed. Halts and normal
// ends return from Run itself.
RunOutcome TrimEngine::TrimButtonClick() {
  try {
    return Run();
  } catch (const std::exception &error) {
    // The file layer (or a failed allocation) ended the run: the entry's output was rolled back
    // with its transaction, counters keep their values, no closing lines. The window goes back
    // to idle so the user can go on.
    const std::string text =
        dynamic_cast<const std::bad_alloc *>(&error) != nullptr ? "Out of memory." : std::string(error.what());
    // Does the same cleanup as the halt path in Run: the entry's source is closed and a temporary
    // extraction is removed. Archives->EndRun is called once more, so the next run starts from a
    // closed archive state.
    output_.reset();
    EndEntry();
    Job.Buffer.reset();
    if (Archives != nullptr)
      Archives->EndRun();
    Window.ShowMessage(text);
    Window.EnableStuff();
    return RunOutcome::Failed;
  }
}

// Each entry passes through these steps in order: FillJob, Loadrom (open and analyse),
// GetRenameFilename, a pump, SetOutputFile, then a write or a dry-run patch, EndEntry, and an
// optional rename. Job.Skip set by any step stops the steps that follow, except the rename.
RunOutcome TrimEngine::Run() {
  auto &state = Window.State;
  Window.DisableStuff();
  Totals.TotalSaved = 0;
  state.HaltRequested = false;

  const auto count = static_cast<int64_t>(state.RomsList.size());
  // The gauge counts entries, not bytes. Its maximum is fixed here, even if the list shrinks
  // later.
  Window.SetGaugeTo(&MainWindowState::ProgressBar1, Gauge{count, 0});

  Totals.WifiGameCount = Totals.ErrorCount = Totals.SkipCount = 0;
  madeThisRun_.clear();
  Window.SetLabel(&LabelTexts::LabelSavings, Task == RunTask::Restore ? "Total Added:" : "Total Savings:");
  Window.SetLabel(&LabelTexts::Label4, "Wifi games:");
  Window.SetLabel(&LabelTexts::Label3, "Errors:");
  Window.SetLabel(&LabelTexts::Label5, "Files skipped:");

  Window.ClearLog();
  Window.AddLog("Log");
  Window.AddLog("");
  Window.AddLog("");
  if (Options().DryRun)
    Window.AddLog("INFO: Dry run: nothing is written, renamed or patched.");

  const uint64_t started = TickMilliseconds();

  // Shows i + 1 over the list's current size, so the label can show fewer entries than count once
  // entries are removed during a pump.
  auto progress = [&](int64_t i) {
    Window.SetLabel(&LabelTexts::LabelComplete,
                    "Files Processed: " + std::to_string(i + 1) + "/" + std::to_string(state.RomsList.size()));
    Window.SetGauge(&MainWindowState::ProgressBar1, i + 1);
  };
  // Clears the request so that the next run does not stop at once.
  auto halt = [&] {
    state.HaltRequested = false;
    EndEntry();
    Job.Buffer.reset();
    if (Archives != nullptr)
      Archives->EndRun();
    Window.HaltStuff();
    Window.EnableStuff();
    return RunOutcome::Halted;
  };

  for (int64_t i = 0; i < count; ++i) {
    Job.Reset();
    // The list may shrink during a pump; an entry that is gone is passed over.
    const bool present = i < static_cast<int64_t>(state.RomsList.size());
    // Unselected or vanished entries still move the progress and pump. A halt requested while only
    // such entries pass is noticed at the next entry that is processed, or not at all if none
    // follows.
    if (Options().ProcessSelect && (!present || !state.RomsList[i].Selected)) {
      progress(i);
      Window.Pump();
      continue;
    }
    if (state.HaltRequested)
      return halt();
    if (!present) {
      progress(i);
      continue;
    }
    // Without ProcessSelect, each entry is marked selected as it is reached.
    if (!Options().ProcessSelect)
      Window.SetSelected(static_cast<size_t>(i), true);
    // Each entry gets a fresh in-memory buffer. Loadrom reads from it instead of a file when the
    // archive step leaves Job.InMemory set.
    Job.Buffer = std::make_unique<MemoryStream>();
    FillJob(state.RomsList[i]);

    Job.Skip = false;
    Loadrom();
    // Runs even for a skipped entry, so DoRenameFile below always has an OutputPath to look at.
    GetRenameFilename();
    if (!Job.Skip) {
      // The last chance to halt before SetOutputFile creates anything on disk.
      Window.Pump();
      if (state.HaltRequested)
        return halt();
      SetOutputFile();
      if (!Job.Skip)
        Options().DryRun ? DryRunPatch() : WriteOut();
    }
    // The source is closed and any temporary extraction is deleted before the rename, which works
    // on the output path only.
    EndEntry();
    Job.Buffer.reset();
    progress(i);
    // Runs for skipped and refused entries too. DoRenameFile itself checks whether the output
    // exists.
    if (Options().RemoveNames)
      DoRenameFile();
    Window.Pump();
  }
  if (Archives != nullptr)
    Archives->EndRun();

  const auto elapsed = static_cast<uint32_t>(TickMilliseconds() - started);
  Window.AddLog("Processing Finished.");
  Window.AddLog("");
  Window.AddLog((Task == RunTask::Restore ? "Restoring took " : "Trimming took ") + FormatFixed2(elapsed, 1000) +
                " seconds.");
  // Both bars are forced full, even when the last entries were skipped and never moved them.
  Window.SetGauge(&MainWindowState::ProgressBar1, state.ProgressBar1.Maximum);
  Window.SetGauge(&MainWindowState::SingleProgress, state.SingleProgress.Maximum);
  Window.EnableStuff();
  return RunOutcome::Finished;
}

// For an archive entry, SourcePath is the item's text and ArchivePath is the archive. The output
// folder is the archive's folder unless folder mode is set. The rule set depends only on the
// extension, in any case: "Game.GBA" gets the GBA rules, everything else the DS rules.
void TrimEngine::FillJob(const RomListItem &item) {
  if (!item.IsArchiveEntry()) {
    Job.SourcePath = item.Path;
    Job.EntryName = FileNamePart(item.Path);
    Job.OutputFolder = Options().ModeFolder() ? Options().Edit1 : FolderPart(item.Path);
  } else {
    Job.SourcePath = item.Text();
    Job.ArchivePath = item.Path;
    Job.EntryName = item.EntryName;
    Job.Kind = item.Kind;
    Job.IsArchiveEntry = true;
    Job.OutputFolder = Options().ModeFolder() ? Options().Edit1 : FolderPart(item.Path);
  }
  Job.IsGba = ToLowerAscii(FileExtension(Job.EntryName)) == ".gba";
}

// Clearing the flag makes a second call harmless. The halt and failure paths may call this after
// the loop already has.
void TrimEngine::EndEntry() {
  Job.Source.reset();
  if (Job.SourceIsTemporary) {
    RemoveFile(Job.SourcePath);
    Job.SourceIsTemporary = false;
  }
}

void TrimEngine::UpdateErrors() {
  Window.SetLabel(&LabelTexts::Label3, "Errors: " + std::to_string(Totals.ErrorCount));
}

// An engine-level refusal: it is logged and counted here at once, not carried in a TrimVerdict.
void TrimEngine::Refuse(const std::string &line) {
  Window.AddLog(line);
  ++Totals.ErrorCount;
  UpdateErrors();
  Job.Source.reset();
  Job.Skip = true;
}

void TrimEngine::Inform(const std::string &line) {
  Window.AddLog(line);
}

void TrimEngine::Loadrom() {
  Job.InMemory = false;
  const std::string missing = Job.IsArchiveEntry ? Job.ArchivePath : Job.SourcePath;
  // An archive entry is looked up through its archive file. With no archive handler, it is refused
  // like a missing file.
  if (!FileExists(missing) || (Job.IsArchiveEntry && Archives == nullptr)) {
    Refuse("ERROR: File doesn't exist: " + ShownName(FileNamePart(missing)));
    return;
  }
  if (Job.IsArchiveEntry) {
    try {
      ApplyArchiveResult(Archives->SetCompressedStuff(Job, Job.Kind));
    } catch (const FileError &error) {
      // Damaged data inside an archive ends the run like any unreadable file, and it is an
      // error of this entry too: logged and counted, so the run never reads like a success.
      Refuse("ERROR: Archive cannot be read (" + std::string(error.what()) +
             "): " + ShownName(FileNamePart(Job.EntryName)));
      // The error is counted first and then rethrown, so TrimButtonClick ends the whole run.
      throw;
    }
    if (Job.Skip)
      return;
  }

  Stream *image = nullptr;
  if (!Job.InMemory) {
    Job.Source = FileStream::Open(Job.SourcePath, FileMode::Read);
    Job.SourceLength = Job.Source->Size();
    // The entry gauge measures bytes for a file and a 0 to 100 scale for an in-memory entry.
    Window.SetGaugeMaximum(&MainWindowState::SingleProgress, Job.SourceLength);
    image = Job.Source.get();
  } else {
    Job.SourceLength = Job.Buffer->Size();
    Window.SetGaugeMaximum(&MainWindowState::SingleProgress, 100);
    image = Job.Buffer.get();
  }

  const std::string name = ShownName(FileNamePart(Job.EntryName));
  const std::function<void()> pump = [this] { Window.Pump(); };
  TrimVerdict verdict;
  if (Task == RunTask::Restore) {
    RestoreOptions options;
    options.IsGba = Job.IsGba;
    options.Fill = Fill;
    options.Reference = Reference;
    verdict = AnalyseRestore(*image, Job.SourceLength, name, options, pump);
  } else {
    AnalysisOptions options;
    options.IsGba = Job.IsGba;
    options.OnlyPatch = Options().OnlyPatch;
    options.VerifyFiller = Options().VerifyFiller;
    options.Reference = Reference;
    verdict = AnalyseImage(*image, Job.SourceLength, name, options, pump);
  }
  ApplyVerdict(verdict);
  if (!Job.Skip)
    SavingsAndBufferFill();
}

// Failed adds a message box to the counted refusal. Aborted skips silently, with no log line and
// no count.
void TrimEngine::ApplyArchiveResult(const ArchiveResult &result) {
  switch (result.Status) {
  case ArchiveStatus::Ready:
    return;
  case ArchiveStatus::Failed:
    Window.ShowMessage(result.Message);
    Refuse(result.LogLine);
    return;
  case ArchiveStatus::Refused:
    Refuse(result.LogLine);
    return;
  case ArchiveStatus::Aborted:
    Job.Skip = true;
    return;
  }
}

// Lines are logged in the order the analysis made them, and each bumps its counter as it goes.
// HasWifiBlock is copied even for a skip. The lengths are copied only when something will be
// written.
void TrimEngine::ApplyVerdict(const TrimVerdict &verdict) {
  for (const VerdictLine &line : verdict.Lines) {
    Window.AddLog(line.Text);
    switch (line.Effect) {
    case LineEffect::None:
      break;
    case LineEffect::Error:
      ++Totals.ErrorCount;
      UpdateErrors();
      break;
    case LineEffect::Skip:
      ++Totals.SkipCount;
      Window.SetLabel(&LabelTexts::Label5, "Files skipped: " + std::to_string(Totals.SkipCount));
      break;
    case LineEffect::WifiGame:
      ++Totals.WifiGameCount;
      Window.SetLabel(&LabelTexts::Label4, "Wifi games: " + std::to_string(Totals.WifiGameCount));
      break;
    case LineEffect::Bricker:
      Window.ShowMessage("POSSIBLE BRICKER DETECTED, CHECK LOG AND DO A THROUGH SCAN");
      break;
    }
  }
  Job.HasWifiBlock = verdict.HasWifiBlock;
  if (verdict.Skip) {
    Job.Source.reset();
    Job.Skip = true;
    return;
  }
  Job.TrimmedLength = verdict.TrimmedLength;
  Job.PadLength = verdict.PadLength;
  Job.PadByte = verdict.PadByte;
}

void TrimEngine::ShowSavings() {
  if (Task == RunTask::Restore)
    Window.SetLabel(&LabelTexts::LabelSavings, "Total Added: " + FormatFixed2(-Totals.TotalSaved, Mebibyte) + " MB");
  else
    Window.SetLabel(&LabelTexts::LabelSavings, "Total Savings: " + FormatFixed2(Totals.TotalSaved, Mebibyte) + " MB");
}

// For example, a trim of 8388608 bytes to 5000000 saves 3388608. A restore of 5000000 bytes with
// PadLength 3388608 saves -3388608, which ShowSavings negates into "Total Added".
void TrimEngine::SavingsAndBufferFill() {
  // A restore saves a negative amount: what it adds.
  Job.EntrySaving = Job.SourceLength - Job.TrimmedLength - Job.PadLength;
  Totals.TotalSaved += Job.EntrySaving;
  ShowSavings();
  // Nothing is copied here: the write-out copies straight from the source (or the in-memory
  // entry) into the output, and overwrite mode shortens the file in place. The source stays
  // open until then, so the bytes written are the bytes analysed.
  Window.SetGauge(&MainWindowState::SingleProgress, Window.State.SingleProgress.Maximum);
}

// Counts and skips like Refuse, but leaves Job.Source open and uses its own "Error:" prefix.
void TrimEngine::MemcopyFailed() {
  Window.AddLog("Error: Memcopy failed: " + ShownName(Job.EntryName));
  ++Totals.ErrorCount;
  Window.SetLabel(&LabelTexts::Label3, "Errors: " + std::to_string(Totals.ErrorCount));
  Job.Skip = true;
}

} // namespace snipwell
