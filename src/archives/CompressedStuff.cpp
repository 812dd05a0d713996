// The archive step: ZIP entries into memory (large ones into a file), RAR and 7z entries onto
// disk, the archive kept open between entries, and the step's progress handlers.
#include "archives/CompressedStuff.h"

#include "archives/EntrySafety.h"
#include "io/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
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

ArchiveResult Refused(const std::string &line) {
  return {ArchiveStatus::Refused, line, {}};
}

// A failed extraction: message for the message box, and the log line with the reason.
ArchiveResult Failed(const std::string &message, const std::string &reason, const std::string &entryName) {
  return {ArchiveStatus::Failed,
          "ERROR: Archive extraction failed (" + ShownName(reason) + "): " + ShownName(entryName), message};
}

ArchiveResult Aborted() {
  return {ArchiveStatus::Aborted, {}, {}};
}

constexpr const char *OutOfMemory = "Out of memory.";

} // namespace

ArchiveExtraction::ArchiveExtraction(WindowCore &window, const std::string &rarLibrary)
    : RAR1(rarLibrary), Window(window) {
  KAZip1.OnDecompressFile = [this](int64_t current, int64_t total) { return KAZip1DecompressFile(current, total); };
  sevenZip_.OnProgress = [this](int64_t done, int64_t total) { return SevenZipProgress(done, total); };
  RAR1.OnExtracting = [this](TRAR &sender, const RARHeaderData &header) { RAR1Extracting(sender, header); };
  RAR1.OnProcessData = [this](TRAR &sender, const uint8_t *address, int size, int64_t position) {
    return RAR1ProcessData(sender, address, size, position);
  };
  RAR1.OnExtract = [this](TRAR &sender, const RARHeaderData &header, bool success) {
    RAR1Extract(sender, header, success);
  };
  RAR1.OnError = [this](TRAR &sender, int code) { RAR1Error(sender, code); };
}

ArchiveExtraction::~ArchiveExtraction() {
  EndRun();
  if (!dryRunFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dryRunFolder_, ignored);
  }
}

