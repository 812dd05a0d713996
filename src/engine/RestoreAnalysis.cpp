// The restore rules of DS and GBA images, over any seekable stream.
#include "engine/RestoreAnalysis.h"

#include "formats/NdsHeader.h"
#include "shell/MainWindowState.h"

#include <bit>

namespace snipwell {

namespace {

// A DS image holds at least its header (GBATEK, "DS Cartridge Header": 0x200 bytes).
constexpr int64_t MinimumDsLength = 0x200;
// Header byte 0x14, the chip size: 128 KiB << n (GBATEK, "DS Cartridge Header").
constexpr int64_t CapacityOffset = 0x14;
constexpr int64_t CapacityUnit = 128 * 1024;

class Restore : VerdictBuilder {
public:
  Restore(Stream &image, int64_t length, const std::string &name, const RestoreOptions &options,
          const std::function<void()> &pump)
      : VerdictBuilder(name), image_(image), length_(length), options_(options), pump_(pump) {}

  TrimVerdict Run() {
    if (length_ > LargestImage || length_ < 1) {
      Refuse("ERROR: Incorrect File: ");
      return verdict_;
    }
    if (options_.Reference != nullptr)
      FromCatalogue();
    else if (options_.Fill == RestoreFill::Auto)
      Refuse("ERROR: The fill can only be chosen from a DAT: ");
    else if (options_.IsGba)
      Gba();
    else
      Ds();
    return verdict_;
  }

private:
  uint8_t ChosenFill() const { return options_.Fill == RestoreFill::Zero ? 0x00 : 0xFF; }

  void PadTo(int64_t size, uint8_t fill, const std::string &how) {
    verdict_.TrimmedLength = static_cast<int32_t>(length_);
    verdict_.PadLength = size - length_;
    verdict_.PadByte = fill;
    Line("INFO: Padded to " + std::to_string(size) + " bytes with " + FillText(fill) + how + ": ");
  }

  // The catalogue decides the size and, with Auto, the fill: an image is padded only into an
  // entry it then is, byte for byte.
  void FromCatalogue() {
    std::vector<uint8_t> fills;
    if (options_.Fill != RestoreFill::Zero)
      fills.push_back(0xFF);
    if (options_.Fill != RestoreFill::Ff)
      fills.push_back(0x00);
    const std::optional<ReferenceMatch> match = options_.Reference->Find(image_, length_, fills, pump_);
    if (!match) {
      Refuse(fills.size() == 2 ? "ERROR: No DAT entry matches the image padded with 0xFF or 0x00: "
                               : "ERROR: No DAT entry matches the image padded with " + FillText(fills[0]) + ": ");
      return;
    }
    const std::string entry = " as DAT entry \"" + ShownName(match->EntryName) + "\"";
    if (match->PadLength == 0) {
      Line("INFO: In the DAT as \"" + ShownName(match->EntryName) + "\": ");
      SkipIt("SKIP: File already full size: ");
      return;
    }
    PadTo(match->Size, match->PadByte, entry);
  }

  // Cartridge dumps are a power of two long, the size of the mask ROM; a homebrew image need not
  // be, and only a DAT can tell its size then.
  void Gba() {
    const auto full = static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(length_)));
    if (full == length_) {
      SkipIt("SKIP: File already full size: ");
      return;
    }
    PadTo(full, ChosenFill(), "");
  }

  void Ds() {
    if (length_ < MinimumDsLength) {
      Refuse("ERROR: Incorrect File: ");
      return;
    }
    uint8_t shift = 0;
    image_.Seek(CapacityOffset);
    image_.ReadExact(&shift, 1);
    if (shift > LargestCapacityShift) {
      Refuse("ERROR: Header declares no known capacity (byte " + std::to_string(shift) + "): ");
      return;
    }
    const int64_t capacity = CapacityUnit << shift;
    if (length_ > capacity) {
      Refuse("ERROR: File is larger than its capacity (" + std::to_string(capacity) + " bytes): ");
      return;
    }
    if (length_ == capacity) {
      SkipIt("SKIP: File already full size: ");
      return;
    }
    // Padding gives back filler, never data: an image cut inside its used size stays damaged.
    const DsLayout layout = ReadDsLayout(image_);
    if (DsUsedSize(layout) > length_)
      Line("WARNING: File is shorter than its used size, padding does not bring back what is missing: ");
    PadTo(capacity, ChosenFill(), "");
  }

  Stream &image_;
  const int64_t length_;
  const RestoreOptions &options_;
  const std::function<void()> &pump_;
};

} // namespace

std::string FillText(uint8_t fill) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[fill >> 4] + digits[fill & 0xF];
}

TrimVerdict AnalyseRestore(Stream &image, int64_t length, const std::string &name, const RestoreOptions &options,
                           const std::function<void()> &pump) {
  return Restore(image, length, name, options, pump).Run();
}

} // namespace snipwell
