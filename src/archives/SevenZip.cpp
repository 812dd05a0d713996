// The 7z layer over libarchive: entry search by handle, and the "e" command that extracts
// single entries without their folder parts and reports in text.
#include "archives/SevenZip.h"

#include "archives/EntrySafety.h"
#include "archives/LibArchive.h"
#include "engine/TrimJob.h"
#include "io/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fnmatch.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace snipwell {

struct SevenZipArchive {
  std::string Path;
  ArchiveReader Reader;
  std::string Wildcard;
};

namespace {

// Capacity of a record's name, NUL excluded.
constexpr size_t RecordNameMax = sizeof(SevenZipEntryRecord::FileName) - 1;
constexpr size_t CopyBlock = 128 * 1024;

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
  std::memset(&record, 0, sizeof record);
  record.OriginalSize = Clamp32(archive_entry_size(entry));
  std::memcpy(record.FileName, name.data(), std::min(name.size(), RecordNameMax));
  if (archive_entry_mtime_is_set(entry)) {
    const time_t mtime = archive_entry_mtime(entry);
    struct tm local {};
    if (::localtime_r(&mtime, &local) != nullptr && local.tm_year >= 80) {
      record.Date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
      record.Time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    }
  }
  std::strncpy(record.Mode, "7z", sizeof record.Mode - 1);
}

// Reads headers until one matches the wildcard. A library warning ends the search like the
// end of the archive: the entries found so far stand.
int FindMatching(SevenZipArchive &archive, SevenZipEntryRecord *record) {
  if (!archive.Reader || record == nullptr)
    return -1;
  archive_entry *entry = nullptr;
  while (archive_read_next_header(archive.Reader.get(), &entry) == ARCHIVE_OK) {
    const std::string name = EntryPathName(entry);
    if (archive_entry_filetype(entry) == AE_IFDIR || !WildcardMatches(archive.Wildcard, name))
      continue;
    FillRecord(*record, entry, name);
    return 0;
  }
  archive.Reader.reset();
  return -1;
}

SevenZipHandle OpenArchive(OwnerWindow, const char *path, uint32_t) {
  if (path == nullptr)
    return nullptr;
  std::string error;
  int openErrno = 0;
  ArchiveReader reader = OpenArchiveReader(path, ArchiveFormat::SevenZip, error, openErrno);
  if (!reader)
    return nullptr;
  // The signature is checked on the first header; an archive that has none is no 7z archive.
  archive_entry *entry = nullptr;
  const int first = archive_read_next_header(reader.get(), &entry);
  if (first != ARCHIVE_OK && first != ARCHIVE_EOF)
    return nullptr;
  return new SevenZipArchive{path, nullptr, {}};
}

int CloseArchive(SevenZipHandle archive) {
  delete archive;
  return 0;
}

int FindFirst(SevenZipHandle archive, const char *wildcard, SevenZipEntryRecord *record) {
  if (archive == nullptr)
    return -1;
  std::string error;
  int openErrno = 0;
  archive->Reader = OpenArchiveReader(archive->Path, ArchiveFormat::SevenZip, error, openErrno);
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

// ---- the command text ----

// Splits a command text at blanks outside double quotes; the quotes themselves are dropped,
// so -o"a b" is the word -oa b. False on an unmatched quote.
bool SplitCommand(const std::string &text, std::vector<std::string> &words) {
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted)
    return false;
  if (inWord)
    words.push_back(word);
  return true;
}

