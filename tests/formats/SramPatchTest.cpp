// The GBA SRAM patcher on synthetic images: the rows of each library version, the versions that
// end with a shared row, the EEPROM V111 relocation and its free space, the one-pass search and
// a short read.
#include "formats/SramPatch.h"
#include "support/SramBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace snipwell {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

using namespace test::sram;

const std::string NotPossible = "SRAM Patch Not Possible on this Rom or it's already patched.";

// Bytes in 0x11-0x50 only: no signature can occur in them by chance, and they end in no fill.
// Room is reserved for a routine behind the end, so that large images are not copied to grow.
Bytes Plain(size_t length) {
  // The pattern repeats every 4096 bytes; large images are built from copies of one period.
  static const Bytes period = [] {
    Bytes bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(0x11 + (i * 7 + i / 64) % 0x40);
    return bytes;
  }();
  Bytes image;
  image.reserve(length + 256);
  while (image.size() < length)
    image.insert(image.end(), period.begin(),
                 period.begin() + static_cast<ptrdiff_t>(std::min(period.size(), length - image.size())));
  return image;
}

struct Write {
  size_t Offset;
  Bytes Data;
};

// The image with the writes applied in order; a write behind the end grows it with zeros.
Bytes With(Bytes image, const std::vector<Write> &writes) {
  for (const Write &w : writes) {
    if (w.Offset + w.Data.size() > image.size())
      image.resize(w.Offset + w.Data.size());
    std::copy(w.Data.begin(), w.Data.end(), image.begin() + static_cast<ptrdiff_t>(w.Offset));
  }
  return image;
}

struct Outcome {
  Bytes Image;
  Lines Log;
};

Outcome Patch(Bytes image) {
  MemoryStream stream;
  const auto middle = static_cast<int64_t>(image.size() / 2);
  stream.Bytes() = std::move(image);
  stream.Seek(middle); // where the stream stands does not matter
  Outcome outcome;
  SRAMPatch(stream, [&](const std::string &line) { outcome.Log.push_back(line); });
  outcome.Image = std::move(stream.Bytes());
  return outcome;
}

