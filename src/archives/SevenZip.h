// The 7z layer: a small library over libarchive, loaded and unloaded as a unit, with
// handle-based entry search; and typed extraction (archive, entry, destination) that reports
// in text, shows progress per block and can be stopped.
#pragma once

#include "archives/ArchiveCursor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace snipwell {

// The per-entry information record the search fills. Its layout is fixed: the name, a
// NUL-terminated text of at most 512 bytes, starts at byte offset 26.
#pragma pack(push, 1)
struct SevenZipEntryRecord {
  uint32_t OriginalSize;
  uint32_t CompressedSize;
  uint32_t Crc;
  uint32_t Flag;
  uint32_t OsType;
  uint16_t Ratio;
  uint16_t Date; // DOS date and time of the entry
  uint16_t Time;
  char FileName[513];
  char Reserved[3];
  char Attribute[8];
  char Mode[8];
};
#pragma pack(pop)
static_assert(offsetof(SevenZipEntryRecord, FileName) == 26, "the name sits at offset 26 of the entry record");

struct SevenZipArchive;
using SevenZipHandle = SevenZipArchive *;
using OwnerWindow = void *;
using SevenZipCallback = bool (*)(OwnerWindow owner, unsigned int message, unsigned int state, void *info);

// What the last search of an archive found wrong.
struct SevenZipSearchProblems {
  // Why the open or the search ended before the archive's end; empty when it reached the end.
  std::string Error;
  // Names that were not valid UTF-8, found with U+FFFD for their bad bytes.
  size_t RepairedNames = 0;
};

// The library's entry points, as resolved by Load7zLibrary.
struct SevenZipEntryPoints {
  // Opens an archive for searching; null when it cannot be read as a 7z archive.
  SevenZipHandle (*SevenZipOpenArchive)(OwnerWindow owner, const char *archive, uint32_t mode);
  int (*SevenZipCloseArchive)(SevenZipHandle archive);
  // 0 when an entry matching wildcard was found and written to record; −1 when none (more).
  int (*SevenZipFindFirst)(SevenZipHandle archive, const char *wildcard, SevenZipEntryRecord *record);
  int (*SevenZipFindNext)(SevenZipHandle archive, SevenZipEntryRecord *record);
  bool (*SevenZipSetOwnerWindowEx)(OwnerWindow owner, SevenZipCallback callback);
  // What the last SevenZipOpenArchive, SevenZipFindFirst or SevenZipFindNext found wrong.
  const SevenZipSearchProblems &(*SevenZipGetSearchProblems)();
};

// Loads the library and resolves its entry points. False when it was already loaded (nothing
// happens) or cannot be loaded.
bool Load7zLibrary();
// Releases the library if it is loaded (true); the next Load7zLibrary resolves anew.
bool Unload7zLibrary();
// The resolved entry points; null while the library is not loaded.
const SevenZipEntryPoints *SevenZipLibrary();

// Outcomes of an extraction.
enum SevenZipOutcome { SevenZipOk = 0, SevenZipError = 1, SevenZipAborted = 2, SevenZipFailed = 3 };

// Judges a report text: "operation aborted" anywhere means aborted, else "error:" means an
// error, else success. Case is ignored; the text counts up to its first NUL.
int JudgeSevenZipReport(const char *report);

// Fired per block while an entry is extracted: bytes so far and the entry's size. Answering
// false stops the extraction ("Operation aborted").
using SevenZipProgress = std::function<bool(int64_t done, int64_t total)>;

struct SevenZipResult {
  int Outcome = SevenZipOk;  // the report, judged
  std::string Report;        // "Extracting  NAME", then "Error: ...", "Operation aborted" or "Everything is Ok"
  std::string Reason;        // not Ok: why, in a few words
  std::string TemporaryPath; // Ok: the new temporary file that holds the entry
};

// Extracts entries of 7z archives one at a time, keeping the archive open between calls, so
// that a run over an archive's entries in stored order decodes each solid block once.
class SevenZipExtractor {
public:
  SevenZipProgress OnProgress;

  // The first entry named entryName (exactly, case included) of the archive at archivePath,
  // into a new temporary file (".snipwell-XXXXXX") in folder. Nothing is left in folder unless
  // the outcome is SevenZipOk; a library that is not loaded is SevenZipFailed.
  SevenZipResult Extract(const std::string &archivePath, const std::string &entryName, const std::string &folder);
  // Closes the archive kept open.
  void Close() { cursor_.reset(); }
  // How often Extract opened the archive it keeps open (0 when none is).
  size_t ArchiveOpens() const { return cursor_ ? cursor_->Opens() : 0; }

private:
  std::unique_ptr<ArchiveCursor> cursor_;
};

// Extracts entryName from archivePath into folder under its bare name (without its folder
// part), replacing a plain file of that name but never writing through a link; judged as
// SevenZipExtractor::Extract. Every argument is taken as it is (any character).
int Extract7z(OwnerWindow owner, const std::string &archivePath, const std::string &entryName,
              const std::string &folder, const SevenZipProgress &progress = {});

} // namespace snipwell
