// The 7z layer over libarchive: entry search by handle, and typed extraction of single entries
// into temporary files with a text report.
#include "archives/SevenZip.h"

#include "archives/EntryInflater.h"
#include "archives/EntrySafety.h"
#include "archives/Utf8Locale.h"
#include "engine/TrimJob.h"
#include "io/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fnmatch.h>
#include <new>
#include <sys/stat.h>

namespace snipwell {

struct SevenZipArchive {
  std::string Path;
  ArchiveReader Reader;
  std::string Wildcard;
  // The open read the first header to check the signature: a first search starts from it
  // instead of reading the archive again. Pending is that entry (null: the archive is empty).
  bool Fresh = false;
  archive_entry *Pending = nullptr;
};

namespace {

// Capacity of a record's name, NUL excluded.
constexpr size_t RecordNameMax = sizeof(SevenZipEntryRecord::FileName) - 1;

SevenZipSearchProblems LastSearch;

bool WildcardMatches(const std::string &wildcard, const std::string &name) {
  // "*.*" means every entry, also those without a dot in their name.
  if (wildcard.empty() || wildcard == "*" || wildcard == "*.*")
    return true;
  return ::fnmatch(wildcard.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

uint32_t Clamp32(int64_t value) {
  return value < 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(value, 0xFFFFFFFF));
}

void FillRecord(SevenZipEntryRecord &record, archive_entry *entry, const std::string &name) {
  const LibArchiveApi &la = *LibArchive();
  std::memset(&record, 0, sizeof record);
  record.OriginalSize = Clamp32(la.entry_size(entry));
  std::memcpy(record.FileName, name.data(), std::min(name.size(), RecordNameMax));
  if (la.entry_mtime_is_set(entry)) {
    const time_t mtime = la.entry_mtime(entry);
    struct tm local {};
    if (::localtime_r(&mtime, &local) != nullptr && local.tm_year >= 80) {
      record.Date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
      record.Time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    }
  }
  std::strncpy(record.Mode, "7z", sizeof record.Mode - 1);
}

// Reads headers until one matches the wildcard. A failure ends the search like the end of the
// archive (the entries found so far stand) and is kept as the search's error; a warning on a
// header is about its name, which is repaired.
int FindMatching(SevenZipArchive &archive, SevenZipEntryRecord *record) {
  if (!archive.Reader || record == nullptr)
    return -1;
  const LibArchiveApi &la = *LibArchive();
  Utf8Scope utf8;
  archive_entry *entry = nullptr;
  while (true) {
    const bool pending = archive.Fresh;
    archive.Fresh = false;
    const int read = pending ? (archive.Pending != nullptr ? ARCHIVE_OK : ARCHIVE_EOF)
                             : la.read_next_header(archive.Reader.get(), &entry);
    if (pending)
      entry = archive.Pending;
    if (read == ARCHIVE_EOF)
      break;
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) {
      LastSearch.Error = ArchiveErrorText(archive.Reader.get(), "the archive is damaged");
      break;
    }
    bool repaired = false;
    const std::string name = EntryPathName(entry, repaired);
    if (la.entry_filetype(entry) == AE_IFDIR || !WildcardMatches(archive.Wildcard, name))
      continue;
    LastSearch.RepairedNames += repaired ? 1 : 0;
    FillRecord(*record, entry, name);
    return 0;
  }
  archive.Reader.reset();
  return -1;
}

SevenZipHandle OpenArchive(OwnerWindow, const char *path, uint32_t) {
  LastSearch = {};
  if (path == nullptr) {
    LastSearch.Error = "no archive named";
    return nullptr;
  }
  Utf8Scope utf8;
  std::string error;
  int openErrno = 0;
  ArchiveReader reader = OpenArchiveReader(path, ArchiveFormat::SevenZip, error, openErrno);
  if (!reader) {
    LastSearch.Error = openErrno != 0 ? error + ": " + std::strerror(openErrno) : error;
    return nullptr;
  }
  // The signature is checked on the first header; an archive that has none is no 7z archive.
  archive_entry *entry = nullptr;
  const int first = LibArchive()->read_next_header(reader.get(), &entry);
  if (first != ARCHIVE_OK && first != ARCHIVE_WARN && first != ARCHIVE_EOF) {
    LastSearch.Error = ArchiveErrorText(reader.get(), "not a 7z archive");
    return nullptr;
  }
  try {
    return new SevenZipArchive{path, std::move(reader), {}, true, first == ARCHIVE_EOF ? nullptr : entry};
  } catch (const std::bad_alloc &) {
    LastSearch.Error = "out of memory";
    return nullptr;
  }
}

int CloseArchive(SevenZipHandle archive) {
  delete archive;
  return 0;
}

int FindFirst(SevenZipHandle archive, const char *wildcard, SevenZipEntryRecord *record) {
  LastSearch = {};
  if (archive == nullptr)
    return -1;
  Utf8Scope utf8;
  if (!archive->Fresh) {
    std::string error;
    int openErrno = 0;
    archive->Reader = OpenArchiveReader(archive->Path, ArchiveFormat::SevenZip, error, openErrno);
    if (!archive->Reader)
      LastSearch.Error = error;
  }
  archive->Wildcard = wildcard != nullptr ? wildcard : "*";
  return FindMatching(*archive, record);
}

int FindNext(SevenZipHandle archive, SevenZipEntryRecord *record) {
  return archive == nullptr ? -1 : FindMatching(*archive, record);
}

bool SetOwnerWindowEx(OwnerWindow, SevenZipCallback) {
  // There is no progress window to own here; the call is accepted for the interface's sake.
  return true;
}

const SevenZipSearchProblems &GetSearchProblems() {
  return LastSearch;
}

bool Loaded = false;
SevenZipEntryPoints EntryPoints{};

} // namespace

bool Load7zLibrary() {
  if (Loaded)
    return false;
  // Built in: resolving cannot fail, but callers still go through the table, so that an
  // unloaded library behaves as the interface says.
  EntryPoints =
      SevenZipEntryPoints{OpenArchive, CloseArchive, FindFirst, FindNext, SetOwnerWindowEx, GetSearchProblems};
  Loaded = true;
  return true;
}

bool Unload7zLibrary() {
  if (!Loaded)
    return false;
  EntryPoints = SevenZipEntryPoints{};
  Loaded = false;
  return true;
}

const SevenZipEntryPoints *SevenZipLibrary() {
  return Loaded ? &EntryPoints : nullptr;
}

int JudgeSevenZipReport(const char *report) {
  const std::string text = ToLowerAscii(report != nullptr ? report : "");
  if (text.find("operation aborted") != std::string::npos)
    return SevenZipAborted;
  if (text.find("error:") != std::string::npos)
    return SevenZipError;
  return SevenZipOk;
}

SevenZipResult SevenZipExtractor::Extract(const std::string &archivePath, const std::string &entryName,
                                          const std::string &folder) {
  SevenZipResult result;
  if (SevenZipLibrary() == nullptr) {
    result.Outcome = SevenZipFailed;
    result.Reason = "the 7z library is not loaded";
    return result;
  }
  auto error = [&result](const std::string &reason) {
    result.Report += "Error: " + reason + "\n";
    result.Reason = reason;
  };
  try {
    Utf8Scope utf8;
    if (!cursor_ || cursor_->Path() != archivePath)
      cursor_ = std::make_unique<ArchiveCursor>(archivePath, ArchiveFormat::SevenZip);
    const ArchiveCursor::Position found = cursor_->Seek(entryName);
    if (found.Status == ArchiveCursor::Found::No) {
      error("no such entry: " + entryName);
    } else if (found.Status == ArchiveCursor::Found::Failed) {
      error("cannot open the file as archive: " + found.Reason);
    } else {
      result.Report += "Extracting  " + entryName + "\n";
      // Never in memory: the entry becomes a file of its own, whatever its size.
      EntryDestination to;
      to.Folder = [&folder] { return folder; };
      const InflateResult inflated = InflateEntry(*cursor_, entryName, to, OnProgress);
      switch (inflated.Status) {
      case InflateResult::Outcome::Ok:
        result.TemporaryPath = inflated.TemporaryPath;
        result.Report += "\nEverything is Ok\n";
        break;
      case InflateResult::Outcome::Aborted:
        result.Report += "Operation aborted\n";
        result.Reason = "stopped";
        break;
      case InflateResult::Outcome::Refused:
      case InflateResult::Outcome::Damaged:
        error(inflated.Reason);
        break;
      }
    }
  } catch (const FileError &failure) {
    // The archive could not be opened, or the file not written: nothing of it is left.
    error(failure.what());
  } catch (const std::bad_alloc &) {
    cursor_.reset();
    error("out of memory");
  }
  result.Outcome = JudgeSevenZipReport(result.Report.c_str());
  return result;
}

int Extract7z(OwnerWindow owner, const std::string &archivePath, const std::string &entryName,
              const std::string &folder, const SevenZipProgress &progress) {
  const SevenZipEntryPoints *library = SevenZipLibrary();
  if (library == nullptr)
    return SevenZipFailed;
  library->SevenZipSetOwnerWindowEx(owner, nullptr);
  const std::string into = folder.empty() ? std::string("./") : WithTrailingSeparator(folder);
  SevenZipExtractor extractor;
  extractor.OnProgress = progress;
  SevenZipResult result = extractor.Extract(archivePath, entryName, into);
  if (result.Outcome != SevenZipOk)
    return result.Outcome;
  // The entry lands under its bare name; a link or anything but a plain file there is not
  // replaced (nor written through).
  const std::string bare = BareName(entryName);
  std::string problem = bare.empty() ? "no file name" : ExtractionTargetProblem(into, bare);
  if (problem.empty() && ::chmod(result.TemporaryPath.c_str(), NewFilePermissions()) != 0)
    problem = std::string("cannot set permissions: ") + std::strerror(errno);
  if (problem.empty()) {
    const RenameResult renamed = RenameReplacing(result.TemporaryPath, into + bare);
    if (!renamed.Ok)
      problem = renamed.Message();
  }
  if (!problem.empty()) {
    RemoveFile(result.TemporaryPath);
    return JudgeSevenZipReport(("Error: " + problem).c_str());
  }
  return SevenZipOk;
}

} // namespace snipwell
