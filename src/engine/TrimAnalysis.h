// The trim analysis: from an image's bytes alone, whether it is cut, skipped or refused, to what
// length, and the log lines that say so. No file is opened and nothing is counted here; the run
// applies the verdict.
#pragma once

#include "engine/ReferenceCatalog.h"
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
  // Set (a DAT was given): an image the catalogue knows is cut only when the cut can be undone,
  // that is when everything it removes is one byte, 0xFF or 0x00, repeated.
  const ReferenceCatalog *Reference = nullptr;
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
  // A restore: PadLength bytes of PadByte follow the TrimmedLength bytes kept (0 for a trim).
  int64_t PadLength = 0;
  uint8_t PadByte = 0xFF;
  std::vector<VerdictLine> Lines;
};

// What the analyses share: the verdict being built, each of whose lines is a text followed by
// the image's name.
class VerdictBuilder {
protected:
  explicit VerdictBuilder(const std::string &name) : name_(name) {}

  void Line(const std::string &text, LineEffect effect = LineEffect::None) {
    verdict_.Lines.push_back({text + name_, effect});
  }
  // An "ERROR:"/"Error:" line (ErrorCount + 1), and nothing is written.
  void Refuse(const std::string &text) {
    Line(text, LineEffect::Error);
    verdict_.Skip = true;
  }
  // A "SKIP:" line (SkipCount + 1), and nothing is written.
  void SkipIt(const std::string &text) {
    Line(text, LineEffect::Skip);
    verdict_.Skip = true;
  }

  const std::string &name_;
  TrimVerdict verdict_;
};

// Images are read through blocks of this size.
inline constexpr size_t AnalysisBlock = 32768;
// Images of 2 GiB or more are refused: the rules compare 32-bit lengths.
inline constexpr int64_t LargestImage = 0x7FFFFFFF;

struct DsLayout;
// The used size of a DS image: the size at 0x80; on a DSi image the largest of that size, the
// size at 0x210 and the end of every DSi region, since the DSi area lies behind the size at 0x80.
int64_t DsUsedSize(const DsLayout &layout);

// Decides about the image of `length` bytes in `image` (read from offset 0), named `name` in
// the lines. `pump` runs between the blocks of long reads. A short read of the image is a
// FileError.
TrimVerdict AnalyseImage(Stream &image, int64_t length, const std::string &name, const AnalysisOptions &options,
                         const std::function<void()> &pump = {});

} // namespace snipwell
