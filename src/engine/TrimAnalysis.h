// The trim analysis: from an image's bytes alone, whether it is cut, skipped or refused, to what
// length, and the log lines that say so. No file is opened and nothing is counted here; the run
// applies the verdict.
#pragma once

#include "io/Stream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace snipwell {

struct AnalysisOptions {
  bool IsGba = false;
  bool OnlyPatch = false; // GBA images: keep the length, so that only the SRAM patch changes them
  // DS images are cut only when every byte the cut removes is 0x00 or 0xFF.
  bool VerifyFiller = true;
};

// What a log line of the verdict does besides being logged.
enum class LineEffect {
  None,
  Error,    // ErrorCount + 1
  Skip,     // SkipCount + 1
  WifiGame, // WifiGameCount + 1
  Bricker,  // the "POSSIBLE BRICKER" message box follows the line
};

struct VerdictLine {
  std::string Text;
  LineEffect Effect = LineEffect::None;

  bool operator==(const VerdictLine &) const = default;
};

struct TrimVerdict {
  bool Skip = false;         // refused or skipped: nothing is written
  int32_t TrimmedLength = 0; // the output's length when not Skip
  bool HasWifiBlock = false; // DS: the 136 bytes behind the used size hold data
  std::vector<VerdictLine> Lines;
};

// Images are read through blocks of this size.
inline constexpr size_t AnalysisBlock = 32768;
// Images of 2 GiB or more are refused: the rules compare 32-bit lengths.
inline constexpr int64_t LargestImage = 0x7FFFFFFF;

// Decides about the image of `length` bytes in `image` (read from offset 0), named `name` in
// the lines. `pump` runs between the blocks of long reads. A short read of the image is a
// FileError.
TrimVerdict AnalyseImage(Stream &image, int64_t length, const std::string &name, const AnalysisOptions &options,
                         const std::function<void()> &pump = {});

} // namespace snipwell
