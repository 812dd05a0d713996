// The records of a processing run: the ROM list line, the entry being processed and the totals.
#pragma once

#include "io/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace snipwell {

// A RomsList line names either a plain file by its full path, or an archive entry as
// "ZIP: " / "RAR: " / "7ZIP: " + archive path + "| " + entry name.
struct RomEntry {
  bool IsArchiveEntry = false;
  std::string ArchivePath; // archive entries only
  std::string EntryName;   // archive entries only: the name inside the archive
};

// True for the archive form. A plain entry is a full path, which begins with the separator,
// so it never carries one of the prefixes, even when its name contains "|".
bool IsArchiveRomEntry(const std::string &line);
RomEntry ParseRomEntry(const std::string &line);

enum class ArchiveKind { Zip = 1, Rar = 2, SevenZip = 3 };

// What the analysis and output step know of one entry; reset as a whole for each entry.
struct LoadInfo {
  std::string EntryName;
  std::string OutputFolder;
  std::string SourcePath;
  std::string ArchivePath;
  bool IsArchiveEntry = false;
  bool IsGba = false;
  bool InMemory = false;
  bool HasWifiBlock = false;
  bool Skip = false;
  int32_t TrimmedLength = 0;
};

struct TrimJob : LoadInfo {
  int64_t SourceLength = 0;
  int64_t EntrySaving = 0;
  std::unique_ptr<MemoryStream> Buffer;
  std::unique_ptr<FileStream> Source;
  std::unique_ptr<FileStream> Output;
  std::string OutputPath;
  // Output placement accepted the entry (in a dry run: would have written it).
  bool Placed = false;

  void ResetLoadInfo() { static_cast<LoadInfo &>(*this) = LoadInfo{}; }
};

struct RunTotals {
  int32_t WifiGameCount = 0;
  int32_t ErrorCount = 0;
  int32_t SkipCount = 0;
  int64_t TotalSaved = 0;
};

// A name with everything up to and including its last "/" removed.
std::string BareName(const std::string &name);

// numerator / denominator written with exactly two decimals, halves rounded away from zero.
std::string FormatFixed2(int64_t numerator, int64_t denominator);

} // namespace snipwell
