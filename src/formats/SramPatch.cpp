// The GBA SRAM patcher: table patching of known save-library versions and the EEPROM V111
// relocation, after one pass over the image that finds everything they need.
#include "formats/SramPatch.h"

#include "formats/SramPatchTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace snipwell {

namespace {

using sram::ByteString;
using sram::SramPatchTable;

constexpr std::string_view NotPossible = "SRAM Patch Not Possible on this Rom or it's already patched.";
constexpr std::string_view V111Patched = "SRAM Patched: SRAM_EEProm_V111";

// The jump word and the return word keep 0x08 as their high byte, so they carry only the low
// 24 bits of an offset: anything at 16 MiB or beyond cannot be reached through them.
constexpr int64_t ReachableOffsets = 0x1000000;
// The return address is 32 bytes behind the start of V111Sig, with the Thumb bit set.
constexpr int64_t V111ReturnDistance = 33;
constexpr size_t V111JumpTarget = 4;      // bytes 4-6 of V111Jump
constexpr size_t V111ReturnAddress = 184; // bytes 184-186 of V111Routine

constexpr size_t FillRunMinimum = 3;
constexpr size_t FreeSpaceAlignment = 16;

bool SameBytes(ByteString a, ByteString b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void WriteAt(Stream &output, int64_t offset, ByteString bytes) {
  output.Seek(offset);
  output.Write(bytes.data(), bytes.size());
}

// Stores the low 24 bits of value, little-endian, at bytes[at..at+2].
template <size_t N> void PutLow24(std::array<uint8_t, N> &bytes, size_t at, int64_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  bytes[at + 2] = static_cast<uint8_t>(value >> 16);
}

// The end of the data before a trailing run of fill, gathered from the image's blocks in order.
class FreeSpaceTracker {
public:
  void Feed(std::span<const uint8_t> block) {
    for (size_t k = 0; k < 2; ++k) {
      size_t j = block.size();
      while (j > 0 && block[j - 1] == Fills[k])
        --j;
      if (j > 0)
        dataEnd_[k] = length_ + static_cast<int64_t>(j);
    }
    for (const uint8_t b : block.last(std::min(block.size(), tail_.size()))) {
      std::shift_left(tail_.begin(), tail_.end(), 1);
      tail_.back() = b;
    }
    length_ += static_cast<int64_t>(block.size());
  }

  int64_t Offset() const {
    int64_t end = length_;
    // The last three bytes decide the fill; with fewer than three there is none.
    for (size_t k = 0; k < 2; ++k)
      if (length_ >= static_cast<int64_t>(tail_.size()) &&
          std::all_of(tail_.begin(), tail_.end(), [&](uint8_t b) { return b == Fills[k]; }))
        end = dataEnd_[k];
    return (end + FreeSpaceAlignment - 1) / FreeSpaceAlignment * FreeSpaceAlignment;
  }

private:
  static constexpr std::array<uint8_t, 2> Fills = {0xFF, 0x00};
  int64_t length_ = 0;
  std::array<int64_t, 2> dataEnd_{}; // behind the last byte that is not Fills[k]
  std::array<uint8_t, FillRunMinimum> tail_{};
};

// What the patcher needs to know of the image, gathered in one pass over the stream before
// anything is written: the first occurrence of every byte string it looks for (rows share
// signatures, so each distinct string is searched once) and the free space at its end.
class ImageFacts {
public:
  explicit ImageFacts(Stream &image) {
    for (const auto &row : SramPatchTable)
      Add(row.Signature);
    Add(sram::V111Sig);
    Add(sram::V111FixFind);

    FirstOccurrences search(needles_);
    FreeSpaceTracker freeSpace;
    const int64_t length = image.Size();
    // Each window holds the tail of the one before, so no occurrence falls between two.
    const size_t overlap = search.LongestNeedle() - 1;
    std::vector<uint8_t> buffer(overlap + static_cast<size_t>(std::min<int64_t>(length, SramReadBlock)));
    size_t carried = 0;
    int64_t done = 0;
    image.Seek(0);
    while (done < length) {
      const auto want = static_cast<size_t>(std::min<int64_t>(length - done, SramReadBlock));
      const size_t got = image.Read(buffer.data() + carried, want);
      if (got != want)
        throw FileError("Stream read error: " + std::to_string(done + static_cast<int64_t>(got)) + " of " +
                        std::to_string(length) + " bytes read");
      freeSpace.Feed(std::span(buffer.data() + carried, got));
      search.Search(std::span(buffer.data(), carried + got), done - static_cast<int64_t>(carried));
      done += static_cast<int64_t>(got);
      const size_t keep = std::min(overlap, carried + got);
      std::memmove(buffer.data(), buffer.data() + carried + got - keep, keep);
      carried = keep;
    }
    first_ = search.First();
    freeSpace_ = freeSpace.Offset();
  }

  int64_t Find(ByteString needle) const { return first_[IndexOf(needle)]; }
  int64_t FreeSpace() const { return freeSpace_; }

private:
  void Add(ByteString needle) {
    if (IndexOf(needle) == needles_.size())
      needles_.push_back(needle);
  }
  size_t IndexOf(ByteString needle) const {
    return static_cast<size_t>(
        std::find_if(needles_.begin(), needles_.end(), [&](ByteString known) { return SameBytes(known, needle); }) -
        needles_.begin());
  }

  std::vector<ByteString> needles_;
  std::vector<int64_t> first_;
  int64_t freeSpace_ = 0;
};

// The first row of the version that the final row at index finalRow completes.
size_t VersionStart(size_t finalRow) {
  size_t start = finalRow;
  while (start > 0 && SramPatchTable[start - 1].FinalLog.empty())
    --start;
  return start;
}

// Two pairs of library versions end with the same final row: flash 1M V102 and V103, flash
// V123/V124 and V125/V126. The earlier version's final row comes first in the table and would
// always end the patcher, so the later version would never be patched with its own rows nor
// logged. A final row therefore gives way to a later final row that repeats it when every row
// of the later version whose signature the earlier version lacks is found in the image; the
// rows in between then apply and the later row ends the patcher with its own line. An image
// that lacks any of those signatures is patched as the earlier version.
bool GivesWayToLaterVersion(size_t finalRow, const ImageFacts &search) {
  const auto &ending = SramPatchTable[finalRow];
  for (size_t later = finalRow + 1; later < SramPatchTable.size(); ++later) {
    const auto &candidate = SramPatchTable[later];
    if (candidate.FinalLog.empty() || !SameBytes(candidate.Signature, ending.Signature) ||
        !SameBytes(candidate.Patch, ending.Patch))
      continue;
    bool anyOwn = false;
    bool allOwnFound = true;
    for (size_t row = VersionStart(later); row < later; ++row) {
      const ByteString signature = SramPatchTable[row].Signature;
      const bool shared = std::any_of(SramPatchTable.begin() + static_cast<ptrdiff_t>(VersionStart(finalRow)),
                                      SramPatchTable.begin() + static_cast<ptrdiff_t>(finalRow + 1),
                                      [&](const auto &earlier) { return SameBytes(earlier.Signature, signature); });
      if (shared)
        continue;
      anyOwn = true;
      allOwnFound = allOwnFound && search.Find(signature) != NotFound;
    }
    return anyOwn && allOwnFound;
  }
  return false;
}

} // namespace

FirstOccurrences::FirstOccurrences(std::span<const std::span<const uint8_t>> needles)
    : needles_(needles.begin(), needles.end()), first_(needles.size(), NotFound) {
  if (needles_.empty())
    return;
  const auto [shortest, longest] = std::minmax_element(needles_.begin(), needles_.end(),
                                                       [](ByteString a, ByteString b) { return a.size() < b.size(); });
  shortest_ = shortest->size();
  longest_ = longest->size();
  if (shortest_ < 2)
    return;

  // An occurrence of a needle starting at s holds the byte pairs that start at s, s + 1, ...,
  // s + stride - 1, and exactly one of these offsets is a multiple of stride. So the pairs at
  // offsets 0, stride, 2 * stride, ... of a window are enough to find every occurrence in it:
  // where such a pair is none of the needles' first stride pairs, no needle starts at any of
  // the stride offsets that would put that pair there. Pairs that do start a needle are rare,
  // and each one names the starts to verify.
  const size_t stride = shortest_ - 1;
  pairBits_.assign(65536 / 64, 0);
  for (size_t k = 0; k < needles_.size(); ++k)
    for (size_t j = 0; j < stride; ++j) {
      const unsigned pair = needles_[k][j] | static_cast<unsigned>(needles_[k][j + 1]) << 8;
      pairBits_[pair >> 6] |= uint64_t{1} << (pair & 63);
      candidates_.push_back({pair, k, j});
    }
  std::sort(candidates_.begin(), candidates_.end(),
            [](const Candidate &a, const Candidate &b) { return a.Pair < b.Pair; });
}

void FirstOccurrences::Search(std::span<const uint8_t> window, int64_t offset) {
  const auto keep = [&](size_t needle, size_t start) {
    int64_t &found = first_[needle];
    const int64_t at = offset + static_cast<int64_t>(start);
    if (found == NotFound || at < found)
      found = at;
  };
  if (needles_.empty())
    return;
  if (shortest_ < 2) {
    // Too short for the pair filter: one plain search per needle.
    for (size_t k = 0; k < needles_.size(); ++k) {
      const auto at = std::search(window.begin(), window.end(), needles_[k].begin(), needles_[k].end());
      if (at != window.end() || needles_[k].empty())
        keep(k, static_cast<size_t>(at - window.begin()));
    }
    return;
  }

  const size_t stride = shortest_ - 1;
  const uint8_t *bytes = window.data();
  const size_t length = window.size();
  for (size_t i = 0; i + 1 < length; i += stride) {
    const unsigned pair = bytes[i] | static_cast<unsigned>(bytes[i + 1]) << 8;
    if ((pairBits_[pair >> 6] >> (pair & 63) & 1) == 0)
      continue;
    const auto [from, to] = std::equal_range(candidates_.begin(), candidates_.end(), Candidate{pair, 0, 0},
                                             [](const Candidate &a, const Candidate &b) { return a.Pair < b.Pair; });
    for (auto c = from; c != to; ++c) {
      if (i < c->Offset)
        continue;
      const size_t start = i - c->Offset;
      const ByteString needle = needles_[c->Needle];
      if (needle.size() <= length - start && std::memcmp(bytes + start, needle.data(), needle.size()) == 0)
        keep(c->Needle, start);
    }
  }
}

std::vector<int64_t> FindFirstOccurrences(std::span<const uint8_t> haystack,
                                          std::span<const std::span<const uint8_t>> needles) {
  FirstOccurrences search(needles);
  search.Search(haystack, 0);
  return search.First();
}

int64_t FindFreeSpace(std::span<const uint8_t> image) {
  FreeSpaceTracker tracker;
  tracker.Feed(image);
  return tracker.Offset();
}

void SRAMPatch(Stream &output, const LogSink &addLog) {
  // Every search is done before the first write, so each one sees the image as it was before
  // patching.
  const ImageFacts search(output);

  // Rows found stay written even when no final row follows.
  for (size_t row = 0; row < SramPatchTable.size(); ++row) {
    const auto &entry = SramPatchTable[row];
    const int64_t at = search.Find(entry.Signature);
    if (at == NotFound)
      continue;
    WriteAt(output, at, entry.Patch);
    if (!entry.FinalLog.empty() && !GivesWayToLaterVersion(row, search)) {
      addLog(std::string(entry.FinalLog));
      return;
    }
  }

  const int64_t p = search.Find(sram::V111Sig);
  if (p == NotFound) {
    addLog(std::string(NotPossible));
    return;
  }
  const int64_t q = search.FreeSpace();
  if (q + 1 >= ReachableOffsets || p + V111ReturnDistance >= ReachableOffsets) {
    // A jump to the low 24 bits would land in the wrong place: leave the routine alone.
    addLog(std::string(NotPossible));
    return;
  }

  auto jump = sram::V111Jump;
  PutLow24(jump, V111JumpTarget, q + 1); // Thumb bit set
  WriteAt(output, p, jump);
  const int64_t fix = search.Find(sram::V111FixFind);
  if (fix != NotFound)
    WriteAt(output, fix, sram::V111FixPut);
  auto routine = sram::V111Routine;
  PutLow24(routine, V111ReturnAddress, p + V111ReturnDistance);
  // Behind the end of the image the stream grows; a gap before q reads as zeros.
  WriteAt(output, q, routine);
  addLog(std::string(V111Patched));
}

} // namespace snipwell
