// The archive step of a processing run: a ZIP entry is inflated into the job's buffer, a RAR
// or 7z entry is extracted as a file into the entry's output folder; with the progress
// handlers that move SingleProgress meanwhile.
#pragma once

#include "archives/RARArc.h"
#include "archives/ZipReader.h"
#include "engine/TrimEngine.h"

#include <cstdint>
#include <string>

namespace snipwell {

class ArchiveExtraction final : public ArchiveStep {
public:
  // totals are the run's, stepped for the error lines this step logs itself.
  ArchiveExtraction(DUZodu &window, RunTotals &totals, const std::string &rarLibrary = TRAR::DefaultLibraryPath());
  ~ArchiveExtraction() override;
  ArchiveExtraction(const ArchiveExtraction &) = delete;
  ArchiveExtraction &operator=(const ArchiveExtraction &) = delete;

  // Kind 1 (ZIP): Buffer holds the whole entry and InMemory is set. Kinds 2 and 3: the entry
  // is a file at SourcePath. On failure Skip is set and the reason was shown or logged.
  void SetCompressedStuff(TrimJob &job, ArchiveKind kind) override;

  ZipReader KAZip1;
  TRAR RAR1;

  void KAZip1DecompressFile(int64_t current, int64_t total);
  void RAR1Extracting(TRAR &sender, const RARHeaderData &header);
  int RAR1ProcessData(TRAR &sender, const uint8_t *address, int size, int64_t position);
  void RAR1Extract(TRAR &sender, const RARHeaderData &header, bool success);

private:
  void ZipEntry(TrimJob &job);
  void RarEntry(TrimJob &job);
  void SevenZipEntry(TrimJob &job);
  // An "ERROR"/"Error" line: ErrorCount + 1, the errors label, Skip.
  void Refuse(TrimJob &job, const std::string &line);
  // With "Don't overwrite" in folder mode, a file already at path is never replaced by an
  // extraction: the entry is refused as the output step would refuse it. True when refused.
  bool RefusedAsExisting(TrimJob &job, const std::string &path);
  // Where a RAR or 7z entry is extracted: the entry's output folder, or in a dry run a private
  // temporary folder (emptied for each entry) so that nothing appears where the user looks.
  std::string ExtractionFolder(const TrimJob &job);
  std::string dryRunFolder_;

  DUZodu &Window;
  RunTotals &Totals;

  // The first entry the RAR library wrote in the current Extract: its name and size as its
  // header gives them.
  bool rarWritten_ = false;
  std::string rarWrittenName_;
  uint32_t rarWrittenSize_ = 0;
};

} // namespace snipwell