Bytes Word(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The jump over V111Sig to the routine at q, and the routine that returns behind p.
Bytes JumpTo(size_t q) {
  return Concat(Bytes(V111Jump.begin(), V111Jump.begin() + 4), Word(static_cast<uint32_t>(0x08000000 + q + 1)));
}
Bytes RoutineReturningTo(size_t p) {
  return Concat(Bytes(V111Routine.begin(), V111Routine.begin() + 184),
                Word(static_cast<uint32_t>(0x08000000 + p + 33)));
}

TEST(SramPatchRows, EachVersionGetsItsOwnRowsAndLine) {
  const struct {
    const char *Name;
    std::vector<Write> Signatures;
    std::vector<Write> Patches;
    std::string Log;
  } cases[] = {
      // Rows 5-31 and the V111 step are not tried: S07 (row 10) and V111Sig stay as they are.
      {"flash 1M V102",
       {{100, S01}, {400, S02}, {600, S03}, {800, S04}, {1000, S07}, {1200, V111Sig}},
       {{100, P01}, {400, P02}, {600, P03}, {800, P04}},
       "SRAM Patched: SRAM_Flash1M_V102"},
      {"flash 1M V102 with signatures at the very start and end",
       {{0, S01}, {400, S02}, {600, S03}, {1988, S04}},
       {{0, P01}, {400, P02}, {600, P03}, {1988, P04}},
       "SRAM Patched: SRAM_Flash1M_V102"},
      {"flash 1M V103",
       {{100, S01}, {400, S02}, {600, S05}, {700, S06}, {800, S04}},
       {{100, P01}, {400, P02}, {600, P03}, {700, P05}, {800, P04}},
       "SRAM Patched: SRAM_Flash1M_V103"},
      // S05 and S06 tell V103 from V102; rows found as well as those missing apply as usual.
      {"flash 1M V103 without its first two routines",
       {{600, S05}, {700, S06}, {800, S04}},
       {{600, P03}, {700, P05}, {800, P04}},
       "SRAM Patched: SRAM_Flash1M_V103"},
      // Without S06 the image is not the V103 library: S05 is left alone.
      {"flash 1M V102 that also holds S05",
       {{100, S01}, {400, S02}, {600, S03}, {700, S05}, {800, S04}},
       {{100, P01}, {400, P02}, {600, P03}, {800, P04}},
       "SRAM Patched: SRAM_Flash1M_V102"},
      // Row 15's signature is the start of S14.
      {"EEPROM V120-V122",
       {{300, S14}, {900, S13}},
       {{300, P10}, {900, P11}},
       "SRAM Patched: SRAM_EEProm_V120_V121_V122"},
      {"EEPROM V124", {{300, S14}, {900, S15}}, {{300, P10}, {900, P11}}, "SRAM Patched: SRAM_EEProm_V124"},
      {"flash V123/V124",
       {{100, S20}, {300, S21}, {500, S22}, {700, S23}},
       {{100, P07}, {300, P15}, {500, P16}, {700, P17}},
       "SRAM Patched: SRAM_Flash_V123_V124"},
      {"flash V125/V126",
       {{100, S20}, {300, S24}, {500, S25}, {700, S23}},
       {{100, P07}, {300, P18}, {500, P19}, {700, P17}},
       "SRAM Patched: SRAM_Flash_V125_V126"},
      // One of the two V125/V126 signatures is not enough.
      {"flash V123/V124 with one V125 signature",
       {{100, S20}, {300, S24}, {500, S22}, {700, S23}},
       {{100, P07}, {302, P15}, {500, P16}, {700, P17}},
       "SRAM Patched: SRAM_Flash_V123_V124"},
      // Rows written before the patcher gives up stay written.
      {"a lone row", {{400, S02}}, {{400, P02}}, NotPossible},
  };
  for (const auto &c : cases) {
    const Bytes image = With(Plain(2000), c.Signatures);
    const Outcome outcome = Patch(image);
    EXPECT_EQ(outcome.Log, Lines{c.Log}) << c.Name;
    EXPECT_EQ(outcome.Image, With(image, c.Patches)) << c.Name;
  }
}

TEST(SramPatchRows, OnlyTheFirstOccurrenceIsPatched) {
  const Bytes image = With(Plain(2000), {{200, S14}, {600, S14}, {1000, S15}, {1400, S15}});
  const Outcome outcome = Patch(image);
  EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_EEProm_V124"});
  EXPECT_EQ(outcome.Image, With(image, {{200, P10}, {1000, P11}}));
}

TEST(SramPatchV111, TrimmedImageGrowsBehindItsEnd) {
  const Bytes image = With(Plain(1000), {{200, V111Sig}, {500, V111FixFind}});
  const Outcome outcome = Patch(image);
  EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_EEProm_V111"});
  ASSERT_EQ(outcome.Image.size(), 1196u);
  EXPECT_EQ(
      outcome.Image,
      With(image, {{200, JumpTo(1008)}, {500, V111FixPut}, {1000, Bytes(8, 0)}, {1008, RoutineReturningTo(200)}}));
  EXPECT_EQ(Bytes(outcome.Image.begin() + 204, outcome.Image.begin() + 208), Hex("F1 03 00 08"));
}

TEST(SramPatchV111, UntrimmedImageTakesTheRoutineInsideItsFill) {
  for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
    Bytes image = With(Plain(4001), {{100, V111Sig}});
    image.resize(4001 + 4096, fill);
    const Outcome outcome = Patch(image);
    EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_EEProm_V111"}) << int{fill};
    EXPECT_EQ(outcome.Image, With(image, {{100, JumpTo(4016)}, {4016, RoutineReturningTo(100)}})) << int{fill};
  }
}

