// One image against the catalogue, in one line.
#include "verify/ImageCheck.h"

#include "engine/RestoreAnalysis.h"
#include "io/FileSystem.h"

#include <new>

namespace snipwell {

namespace {

// What the archive step made for the job (a temporary file) is removed when the check ends.
struct TemporaryCopy {
  // Held by reference: the job outlives this guard because CheckImage declares the guard right
  // after it.
  TrimJob &Job;
  ~TemporaryCopy() {
    // The stream is closed before its file is removed; a temporary copy made for an archive entry
    // is then deleted by its path.
    Job.Source.reset();
    if (Job.SourceIsTemporary)
      RemoveFile(Job.SourcePath);
  }
};

ImageCheck Unreadable(const std::string &shown, const std::string &reason) {
  return {CheckOutcome::Unreadable, shown + ": cannot be read: " + reason};
}

} // namespace

ImageCheck CheckImage(const RomListItem &item, const ReferenceCatalog &catalog, ArchiveStep *archives,
                      const std::function<void()> &pump) {
  const std::string shown = item.ShownText();
  // Passed to Find as the pad bytes the image may be restored with.
  const std::vector<uint8_t> fills{0xFF, 0x00};
  TrimJob job;
  // Destroyed before job on every return, including the early ones and those from the catch
  // blocks.
  TemporaryCopy cleanup{job};
  try {
    Stream *image = nullptr;
    if (!item.IsArchiveEntry()) {
      job.Source = FileStream::Open(item.Path, FileMode::Read);
      image = job.Source.get();
    } else {
      if (archives == nullptr)
        return Unreadable(shown, "archives are not read here");
      job.ArchivePath = item.Path;
      job.EntryName = item.EntryName;
      job.Kind = item.Kind;
      job.IsArchiveEntry = true;
      job.OutputFolder = FolderPart(item.Path);
      job.Buffer = std::make_unique<MemoryStream>();
      const ArchiveResult result = archives->SetCompressedStuff(job, item.Kind);
      switch (result.Status) {
      case ArchiveStatus::Ready:
        break;
      case ArchiveStatus::Aborted:
        return {CheckOutcome::Stopped, {}};
      case ArchiveStatus::Refused:
      case ArchiveStatus::Failed:
        return Unreadable(shown, result.LogLine);
      }
      // The archive step left the entry either in job.Buffer or in a file at job.SourcePath;
      // either way image points into job, which keeps it alive until the guard runs.
      if (job.InMemory) {
        image = job.Buffer.get();
      } else {
        job.Source = FileStream::Open(job.SourcePath, FileMode::Read);
        image = job.Source.get();
      }
    }
    const std::optional<ReferenceMatch> match = catalog.Find(*image, image->Size(), fills, pump);
    if (!match)
      return {CheckOutcome::NoMatch, shown + ": no match"};
    const std::string entry = "\"" + ShownName(match->EntryName) + "\"";
    // A match with no padding is the image byte for byte; any other is the image padded to
    // match->Size bytes with match->PadByte.
    if (match->PadLength == 0)
      return {CheckOutcome::AsIs, shown + ": matches " + entry + " as it is"};
    return {CheckOutcome::Restored, shown + ": matches " + entry + " once restored to " + std::to_string(match->Size) +
                                        " bytes with " + FillText(match->PadByte) + " (a lossless trim)"};
  } catch (const std::bad_alloc &) {
    return Unreadable(shown, "out of memory");
  } catch (const FileError &error) {
    return Unreadable(shown, ShownName(error.what()));
  }
}

} // namespace snipwell
