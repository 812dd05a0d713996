// The trim rules of DS and GBA images, over any seekable stream.
#include "engine/TrimAnalysis.h"

#include "formats/NdsHeader.h"
#include "shell/MainWindowState.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace snipwell {

namespace {

// Shortest image that is analysed at all.
constexpr int32_t MinimumImageLength = 512;
// The download-play ("wifi") block that may follow the used size.
constexpr int32_t WifiBlockLength = 136;
constexpr uint32_t WifiSumAllFF = 136 * 255;
// Untrimmed DS images are whole mebibytes.
constexpr int64_t Mebibyte = 1048576;
// Lengths of known harmful images.
constexpr int64_t BrickerLengths[] = {151361, 548673};

// True when every byte is 0x00 or 0xFF: rotating each byte by one bit changes any other value.
bool AllFiller(const uint8_t *bytes, size_t count) {
  // A byte is 0x00 or 0xFF when it equals itself rotated by one bit. Whole 4 KiB runs are
  // checked without a branch inside, which the compiler turns into vector code.
  constexpr size_t Run = 4096;
  size_t i = 0;
  for (; i + Run <= count; i += Run) {
    uint64_t differs = 0;
    for (size_t k = 0; k < Run; k += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i + k, 8);
      const uint64_t rotated = ((word >> 1) & 0x7F7F7F7F7F7F7F7FULL) | ((word << 7) & 0x8080808080808080ULL);
      differs |= rotated ^ word;
    }
    if (differs != 0)
      return false;
  }
  for (; i < count; ++i)
    if (bytes[i] != 0x00 && bytes[i] != 0xFF)
      return false;
  return true;
}

// True when all count bytes are the same byte (a block equals itself shifted by one).
bool AllSameByte(const uint8_t *bytes, size_t count) {
  return count < 2 || std::memcmp(bytes, bytes + 1, count - 1) == 0;
}

class Analysis : VerdictBuilder {
public:
  Analysis(Stream &image, int64_t length, const std::string &name, const AnalysisOptions &options,
           const std::function<void()> &pump)
      : VerdictBuilder(name), image_(image), length_(length), options_(options), pump_(pump) {}

  TrimVerdict Run() {
    if (length_ > LargestImage) {
      Refuse("ERROR: Incorrect File: ");
      return verdict_;
    }
    if (options_.IsGba)
      Gba(static_cast<int32_t>(length_));
    else
      Ds(static_cast<int32_t>(length_));
    return verdict_;
  }

private:
  void Pump() {
    if (pump_)
      pump_();
  }
  void ReadExactAt(int64_t offset, void *destination, size_t count) {
    image_.Seek(offset);
    image_.ReadExact(destination, count);
  }

  void Gba(int32_t length) {
    if (length < MinimumImageLength) {
      Refuse("ERROR: Incorrect File: ");
      return;
    }
    if (options_.OnlyPatch) {
      verdict_.TrimmedLength = length;
      return;
    }
    std::array<uint8_t, 3> tail{};
    ReadExactAt(length - 3, tail.data(), tail.size());
    int filler = -1;
    if (tail[0] == 0xFF && tail[1] == 0xFF && tail[2] == 0xFF)
      filler = 0xFF;
    else if (tail[0] == 0x00 && tail[1] == 0x00 && tail[2] == 0x00)
      filler = 0x00;

    // K: the position just behind the last byte that differs from the filler (0 if all are
    // filler). Walked backwards a block at a time, which gives the same K as scanning a whole
    // copy of the image without holding one.
    int64_t k = length;
    if (filler >= 0) {
      std::vector<uint8_t> block(AnalysisBlock);
      bool found = false;
      while (k > 0 && !found) {
        const auto size = static_cast<size_t>(std::min<int64_t>(k, static_cast<int64_t>(AnalysisBlock)));
        ReadExactAt(k - static_cast<int64_t>(size), block.data(), size);
        size_t j = size;
        while (j > 0 && block[j - 1] == filler)
          --j;
        found = j > 0;
        k -= static_cast<int64_t>(size - j);
      }
    }
    Pump();

    if (filler < 0) {
      SkipIt("SKIP: File already trimmed: ");
    } else if (k > 1) {
      if (options_.Reference != nullptr && CheckReversible(k) == Reversibility::Refused)
        return;
      verdict_.TrimmedLength = static_cast<int32_t>(k);
    } else {
      SkipIt("SKIP: Error while trimming: ");
    }
  }