TEST(SramPatchV111, RefusesWhatTheJumpOrReturnWordCannotReach) {
  constexpr size_t Reach = 0x1000000;
  const struct {
    size_t SigAt;
    size_t DataEnd; // the routine goes to this, rounded up to 16
    bool Patched;
  } cases[] = {
      {Reach - 34, Reach - 26, true},  // returns to Reach - 1
      {Reach - 33, Reach - 25, false}, // would return to Reach
      {100, Reach - 16, true},         // routine at Reach - 16
      {100, Reach - 15, false},        // routine at Reach
  };
  for (const auto &c : cases) {
    Bytes image = With(Plain(c.DataEnd), {{c.SigAt, V111Sig}, {50, V111FixFind}});
    const Outcome outcome = Patch(image);
    if (c.Patched) {
      const size_t q = (c.DataEnd + 15) / 16 * 16;
      EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_EEProm_V111"}) << c.SigAt;
      EXPECT_TRUE(outcome.Image ==
                  With(std::move(image), {{c.SigAt, JumpTo(q)}, {50, V111FixPut}, {q, RoutineReturningTo(c.SigAt)}}))
          << c.SigAt << " " << c.DataEnd;
    } else {
      EXPECT_EQ(outcome.Log, Lines{NotPossible}) << c.SigAt;
      EXPECT_TRUE(outcome.Image == image) << c.SigAt << " " << c.DataEnd;
    }
  }
}

// The image is read in blocks; what lies across a block boundary must be seen as a whole.
TEST(SramPatch, SeesAcrossReadBlocks) {
  constexpr size_t Block = SramReadBlock;
  {
    // S01, the longest signature, with only its last byte in the second block.
    const Bytes image = With(Plain(2 * Block + 1000),
                             {{Block - 97, S01}, {Block + 500, S02}, {2 * Block - 5, S03}, {2 * Block + 300, S04}});
    const Outcome outcome = Patch(image);
    EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_Flash1M_V102"});
    EXPECT_TRUE(outcome.Image ==
                With(image, {{Block - 97, P01}, {Block + 500, P02}, {2 * Block - 5, P03}, {2 * Block + 300, P04}}));
  }
  {
    // A fill run over more than a whole block.
    Bytes image = With(Plain(Block + 5), {{Block - 4, V111Sig}});
    image.resize(3 * Block + 7, 0xFF);
    const Outcome outcome = Patch(image);
    EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_EEProm_V111"});
    EXPECT_TRUE(outcome.Image ==
                With(image, {{Block - 4, JumpTo(Block + 16)}, {Block + 16, RoutineReturningTo(Block - 4)}}));
  }
  {
    // The last three bytes lie in two blocks.
    Bytes image = With(Plain(Block - 1), {{100, V111Sig}});
    image.resize(Block + 2, 0x00);
    const Outcome outcome = Patch(image);
    EXPECT_EQ(outcome.Log, Lines{"SRAM Patched: SRAM_EEProm_V111"});
    EXPECT_TRUE(outcome.Image == With(image, {{100, JumpTo(Block)}, {Block, RoutineReturningTo(100)}}));
  }
}

TEST(SramPatch, ASecondRunFindsNothingLeftToPatch) {
  const Bytes images[] = {
      With(Plain(2000), {{100, S01}, {400, S02}, {600, S03}, {800, S04}}),
      With(Plain(2000), {{300, S14}, {900, S15}}),
      With(Plain(1000), {{200, V111Sig}, {500, V111FixFind}}),
  };
  for (const Bytes &image : images) {
    const Outcome first = Patch(image);
    ASSERT_NE(first.Log, Lines{NotPossible});
    const Outcome second = Patch(first.Image);
    EXPECT_EQ(second.Log, Lines{NotPossible});
    EXPECT_EQ(second.Image, first.Image);
  }
}

TEST(SramPatch, ImageWithoutKnownRoutinesIsLeftAlone) {
  for (const Bytes &image : {Bytes{}, Bytes{0x0E, 0x48}, Plain(3000)}) {
    const Outcome outcome = Patch(image);
    EXPECT_EQ(outcome.Log, Lines{NotPossible});
    EXPECT_EQ(outcome.Image, image);
  }
}

// A stream that reports a size but delivers less, and counts what is written to it.
class ShortStream final : public Stream {
public:
  explicit ShortStream(Bytes bytes) { inner_.Bytes() = std::move(bytes); }
  int64_t Size() const override { return inner_.Size(); }
  int64_t Position() const override { return inner_.Position(); }
  void Seek(int64_t position) override { inner_.Seek(position); }
  size_t Read(void *destination, size_t count) override {
    return inner_.Read(destination, std::min<size_t>(count, static_cast<size_t>(inner_.Size()) - 10));
  }
  void Write(const void *source, size_t count) override {
    ++Writes;
    inner_.Write(source, count);
  }
  void SetSize(int64_t size) override { inner_.SetSize(size); }
  int Writes = 0;

private:
  MemoryStream inner_;
};

