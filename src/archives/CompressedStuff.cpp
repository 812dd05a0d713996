// The archive step: ZIP entries into memory, RAR and 7z entries onto disk, and its progress
// handlers.
#include "archives/CompressedStuff.h"

#include "archives/EntrySafety.h"
#include "archives/SevenZip.h"
#include "io/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace snipwell {

namespace {

// A private folder for one RAR extraction, removed with whatever is left in it.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::string &parent) : path_(parent + ".snipwell-XXXXXX") {
    if (::mkdtemp(path_.data()) == nullptr)
      path_.clear();
  }
  ~ScratchFolder() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  bool Created() const { return !path_.empty(); }
  std::string Folder() const { return path_ + PathSeparator; }

private:
  std::string path_;
};

} // namespace

ArchiveExtraction::ArchiveExtraction(DUZodu &window, RunTotals &totals, const std::string &rarLibrary)
    : RAR1(rarLibrary), Window(window), Totals(totals) {
  KAZip1.OnDecompressFile = [this](int64_t current, int64_t total) { KAZip1DecompressFile(current, total); };
  RAR1.OnExtracting = [this](TRAR &sender, const RARHeaderData &header) { RAR1Extracting(sender, header); };
  RAR1.OnProcessData = [this](TRAR &sender, const uint8_t *address, int size, int64_t position) {
    return RAR1ProcessData(sender, address, size, position);
  };
  RAR1.OnExtract = [this](TRAR &sender, const RARHeaderData &header, bool success) {
    RAR1Extract(sender, header, success);
  };
}

ArchiveExtraction::~ArchiveExtraction() {
  if (!dryRunFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dryRunFolder_, ignored);
  }
}