  void Ds(int32_t length) {
    if (length_ == BrickerLengths[0] || length_ == BrickerLengths[1])
      Line("WARNING: POSSIBLE BRICKER: ", LineEffect::Bricker);
    if (length < MinimumImageLength) {
      Refuse("ERROR: Incorrect File: ");
      return;
    }

    // Bytes of the header that lie beyond a short file read as zero.
    const DsLayout layout = ReadDsLayout(image_);
    const int64_t l = length;
    if (layout.IsDsi)
      Line("INFO: DSi image: ");
    // The declared used size, the DSi area included.
    const int64_t t = DsUsedSize(layout);

    if (t > l || t == 0) {
      Refuse("ERROR: File size mismatch or previously ovevavazaed: ");
      return;
    }
    if (t < l && l < t + WifiBlockLength) {
      Refuse("ERROR: Previous trimming was wrong. Untrimmed source rom needed: ");
      return;
    }
    if (l == t) {
      SkipIt("SKIP: File already trimmed (wifi status unknown): ");
      return;
    }

    // l >= t + 136: something will be cut. A region of the image that the header declares and
    // that reaches past the used size means the size field cannot be trusted.
    if (DeclaresDataBeyond(layout, t, l)) {
      Refuse("ERROR: Header declares data beyond its used size: ");
      return;
    }

    if (l > t + WifiBlockLength && l % Mebibyte != 0)
      Line("WARNING: File was previously trimmed incorrectly (or rom is homebrew). Proceeding to fix: ");

    std::array<uint8_t, WifiBlockLength> block{};
    ReadExactAt(t, block.data(), block.size());
    uint32_t sum = 0;
    for (uint8_t b : block)
      sum += b;
    verdict_.HasWifiBlock = sum != WifiSumAllFF && sum != 0;

    if (verdict_.HasWifiBlock && l == t + WifiBlockLength) {
      SkipIt("SKIP: File already trimmed (WIFI data found): ");
      return;
    }
    if (!verdict_.HasWifiBlock && l == t + WifiBlockLength)
      Line("WARNING: File was previously trimmed incorrectly. Proceeding to fix: ");

    const int64_t cut = verdict_.HasWifiBlock ? t + WifiBlockLength : t;
    // A cut that is one repeated filler byte needs no further filler check.
    Reversibility reversible = Reversibility::NotKnown;
    if (options_.Reference != nullptr) {
      reversible = CheckReversible(cut);
      if (reversible == Reversibility::Refused)
        return;
    }
    if (options_.VerifyFiller && reversible != Reversibility::Reversible && !TailIsFiller(cut, l)) {
      Refuse("ERROR: Data found after the used size: ");
      return;
    }
    if (verdict_.HasWifiBlock)
      Line("INFO: Wifi game: ", LineEffect::WifiGame);
    verdict_.TrimmedLength = static_cast<int32_t>(cut);
  }

  bool DeclaresDataBeyond(const DsLayout &layout, int64_t usedSize, int64_t length) {
    // A region counts when some of its bytes lie in the file behind the used size.
    const auto beyond = [&](const DsRegion &region) {
      return region.Size > 0 && region.Offset < length && region.End() > usedSize;
    };
    if (std::any_of(std::begin(layout.Classic), std::end(layout.Classic), beyond))
      return true;
    if (layout.IsDsi && std::any_of(std::begin(layout.Dsi), std::end(layout.Dsi), beyond))
      return true;
    const int64_t banner = layout.BannerOffset;
    if (banner != 0 && banner + 2 <= length) {
      std::array<uint8_t, 2> version{};
      ReadExactAt(banner, version.data(), version.size());
      if (beyond({banner, BannerLength(static_cast<uint16_t>(version[0] | version[1] << 8))}))
        return true;
    }
    return false;
  }

  enum class Reversibility { NotKnown, Reversible, Refused };

  // With a catalogue: an image it knows keeps its way back, so the cut may only remove one
  // filler byte repeated (0xFF or 0x00, the fills a restore pads with); mixed 0x00/0xFF filler
  // would pass the filler check yet could not be restored byte for byte. Logs which entry the
  // image is, or that it is none (then the usual rules alone decide).
  Reversibility CheckReversible(int64_t cut) {
    const std::optional<ReferenceMatch> match = options_.Reference->Find(image_, length_, {}, pump_);
    if (!match) {
      Line("INFO: Not in the DAT: ");
      return Reversibility::NotKnown;
    }
    Line("INFO: In the DAT as \"" + ShownName(match->EntryName) + "\": ");
    if (!TailIsOneFiller(cut, length_)) {
      Refuse("ERROR: Trim would not be reversible: ");
      return Reversibility::Refused;
    }
    return Reversibility::Reversible;
  }

  // True when the bytes from..to are all 0xFF or all 0x00.
  bool TailIsOneFiller(int64_t from, int64_t to) {
    constexpr size_t VerifyBlock = 1 << 20;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(to - from, VerifyBlock)));
    int filler = -1;
    for (int64_t position = from; position < to;) {
      const auto size = static_cast<size_t>(std::min<int64_t>(to - position, VerifyBlock));
      ReadExactAt(position, block.data(), size);
      if (filler < 0)
        filler = block[0];
      if ((filler != 0x00 && filler != 0xFF) || block[0] != filler || !AllSameByte(block.data(), size))
        return false;
      position += static_cast<int64_t>(size);
      Pump();
    }
    return true;
  }

  bool TailIsFiller(int64_t from, int64_t to) {
    // Large blocks: this reads everything the cut removes, up to hundreds of megabytes.
    constexpr size_t VerifyBlock = 128 << 10;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(to - from, VerifyBlock)));
    for (int64_t position = from; position < to;) {
      const auto size = static_cast<size_t>(std::min<int64_t>(to - position, VerifyBlock));
      ReadExactAt(position, block.data(), size);
      if (!AllFiller(block.data(), size))
        return false;
      position += static_cast<int64_t>(size);
      Pump();
    }
    return true;
  }

  Stream &image_;
  const int64_t length_;
  const AnalysisOptions &options_;
  const std::function<void()> &pump_;
};

} // namespace

int64_t DsUsedSize(const DsLayout &layout) {
  int64_t used = layout.RomSize;
  if (layout.IsDsi) {
    used = std::max<int64_t>(used, layout.DsiRomSize);
    for (const DsRegion &region : layout.Dsi)
      if (region.Size > 0)
        used = std::max(used, region.End());
  }
  return used;
}

TrimVerdict AnalyseImage(Stream &image, int64_t length, const std::string &name, const AnalysisOptions &options,
                         const std::function<void()> &pump) {
  return Analysis(image, length, name, options, pump).Run();
}

} // namespace snipwell
