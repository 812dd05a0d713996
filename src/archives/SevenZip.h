// The 7z layer: a small library with a command-text interface over libarchive, loaded and
// unloaded as a unit, with handle-based entry search and an extraction command that writes a
// report text.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The library's entry points, as resolved by Load7zLibrary.
struct SevenZipEntryPoints {
  // Runs a command text; writes a report of at most size − 1 characters and a NUL into output.
  // Returns 0 when the command succeeded.
  int (*SevenZip)(OwnerWindow owner, const char *command, char *output, uint32_t size);
  // Opens an archive for searching; null when it cannot be read as a 7z archive.
  SevenZipHandle (*SevenZipOpenArchive)(OwnerWindow owner, const char *archive, uint32_t mode);
  int (*SevenZipCloseArchive)(SevenZipHandle archive);
  // 0 when an entry matching wildcard was found and written to record; −1 when none (more).
  int (*SevenZipFindFirst)(SevenZipHandle archive, const char *wildcard, SevenZipEntryRecord *record);
  int (*SevenZipFindNext)(SevenZipHandle archive, SevenZipEntryRecord *record);
  bool (*SevenZipSetOwnerWindowEx)(OwnerWindow owner, SevenZipCallback callback);
};

// Loads the library and resolves its entry points. False when it was already loaded (nothing
// happens) or cannot be loaded.
bool Load7zLibrary();
// Releases the library if it is loaded (true); the next Load7zLibrary resolves anew.
bool Unload7zLibrary();
// The resolved entry points; null while the library is not loaded.
const SevenZipEntryPoints *SevenZipLibrary();

// Outcomes of Extract7z.
enum SevenZipOutcome { SevenZipOk = 0, SevenZipError = 1, SevenZipAborted = 2, SevenZipFailed = 3 };

// Judges a report text: "operation aborted" anywhere means aborted, else "error:" means an
// error, else success. Case is ignored; the text counts up to its first NUL.
int JudgeSevenZipReport(const char *report);

// Extracts entryName (without its folder part) from archivePath into folder through the
// library's command text, and judges the report. A part that the command text cannot carry
// (a double quote) is an error; a library that is not loaded, or that fails, is SevenZipFailed.
int Extract7z(OwnerWindow owner, const std::string &archivePath, const std::string &entryName,
              const std::string &folder);

} // namespace snipwell