void ArchiveExtraction::EndRun() {
  KAZip1.CloseArchive();
  sevenZip_.Close();
  RAR1.Close();
  if (loaded7z_) {
    Unload7zLibrary();
    loaded7z_ = false;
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
  // One archive is kept open at a time: the one of this entry's kind stays.
  if (kind != ArchiveKind::Zip)
    KAZip1.CloseArchive();
  if (kind != ArchiveKind::SevenZip)
    sevenZip_.Close();
  if (kind != ArchiveKind::Rar)
    RAR1.Close();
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

ArchiveResult ArchiveExtraction::ZipEntry(TrimJob &job) {
  job.InMemory = false;
  const std::string name = ShownName(FileNamePart(job.EntryName));
  EntryDestination to;
  to.Memory = job.Buffer.get();
  to.MemoryLimit = ZipMemoryLimit;
  to.Folder = [this, &job] { return ExtractionFolder(job); };
  ZipReader::Result result;
  try {
    result = KAZip1.Extract(job.ArchivePath, job.EntryName, to);
  } catch (const std::bad_alloc &) {
    // Only what arrived was ever asked for, so this is a real shortage: the entry is given up
    // and the memory it took is free again for the next one.
    KAZip1.CloseArchive();
    return Failed(OutOfMemory, "out of memory", job.EntryName);
  }
  switch (result.Status) {
  case ZipReader::Outcome::Ok:
    break;
  case ZipReader::Outcome::NotFound:
    return Refused("ERROR: File not found in archive: " + name);
  case ZipReader::Outcome::Refused:
    return Refused("ERROR: Archive entry refused (" + result.Reason + "): " + name);
  case ZipReader::Outcome::Aborted:
    return Aborted();
  case ZipReader::Outcome::NotWritten:
    // A large entry's file could not be written (a full disk, a folder without write access):
    // this entry fails, the next may still fit.
    return Failed(result.Reason, result.Reason, job.EntryName);
  case ZipReader::Outcome::Damaged:
    // Damaged data ends the run like any unreadable file.
    throw FileError("Cannot read \"" + ShownName(job.EntryName) + "\" from \"" + ShownName(job.ArchivePath) + "\". " +
                    result.Reason);
  }
  if (!result.TemporaryPath.empty()) {
    job.SourcePath = result.TemporaryPath;
    job.SourceIsTemporary = true;
    return {};
  }
  job.InMemory = true;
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
  constexpr const char *Message = "Rar Extraction Error.";
  const std::string &name = job.EntryName;
  if (!IsSafeEntryName(name) || BareName(name).empty())
    return Failed(Message, "unsafe name", name);
  const std::string folder = ExtractionFolder(job);

  // The library keeps a file that is already in its way and still reports success, and it
  // may leave part of a file behind when it fails. It therefore writes into a folder of our
  // own, and only a complete entry of the expected size is taken. The archive stays open
  // between entries (see TRAR::Extract), so a run in stored order reads it once.
  ScratchFolder scratch(folder);
  if (!scratch.Created())
    return Failed(Message, std::string("cannot create a folder: ") + std::strerror(errno), name);
  RAR1.ArchiveName = job.ArchivePath;
  RAR1.FilesToExtract.clear();
  RAR1.FilesToExtract.insert(name);
  RAR1.TargetDir = scratch.Folder();
  rarWritten_ = false;
  rarWrittenName_.clear();
  rarError_ = 0;
  const bool extracted = RAR1.Extract();
  if (Window.State.HaltRequested)
    return Aborted();
  if (!extracted || !rarWritten_) {
    const std::string reason = !RAR1.LastProblem.empty() ? RAR1.LastProblem
                               : rarError_ != 0          ? TRAR::ErrorText(rarError_)
                                                         : "not in the archive";
    return Failed(Message, reason, name);
  }
  const std::string written = scratch.Folder() + rarWrittenName_;
  struct stat st {};
  if (::lstat(written.c_str(), &st) != 0 || static_cast<uint32_t>(st.st_size) != rarWrittenSize_)
    return Failed(Message, "the extracted file is not the entry's size", name);
  if (!TakeExtracted(job, written, folder))
    return Failed(Message, "cannot move the extracted file into place", name);
  return {};
}

ArchiveResult ArchiveExtraction::SevenZipEntry(TrimJob &job) {
  constexpr const char *Message = "7Zip Extraction Error.";
  // Loaded for the run: the archive stays open between entries.
  if (Load7zLibrary())
    loaded7z_ = true;
  const std::string folder = ExtractionFolder(job);
  // The entry becomes a temporary file of its own in folder, whatever its folder part.
  const SevenZipResult result = sevenZip_.Extract(job.ArchivePath, job.EntryName, folder);
  if (result.Outcome == SevenZipAborted)
    return Aborted();
  if (result.Outcome != SevenZipOk)
    return Failed(Message, result.Reason, job.EntryName);
  job.SourcePath = result.TemporaryPath;
  job.SourceIsTemporary = true;
  return {};
}

bool ArchiveExtraction::KAZip1DecompressFile(int64_t current, int64_t total) {
  Window.SetGaugeTo(&MainWindowState::SingleProgress, Gauge{total, current});
  Window.Pump();
  return !Window.State.HaltRequested;
}

bool ArchiveExtraction::SevenZipProgress(int64_t done, int64_t total) {
  Window.SetGaugeTo(&MainWindowState::SingleProgress, Gauge{total, done});
  Window.Pump();
  return !Window.State.HaltRequested;
}

void ArchiveExtraction::RAR1Extracting(TRAR &, const RARHeaderData &header) {
  Window.SetGaugeMaximum(&MainWindowState::SingleProgress, header.UnpSize);
}

int ArchiveExtraction::RAR1ProcessData(TRAR &, const uint8_t *, int, int64_t position) {
  Window.SetGauge(&MainWindowState::SingleProgress, position);
  Window.Pump();
  return Window.State.HaltRequested ? TRAR::CancelOperation : 1;
}

void ArchiveExtraction::RAR1Extract(TRAR &, const RARHeaderData &header, bool success) {
  if (success)
    Window.SetGauge(&MainWindowState::SingleProgress, Window.State.SingleProgress.Maximum);
  if (success && !rarWritten_) {
    rarWritten_ = true;
    rarWrittenName_.assign(header.FileName, strnlen(header.FileName, sizeof header.FileName));
    rarWrittenSize_ = header.UnpSize;
  }
}

void ArchiveExtraction::RAR1Error(TRAR &, int code) {
  if (rarError_ == 0)
    rarError_ = code;
}

} // namespace snipwell