// A file created under a name of its own beside the target, removed again unless it was
// renamed into place.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::string &folder) : path_(folder + ".snipwell-XXXXXX") {
    fd_ = ::mkstemp(path_.data());
    created_ = fd_ >= 0;
  }
  ~TemporaryFile() {
    if (fd_ >= 0)
      ::close(fd_);
    if (created_)
      ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  bool Created() const { return created_; }

  bool Write(const uint8_t *data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Gives the file the permissions a newly created one gets, closes it (reporting delayed
  // write errors) and renames it to target, replacing what is there. Empty on success.
  std::string CommitAs(const std::string &target) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0)
      return std::string("cannot set permissions: ") + std::strerror(errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
      return std::string("cannot write: ") + std::strerror(errno);
    if (::rename(path_.c_str(), target.c_str()) != 0)
      return "cannot create \"" + target + "\": " + std::strerror(errno);
    created_ = false;
    return {};
  }

private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
};

// Writes the current entry's data to folder + name through a temporary file beside it, so
// that a failure leaves nothing behind and an existing file is replaced only by a complete,
// checked copy. Empty on success, else the reason.
std::string WriteEntry(archive *reader, archive_entry *entry, const std::string &folder, const std::string &name) {
  TemporaryFile file(folder);
  if (!file.Created())
    return "cannot create a file in \"" + folder + "\": " + std::strerror(errno);
  std::vector<uint8_t> block(CopyBlock);
  int64_t total = 0;
  while (true) {
    const la_ssize_t got = archive_read_data(reader, block.data(), block.size());
    if (got < 0)
      return ArchiveErrorText(reader, "data error");
    if (got == 0)
      break;
    if (!file.Write(block.data(), static_cast<size_t>(got)))
      return std::string("cannot write: ") + std::strerror(errno);
    total += got;
  }
  if (!archive_entry_size_is_set(entry) || total != archive_entry_size(entry))
    return "short read: " + std::to_string(total) + " of " + std::to_string(archive_entry_size(entry)) + " bytes";
  return file.CommitAs(folder + name);
}

// Reads the current entry's data to its end and drops it. False on a library failure.
bool Drain(archive *reader) {
  std::vector<uint8_t> block(CopyBlock);
  la_ssize_t got = 0;
  while ((got = archive_read_data(reader, block.data(), block.size())) > 0) {
  }
  return got == 0;
}

// "e": extracts the named entries (every file when none is named) into folder, without their
// folder parts. Each name takes the first entry of that name.
bool ExtractCommand(const std::string &archivePath, const std::vector<std::string> &names, const std::string &folder,
                    bool overwrite, std::string &report) {
  std::string error;
  int openErrno = 0;
  ArchiveReader reader = OpenArchiveReader(archivePath, ArchiveFormat::SevenZip, error, openErrno);
  if (!reader) {
    report += "Error: cannot open the file as archive: " + archivePath + ": " + error + "\n";
    return false;
  }
  const std::string into = folder.empty() ? std::string("./") : WithTrailingSeparator(folder);
  std::set<std::string> pending(names.begin(), names.end());
  bool ok = true;
  archive_entry *entry = nullptr;
  while (names.empty() || !pending.empty()) {
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF)
      break;
    if (read != ARCHIVE_OK) {
      report += "Error: " + ArchiveErrorText(reader.get(), "cannot read the archive") + "\n";
      return false;
    }
    const std::string name = EntryPathName(entry);
    if (names.empty() ? archive_entry_filetype(entry) == AE_IFDIR : pending.erase(name) == 0) {
      // libarchive 3.6 loses its place in a solid block when an entry is skipped: the next
      // entry's data then fails as "Truncated 7-Zip file body". Reading the data through
      // keeps the decoder in step (a solid block has to be decoded up to the entry anyway).
      if (!Drain(reader.get())) {
        report += "Error: " + ArchiveErrorText(reader.get(), "cannot read the archive") + "\n";
        return false;
      }
      continue;
    }
    report += "Extracting  " + name + "\n";
    const std::string bare = BareName(name);
    std::string problem = EntryRefusal(entry, name);
    if (problem.empty())
      problem = ExtractionTargetProblem(into, bare);
    if (problem.empty() && !overwrite && FileExists(into + bare))
      problem = "the file already exists";
    if (problem.empty())
      problem = WriteEntry(reader.get(), entry, into, bare);
    if (!problem.empty()) {
      report += "Error: " + name + ": " + problem + "\n";
      ok = false;
    }
  }
  for (const std::string &name : pending) {
    report += "Error: no such entry: " + name + "\n";
    ok = false;
  }
  if (ok)
    report += "\nEverything is Ok\n";
  return ok;
}

int RunCommand(OwnerWindow, const char *command, char *output, uint32_t size) {
  std::string report;
  int code = 0;
  std::vector<std::string> words;
  if (command == nullptr || !SplitCommand(command, words) || words.empty()) {
    report = "Error: the command cannot be read\n";
    code = 7;
  } else if (words[0] != "e" && words[0] != "E") {
    report = "Error: unsupported command: " + words[0] + "\n";
    code = 7;
  } else {
    std::string archivePath;
    std::string folder;
    bool overwrite = false;
    std::vector<std::string> names;
    for (size_t i = 1; i < words.size() && code == 0; ++i) {
      const std::string &w = words[i];
      if (w.rfind("-o", 0) == 0)
        folder = w.substr(2);
      else if (w == "-y")
        overwrite = true;
      else if (w == "-hide")
        continue;
      else if (!w.empty() && w[0] == '-') {
        report = "Error: unsupported switch: " + w + "\n";
        code = 7;
      } else if (archivePath.empty())
        archivePath = w;
      else
        names.push_back(w);
    }
    if (code == 0 && archivePath.empty()) {
      report = "Error: no archive named\n";
      code = 7;
    }
    if (code == 0 && !ExtractCommand(archivePath, names, folder, overwrite, report))
      code = 2;
  }
  if (output != nullptr && size > 0) {
    const size_t n = std::min<size_t>(report.size(), size - 1);
    std::memcpy(output, report.data(), n);
    output[n] = '\0';
  }
  return code;
}

bool Loaded = false;
SevenZipEntryPoints EntryPoints{};

} // namespace

bool Load7zLibrary() {
  if (Loaded)
    return false;
  // Built in: resolving cannot fail, but callers still go through the table, so that an
  // unloaded library behaves as the interface says.
  EntryPoints = SevenZipEntryPoints{RunCommand, OpenArchive, CloseArchive, FindFirst, FindNext, SetOwnerWindowEx};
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

int Extract7z(OwnerWindow owner, const std::string &archivePath, const std::string &entryName,
              const std::string &folder) {
  for (const std::string *part : {&archivePath, &entryName, &folder})
    if (part->find('"') != std::string::npos)
      return SevenZipError;
  const SevenZipEntryPoints *library = SevenZipLibrary();
  if (library == nullptr)
    return SevenZipFailed;
  const std::string command = "e \"" + archivePath + "\" -o\"" + folder + "\" \"" + entryName + "\" -y";
  try {
    std::vector<char> report(32768, '\0');
    library->SevenZipSetOwnerWindowEx(owner, nullptr);
    library->SevenZip(owner, command.c_str(), report.data(), 32767);
    library->SevenZipSetOwnerWindowEx(owner, nullptr);
    return JudgeSevenZipReport(report.data());
  } catch (const std::exception &) {
    return SevenZipFailed;
  }
}

} // namespace snipwell
