// A forward cursor over the entries of one ZIP or 7z archive, kept open between entries, and
// the one-pass listing of an archive's names.
#pragma once

#include "archives/LibArchive.h"
#include "io/FileSystem.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace snipwell {

// An archive's entry names in stored order, and what kept the list from being whole.
struct ArchiveListing {
  std::vector<std::string> Names;
  // Why the list ended before the archive's end (damage, truncation, a missing library);
  // empty when every entry was read.
  std::string Problem;
  // Names that were not valid UTF-8 and are listed with U+FFFD for their bad bytes.
  size_t RepairedNames = 0;
};

// Reads every entry name of path. Throws FileError when the file cannot be opened at all
// (missing, no permission); an archive that cannot be read gives its reason in Problem.
ArchiveListing ListArchive(const std::string &path, ArchiveFormat format);

class ArchiveCursor {
public:
  ArchiveCursor(std::string path, ArchiveFormat format) : path_(std::move(path)), format_(format) {}
  ArchiveCursor(const ArchiveCursor &) = delete;
  ArchiveCursor &operator=(const ArchiveCursor &) = delete;

  const std::string &Path() const { return path_; }
  ArchiveFormat Format() const { return format_; }

  enum class Found { Yes, No, Failed };
  struct Position {
    Found Status = Found::No;
    std::string Reason; // Failed: the library's words
  };

  // Makes the first entry named name (exactly, case included) the current one. The cursor
  // walks forward from where it stands and reopens the archive only when that entry lies
  // behind (or was read already), or when the file changed since it was opened; so a run over
  // the entries in stored order reads the archive once. Throws FileError when the file cannot
  // be opened at all. Call inside a Utf8Scope.
  Position Seek(const std::string &name);

  // After Seek found it: the current entry, and its data.
  archive_entry *Entry() const { return entry_; }
  la_ssize_t ReadData(void *buffer, size_t size);
  // The library's words for the last failure, or fallback.
  std::string ErrorText(const char *fallback) const { return ArchiveErrorText(reader_.get(), fallback); }

  // The current entry's data was left part-way (a failure, a stop): the next Seek reopens.
  void Invalidate();

  // How often the archive was opened so far (a run in stored order opens it once).
  size_t Opens() const { return opens_; }

private:
  // The stamps of the archive's files (the parts of a 7z set); false when one is missing.
  bool StampOf(std::vector<FileStamp> &stamps) const;
  Position Reopen();
  // Reads the current entry's data through (7z only, see Seek).
  bool Drain(std::string &reason);

  std::string path_;
  ArchiveFormat format_;
  ArchiveReader reader_;
  std::vector<FileStamp> stamp_;
  archive_entry *entry_ = nullptr;
  int64_t index_ = -1;       // the current entry's index; -1 before the first
  bool dataTouched_ = false; // the current entry's data was (partly) read
  bool atEnd_ = false;
  size_t opens_ = 0;
  // Every name passed so far, with the index of its first entry.
  std::unordered_map<std::string, int64_t> firstIndex_;
};

} // namespace snipwell
