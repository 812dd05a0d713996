// The archive step of a processing run: a ZIP entry is inflated into the job's buffer (or, when
// large, a temporary file), a RAR or 7z entry is extracted as a temporary file in the entry's
// output folder; with the progress handlers that move SingleProgress meanwhile and honour Stop.
#pragma once

#include "archives/RARArc.h"
#include "archives/SevenZip.h"
#include "archives/ZipReader.h"
#include "engine/TrimEngine.h"

#include <cstdint>
#include <string>

namespace snipwell {

class ArchiveExtraction final : public ArchiveStep {
public:
  explicit ArchiveExtraction(WindowCore &window, const std::string &rarLibrary = TRAR::DefaultLibraryPath());
  ~ArchiveExtraction() override;
  ArchiveExtraction(const ArchiveExtraction &) = delete;
  ArchiveExtraction &operator=(const ArchiveExtraction &) = delete;

  // Kind 1 (ZIP): Buffer holds the whole entry and InMemory is set, or for an entry recorded as
  // larger than InMemoryLimit the entry is a temporary file of ours at SourcePath. Kinds 2 and
  // 3: the entry is a temporary file of ours at SourcePath, in the folder the output goes to.
  // An archive stays open from one of its entries to the next.
  ArchiveResult SetCompressedStuff(TrimJob &job, ArchiveKind kind) override;
  // Closes the archive kept open.
  void EndRun() override;

  ZipReader KAZip1;
  TRAR RAR1;
  // ZIP entries recorded as larger than this are inflated into a temporary file, not memory.
  int64_t ZipMemoryLimit = InMemoryLimit;

  // Progress handlers; each pumps and answers false (stop) once Stop was pressed.
  bool KAZip1DecompressFile(int64_t current, int64_t total);
  bool SevenZipProgress(int64_t done, int64_t total);
  void RAR1Extracting(TRAR &sender, const RARHeaderData &header);
  int RAR1ProcessData(TRAR &sender, const uint8_t *address, int size, int64_t position);
  void RAR1Extract(TRAR &sender, const RARHeaderData &header, bool success);
  void RAR1Error(TRAR &sender, int code);

private:
  ArchiveResult ZipEntry(TrimJob &job);
  ArchiveResult RarEntry(TrimJob &job);
  ArchiveResult SevenZipEntry(TrimJob &job);
  // Moves the one file an extraction wrote into `written` to a temporary name of ours in folder,
  // which becomes the job's source. False when that fails.
  bool TakeExtracted(TrimJob &job, const std::string &written, const std::string &folder);
  // Where an entry is extracted: the entry's output folder, or in a dry run a private
  // temporary folder (emptied for each entry) so that nothing appears where the user looks.
  std::string ExtractionFolder(const TrimJob &job);
  std::string dryRunFolder_;

  WindowCore &Window;
  SevenZipExtractor sevenZip_;
  bool loaded7z_ = false; // this step loaded the 7z library (and unloads it at EndRun)

  // The first entry the RAR library wrote in the current Extract: its name and size as its
  // header gives them; and the library's first error code in it (0: none).
  bool rarWritten_ = false;
  std::string rarWrittenName_;
  uint32_t rarWrittenSize_ = 0;
  int rarError_ = 0;
};

} // namespace snipwell
