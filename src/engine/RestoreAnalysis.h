// The restore decision: from an image's bytes alone (and, given one, a catalogue of known-good
// dumps), to what size a trimmed image is padded back and with which byte, or why it is left
// as it is. Like the trim analysis it opens no file and counts nothing; the run applies it.
#pragma once

#include "engine/ReferenceCatalog.h"
#include "engine/TrimAnalysis.h"

#include <functional>
#include <string>

namespace snipwell {

// The byte a restore pads with.
enum class RestoreFill {
  Ff,   // 0xFF, the filler of cartridge dumps
  Zero, // 0x00
  Auto, // whichever gives an entry of the catalogue (needs one)
};

struct RestoreOptions {
  bool IsGba = false;
  RestoreFill Fill = RestoreFill::Ff;
  // Set: the image is padded to the size of the catalogue's entry it becomes, and only then.
  const ReferenceCatalog *Reference = nullptr;
};

// The largest capacity byte (header offset 0x14) taken as written: 128 KiB << 14 = 2 GiB. The
// largest cartridges made hold 512 MiB (byte 12); a larger byte is a damaged header.
inline constexpr int LargestCapacityShift = 14;

// Decides about the image of `length` bytes in `image`, named `name` in the lines. Not Skip:
// the output is the TrimmedLength (= length) bytes of the image followed by PadLength bytes of
// PadByte. A short read is a FileError.
TrimVerdict AnalyseRestore(Stream &image, int64_t length, const std::string &name, const RestoreOptions &options,
                           const std::function<void()> &pump = {});

// "0xFF" or "0x00".
std::string FillText(uint8_t fill);

} // namespace snipwell
