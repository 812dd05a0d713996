// Reading one archive entry's data out, with its real length checked against the recorded one:
// into memory up to a limit, else into a temporary file of ours.
#pragma once

#include "archives/ArchiveCursor.h"
#include "io/Stream.h"

#include <cstdint>
#include <functional>
#include <string>

namespace snipwell {

// Entries recorded as at most this long are inflated into memory; larger ones go to a file, so
// that memory stays bounded whatever an archive claims. Memory saves making a file only for
// small entries: from a few MiB on, a file is cheaper, since the run then cuts it where it is
// instead of copying the kept bytes out of memory (bench/archives: a 16 MiB image takes twice
// as long through memory, a 64 MiB one almost twice as long).
inline constexpr int64_t InMemoryLimit = 4 << 20;

// Images are at most 2 GiB − 1 bytes long (lengths are compared as 32-bit signed values).
inline constexpr int64_t LargestEntry = 0x7FFFFFFF;

// Where an entry's bytes go.
struct EntryDestination {
  // Entries recorded as at most MemoryLimit bytes are inflated here; null: never in memory.
  MemoryStream *Memory = nullptr;
  int64_t MemoryLimit = InMemoryLimit;
  // Other entries go into a new temporary file (".snipwell-XXXXXX") in the folder this gives;
  // asked only when a file is made.
  std::function<std::string()> Folder;
};

// Fired while an entry is read out: bytes so far and the entry's recorded size. Answering
// false stops the entry.
using InflateProgress = std::function<bool(int64_t done, int64_t total)>;

struct InflateResult {
  enum class Outcome {
    Ok,
    Refused, // an unsafe name, a link or device, an encrypted or oversized entry: nothing was read
    Damaged, // the library failed or warned (e.g. a bad CRC), or more or fewer bytes came than recorded
    Aborted, // progress answered false
  };
  Outcome Status = Outcome::Ok;
  std::string Reason;        // the library's or our own words
  std::string TemporaryPath; // Ok and not in memory: the (closed) file that holds the entry
};

// Reads the cursor's current entry (name as listed) into to. Memory is grown with the bytes
// that actually arrive, never from the recorded size alone; a file is written through the file
// layer, runs of zero blocks as holes. On any outcome but Ok, memory is left empty and the
// file is removed. Throws FileError when the file cannot be made or written (it is removed
// first); std::bad_alloc passes through likewise.
InflateResult InflateEntry(ArchiveCursor &cursor, const std::string &name, const EntryDestination &to,
                           const InflateProgress &progress);

} // namespace snipwell
