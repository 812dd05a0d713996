// The verify command's check of one ROM list entry against a catalogue: a plain file, or an
// archive entry brought within reach by the archive step, looked up as it is and as it would
// be padded back with 0xFF or 0x00; told in one line.
#pragma once

#include "engine/ArchiveStep.h"
#include "engine/ReferenceCatalog.h"
#include "shell/MainWindowState.h"

#include <functional>
#include <string>

namespace snipwell {

enum class CheckOutcome {
  AsIs,       // the image is an entry byte for byte
  Restored,   // the image is an entry once padded back: a lossless trim
  NoMatch,    // neither
  Unreadable, // the file or archive entry could not be read
  Stopped,    // Stop was pressed while an archive entry was extracted
};

struct ImageCheck {
  CheckOutcome Outcome = CheckOutcome::NoMatch;
  // "NAME: matches "ENTRY" as it is", "NAME: matches "ENTRY" once restored to N bytes with
  // 0xFF (a lossless trim)", "NAME: no match" or "NAME: cannot be read: REASON", NAME being the
  // entry's line in the ROM list; every name escaped. Empty when Stopped.
  std::string Line;
};

// Checks item. Archive entries go through archives (null: they cannot be read), which must
// extract into a folder of its own (a dry run's), and whatever it made is removed afterwards.
// `pump` runs between the blocks of every read.
ImageCheck CheckImage(const RomListItem &item, const ReferenceCatalog &catalog, ArchiveStep *archives,
                      const std::function<void()> &pump);

} // namespace snipwell
