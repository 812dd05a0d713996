// The records of a processing run: the entry being processed and the totals.
#pragma once

#include "io/Stream.h"
#include "shell/MainWindowState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace snipwell {

// What the analysis and output step know of one entry; reset as a whole for each entry.
struct LoadInfo {
  std::string EntryName;
  std::string OutputFolder;
  std::string SourcePath;
  std::string ArchivePath;
  ArchiveKind Kind = ArchiveKind::None; // the archive an entry lives in (None: a plain file)
  bool IsArchiveEntry = false;
  bool IsGba = false;
  bool InMemory = false;
  bool HasWifiBlock = false;
  bool Skip = false;
  int32_t TrimmedLength = 0;
  // A restore: bytes of PadByte written after the TrimmedLength bytes kept.
  int64_t PadLength = 0;
  uint8_t PadByte = 0xFF;
};

struct TrimJob : LoadInfo {
  int64_t SourceLength = 0;
  int64_t EntrySaving = 0;
  std::unique_ptr<MemoryStream> Buffer;
  std::unique_ptr<FileStream> Source;
  std::string OutputPath;
  // SourcePath names a temporary file the archive step made for this entry (never the output's
  // name): it is the run's to cut and rename into place, and is removed if the entry ends
  // otherwise.
  bool SourceIsTemporary = false;
  // Output placement accepted the entry (in a dry run: would have written it).
  bool Placed = false;

  void Reset() {
    static_cast<LoadInfo &>(*this) = LoadInfo{};
    SourceIsTemporary = false;
    Placed = false;
  }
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
