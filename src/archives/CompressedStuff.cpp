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

ArchiveExtraction::ArchiveExtraction(WindowCore &window, const std::string &rarLibrary)
    : RAR1(rarLibrary), Window(window) {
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

ArchiveResult ArchiveExtraction::SetCompressedStuff(TrimJob &job, ArchiveKind kind) {
  switch (kind) {
  case ArchiveKind::Zip:
    return ZipEntry(job);
  case ArchiveKind::Rar:
    return RarEntry(job);
  case ArchiveKind::SevenZip:
    return SevenZipEntry(job);
  case ArchiveKind::None:
    break;
  }
  return {};
}

namespace {

ArchiveResult Refused(const std::string &line) {
  return {ArchiveStatus::Refused, line, {}};
}

ArchiveResult Failed(const std::string &message, const std::string &entryName) {
  return {ArchiveStatus::Failed, "ERROR: Archive extraction failed: " + ShownName(entryName), message};
}

} // namespace

ArchiveResult ArchiveExtraction::ZipEntry(TrimJob &job) {
  job.InMemory = true;
  const std::string name = ShownName(FileNamePart(job.EntryName));
  KAZip1.Open(job.ArchivePath);
  const size_t index = KAZip1.Find(job.EntryName);
  if (index == ZipReader::NotFound) {
    KAZip1.Close();
    return Refused("ERROR: File not found in archive: " + name);
  }
  const ZipReader::Result result = KAZip1.Extract(index, *job.Buffer);
  KAZip1.Close();
  switch (result.Status) {
  case ZipReader::Outcome::Ok:
    break;
  case ZipReader::Outcome::Refused:
    return Refused("ERROR: Archive entry refused (" + result.Reason + "): " + name);
  case ZipReader::Outcome::Damaged:
    // Damaged data ends the run like any unreadable file.
    throw FileError("Cannot read \"" + job.EntryName + "\" from \"" + job.ArchivePath + "\". " + result.Reason);
  }
  Window.SetGaugeMaximum(&MainWindowState::SingleProgress, job.Buffer->Size());
  job.SourcePath = job.OutputFolder + job.EntryName;
  return {};
}

bool ArchiveExtraction::TakeExtracted(TrimJob &job, const std::string &written, const std::string &folder) {
  struct stat st {};
  if (::lstat(written.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // A name of our own beside the output: claimed by creating it, then the extracted file is
  // moved over that placeholder.
  std::string temporary;
  try {
    auto placeholder = FileStream::CreateTemporary(folder);
    temporary = placeholder->Path();
  } catch (const FileError &) {
    return false;
  }
  if (!RenameReplacing(written, temporary).Ok) {
    RemoveFile(temporary);
    return false;
  }
  job.SourcePath = temporary;
  job.SourceIsTemporary = true;
  return true;
}

ArchiveResult ArchiveExtraction::RarEntry(TrimJob &job) {
  const std::string &name = job.EntryName;
  if (!IsSafeEntryName(name) || BareName(name).empty())
    return Failed("Rar Extraction Error.", name);
  const std::string folder = ExtractionFolder(job);

  // The library keeps a file that is already in its way and still reports success, and it
  // may leave part of a file behind when it fails. It therefore writes into a folder of our
  // own, and only a complete entry of the expected size is taken.
  ScratchFolder scratch(folder);
  if (!scratch.Created())
    return Failed("Rar Extraction Error.", name);
  RAR1.ArchiveName = job.ArchivePath;
  RAR1.FilesToExtract.clear();
  RAR1.FilesToExtract.insert(name);
  RAR1.TargetDir = scratch.Folder();
  rarWritten_ = false;
  rarWrittenName_.clear();
  if (!RAR1.Extract() || !rarWritten_)
    return Failed("Rar Extraction Error.", name);
  const std::string written = scratch.Folder() + rarWrittenName_;
  struct stat st {};
  if (::lstat(written.c_str(), &st) != 0 || static_cast<uint32_t>(st.st_size) != rarWrittenSize_ ||
      !TakeExtracted(job, written, folder))
    return Failed("Rar Extraction Error.", name);
  return {};
}

ArchiveResult ArchiveExtraction::SevenZipEntry(TrimJob &job) {
  const std::string folder = ExtractionFolder(job);
  ScratchFolder scratch(folder);
  if (!scratch.Created())
    return Failed("7Zip Extraction Error.", job.EntryName);
  // The "e" command extracts without folder parts: the file lands under its bare name.
  Load7zLibrary();
  const int outcome = Extract7z(nullptr, job.ArchivePath, job.EntryName, scratch.Folder());
  Unload7zLibrary();
  if (outcome != SevenZipOk || !TakeExtracted(job, scratch.Folder() + BareName(job.EntryName), folder))
    return Failed("7Zip Extraction Error.", job.EntryName);
  return {};
}

void ArchiveExtraction::KAZip1DecompressFile(int64_t current, int64_t total) {
  Window.SetGaugeTo(&MainWindowState::SingleProgress, Gauge{total, current});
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