std::string ArchiveExtraction::ExtractionFolder(const TrimJob &job) {
  if (!Window.State.Options.DryRun)
    return job.OutputFolder;
  std::error_code ignored;
  if (dryRunFolder_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "snipwell-dry-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw FileError("Cannot create a temporary folder for a dry run. " + std::string(std::strerror(errno)));
    dryRunFolder_ = pattern;
  } else {
    for (const auto &entry : std::filesystem::directory_iterator(dryRunFolder_, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }
  return dryRunFolder_ + PathSeparator;
}

void ArchiveExtraction::SetCompressedStuff(TrimJob &job, ArchiveKind kind) {
  switch (kind) {
  case ArchiveKind::Zip:
    ZipEntry(job);
    break;
  case ArchiveKind::Rar:
    RarEntry(job);
    break;
  case ArchiveKind::SevenZip:
    SevenZipEntry(job);
    break;
  }
}

void ArchiveExtraction::Refuse(TrimJob &job, const std::string &line) {
  Window.AddLog(line);
  ++Totals.ErrorCount;
  Window.SetLabel(&LabelTexts::Label3, "Errors: " + std::to_string(Totals.ErrorCount));
  job.Skip = true;
}

bool ArchiveExtraction::RefusedAsExisting(TrimJob &job, const std::string &path) {
  const MainOptions &options = Window.State.Options;
  if (!(options.ModeFolder && options.notoverwrite && FileExists(path)))
    return false;
  Refuse(job, "Error: file-exists in the new output folder. Skipping this rom");
  return true;
}

void ArchiveExtraction::ZipEntry(TrimJob &job) {
  job.InMemory = true;
  const std::string name = FileNamePart(job.EntryName);
  KAZip1.Open(job.ArchivePath);
  const size_t index = KAZip1.Find(job.EntryName);
  if (index == ZipReader::NotFound) {
    KAZip1.Close();
    Refuse(job, "ERROR: File not found in archive: " + name);
    return;
  }
  const ZipReader::Result result = KAZip1.Extract(index, *job.Buffer);
  KAZip1.Close();
  switch (result.Status) {
  case ZipReader::Outcome::Ok:
    break;
  case ZipReader::Outcome::Refused:
    Refuse(job, "ERROR: Archive entry refused (" + result.Reason + "): " + name);
    return;
  case ZipReader::Outcome::Damaged:
    // Damaged data ends the run like any unreadable file.
    throw FileError("Cannot read \"" + job.EntryName + "\" from \"" + job.ArchivePath + "\". " + result.Reason);
  }
  Window.SetGaugeMaximum(&MainWindowState::SingleProgress, job.Buffer->Size());
  job.SourcePath = job.OutputFolder + job.EntryName;
}

void ArchiveExtraction::RarEntry(TrimJob &job) {
  const std::string &name = job.EntryName;
  // The entry lands under its bare name, where the output step looks for it in every mode:
  // kept in a subfolder, it would be missed there (the run would end on a file that cannot be
  // opened in overwrite mode, and backup mode would refuse it).
  const std::string bare = BareName(name);
  auto fail = [&] {
    Window.ShowMessage("Rar Extraction Error.");
    job.Skip = true;
  };
  if (!IsSafeEntryName(name) || bare.empty() ||
      !ExtractionTargetProblem(job.OutputFolder.empty() ? "." : job.OutputFolder, bare).empty()) {
    fail();
    return;
  }
  if (RefusedAsExisting(job, job.OutputFolder + bare))
    return;
  const std::string folder = ExtractionFolder(job);
  const std::string target = folder + bare;

  // The library keeps a file that is already in its way and still reports success, and it
  // may leave part of a file behind when it fails. It therefore writes into a folder of our
  // own, and only a complete entry of the expected size is moved into place.
  ScratchFolder scratch(folder);
  if (!scratch.Created()) {
    fail();
    return;
  }
  RAR1.ArchiveName = job.ArchivePath;
  RAR1.FilesToExtract.clear();
  RAR1.FilesToExtract.insert(name);
  RAR1.TargetDir = scratch.Folder();
  rarWritten_ = false;
  rarWrittenName_.clear();
  if (!RAR1.Extract() || !rarWritten_) {
    fail();
    return;
  }
  const std::string written = scratch.Folder() + rarWrittenName_;
  struct stat st {};
  if (::lstat(written.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint32_t>(st.st_size) != rarWrittenSize_ ||
      !ExtractionTargetProblem(folder.empty() ? "." : folder, bare).empty() ||
      std::rename(written.c_str(), target.c_str()) != 0) {
    fail();
    return;
  }
  job.SourcePath = target;
}

void ArchiveExtraction::SevenZipEntry(TrimJob &job) {
  // The "e" command extracts without folder parts, so the file is looked for under its bare
  // name, which is also where the output step puts the trimmed image.
  if (RefusedAsExisting(job, job.OutputFolder + BareName(job.EntryName)))
    return;
  const std::string folder = ExtractionFolder(job);
  const std::string target = folder + BareName(job.EntryName);
  Load7zLibrary();
  const int outcome = Extract7z(nullptr, job.ArchivePath, job.EntryName, folder);
  Unload7zLibrary();
  if (outcome == SevenZipOk && FileExists(target)) {
    job.SourcePath = target;
    return;
  }
  Window.ShowMessage("7Zip Extraction Error.");
  job.Skip = true;
}

void ArchiveExtraction::KAZip1DecompressFile(int64_t current, int64_t total) {
  Window.State.SingleProgress = Gauge{total, current};
  Window.Changed(StateChange::Gauges);
  Window.Pump();
}

void ArchiveExtraction::RAR1Extracting(TRAR &, const RARHeaderData &header) {
  Window.SetGaugeMaximum(&MainWindowState::SingleProgress, header.UnpSize);
}

int ArchiveExtraction::RAR1ProcessData(TRAR &, const uint8_t *, int, int64_t position) {
  Window.SetGauge(&MainWindowState::SingleProgress, position);
  Window.Pump();
  return 1;
}

void ArchiveExtraction::RAR1Extract(TRAR &, const RARHeaderData &header, bool success) {
  Window.SetGauge(&MainWindowState::SingleProgress, Window.State.SingleProgress.Maximum);
  if (success && !rarWritten_) {
    rarWritten_ = true;
    rarWrittenName_.assign(header.FileName, strnlen(header.FileName, sizeof header.FileName));
    rarWrittenSize_ = header.UnpSize;
  }
}

} // namespace snipwell
