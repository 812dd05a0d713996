// The GBA SRAM patcher: rewrites known EEPROM and flash save routines so a game saves to SRAM.
#pragma once

#include "io/Stream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace snipwell {

using LogSink = std::function<void(const std::string &)>;

// Patches the complete image held by output (readable, writable, seekable) in place and
// reports the outcome through addLog. The image is read once, front to back, and searched as
// it comes in; only the patched ranges are written back, after the whole image was searched.
// Throws FileError when the stream delivers less than its size, before anything is written.
void SRAMPatch(Stream &output, const LogSink &addLog);

// The image is read in blocks of this size through one buffer, so that patching a large image
// neither holds a second copy of it nor pays for fresh memory.
inline constexpr size_t SramReadBlock = size_t{256} << 10;

// Where the relocated EEPROM V111 routine goes: the end of the image's data before its trailing
// run of fill (0xFF or 0x00, recognised by the last three bytes), rounded up to a multiple of 16.
int64_t FindFreeSpace(std::span<const uint8_t> image);

inline constexpr int64_t NotFound = -1;

// The first occurrence of each of a set of needles, for all needles in one pass. The haystack
// may come whole or as a series of windows, each with its offset in the haystack; an
// occurrence is seen in a window that holds all of it, so consecutive windows must overlap by
// at least LongestNeedle() - 1 bytes. The needles are not copied: they must outlive the search.
class FirstOccurrences {
public:
  explicit FirstOccurrences(std::span<const std::span<const uint8_t>> needles);

  void Search(std::span<const uint8_t> window, int64_t offset);
  // Per needle, in the order given: the smallest offset seen so far, or NotFound.
  const std::vector<int64_t> &First() const { return first_; }
  size_t LongestNeedle() const { return longest_; }

private:
  struct Candidate {
    unsigned Pair;
    size_t Needle;
    size_t Offset; // of the pair inside the needle
  };

  std::vector<std::span<const uint8_t>> needles_;
  std::vector<int64_t> first_;
  size_t shortest_ = 0;
  size_t longest_ = 0;
  std::vector<Candidate> candidates_; // sorted by Pair
  std::vector<uint64_t> pairBits_;    // one bit per byte pair that starts a candidate
};

std::vector<int64_t> FindFirstOccurrences(std::span<const uint8_t> haystack,
                                          std::span<const std::span<const uint8_t>> needles);

} // namespace snipwell
