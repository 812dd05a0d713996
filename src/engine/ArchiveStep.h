// The archive step as the run sees it: it brings one archive entry within reach of the
// analysis and says how that went; the run does the logging and counting.
#pragma once

#include "engine/TrimJob.h"

#include <string>

namespace snipwell {

enum class ArchiveStatus {
  // The entry's bytes are in reach: in job.Buffer with job.InMemory set, or in a temporary file
  // of the step's at job.SourcePath (job.SourceIsTemporary set), in the folder the output will
  // be written to (a private folder in a dry run). Nothing else was created.
  Ready,
  // The entry must not be read out, or is not in the archive: LogLine is the "ERROR: " line.
  Refused,
  // Extraction failed: Message is the message box's text, LogLine the "ERROR: " line that
  // names the entry and the reason.
  Failed,
  // Stop was pressed during the extraction: the entry ends without a report, and the run
  // halts at its next test point.
  Aborted,
};

struct ArchiveResult {
  ArchiveStatus Status = ArchiveStatus::Ready;
  std::string LogLine;
  std::string Message;
};

class ArchiveStep {
public:
  virtual ~ArchiveStep() = default;
  // Brings the entry job.EntryName of job.ArchivePath within reach. Damaged data that the
  // archive library reports while reading a ZIP entry throws FileError, which ends the run.
  virtual ArchiveResult SetCompressedStuff(TrimJob &job, ArchiveKind kind) = 0;
  // The run has ended: whatever was kept open between entries is closed.
  virtual void EndRun() {}
};

} // namespace snipwell