TEST(SramPatch, AShortReadFailsBeforeAnythingIsWritten) {
  ShortStream stream(With(Plain(2000), {{300, S14}, {900, S15}}));
  Lines log;
  EXPECT_THROW(SRAMPatch(stream, [&](const std::string &line) { log.push_back(line); }), FileError);
  EXPECT_EQ(stream.Writes, 0);
  EXPECT_TRUE(log.empty());
}

TEST(FindFreeSpace, EndOfDataBeforeTheFillRoundedUpTo16) {
  const auto tail = [](size_t data, size_t fillLength, uint8_t fill) {
    Bytes image = Plain(data);
    image.resize(data + fillLength, fill);
    return image;
  };
  const struct {
    const char *Name;
    Bytes Image;
    int64_t Expected;
  } cases[] = {
      {"empty", {}, 0},
      {"shorter than three bytes", {0xFF, 0xFF}, 16},
      {"no fill, already aligned", Plain(1008), 1008},
      {"no fill", Plain(1000), 1008},
      {"0xFF fill", tail(4001, 4096, 0xFF), 4016},
      {"0x00 fill", tail(4001, 4096, 0x00), 4016},
      {"fill ends on a multiple of 16", tail(4000, 30, 0xFF), 4000},
      {"two fill bytes are no fill", tail(999, 2, 0xFF), 1008},
      {"only the last fill byte counts", With(tail(990, 3, 0x00), {{993, {0xFF, 0xFF, 0xFF}}}), 1008},
      {"all fill", Bytes(100, 0xFF), 0},
      {"mixed tail is no fill", With(Plain(1000), {{997, {0xFF, 0x00, 0xFF}}}), 1008},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FindFreeSpace(c.Image), c.Expected) << c.Name;
}

int64_t PlainFirst(const Bytes &haystack, const Bytes &needle) {
  const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() && !needle.empty() ? NotFound : at - haystack.begin();
}

// Small alphabets make near misses and overlapping occurrences common, which is where a search
// that skips positions goes wrong.
TEST(FindFirstOccurrences, AgreesWithAPlainSearch) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const int alphabet = 2 + round % 3;
    const auto byte = [&] { return static_cast<uint8_t>(random() % alphabet); };
    Bytes haystack(random() % 300);
    std::generate(haystack.begin(), haystack.end(), byte);
    const size_t minimum = round % 10 == 0 ? round % 20 / 10 : 2; // some rounds take 0- or 1-byte needles
    std::vector<Bytes> needles(1 + random() % 8);
    for (Bytes &needle : needles) {
      needle.resize(minimum + random() % 12);
      if (random() % 2 == 0 && needle.size() <= haystack.size()) {
        const size_t at = random() % (haystack.size() - needle.size() + 1);
        std::copy_n(haystack.begin() + static_cast<ptrdiff_t>(at), needle.size(), needle.begin());
      } else {
        std::generate(needle.begin(), needle.end(), byte);
      }
    }
    const std::vector<std::span<const uint8_t>> spans(needles.begin(), needles.end());
    std::vector<int64_t> expected;
    for (const Bytes &needle : needles)
      expected.push_back(PlainFirst(haystack, needle));
    EXPECT_EQ(FindFirstOccurrences(haystack, spans), expected) << "round " << round;

    // The same haystack as windows of random lengths that overlap by the least they may.
    FirstOccurrences windowed(spans);
    const size_t overlap = std::max<size_t>(windowed.LongestNeedle(), 1) - 1;
    for (size_t from = 0, to = 0; to < haystack.size() || from == 0; from = to - overlap) {
      to = std::min(haystack.size(), from + overlap + 1 + random() % 40);
      windowed.Search(std::span(haystack).subspan(from, to - from), static_cast<int64_t>(from));
      if (to == haystack.size())
        break;
    }
    EXPECT_EQ(windowed.First(), expected) << "round " << round << ", in windows";
  }
}

} // namespace
} // namespace snipwell
