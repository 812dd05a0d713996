// The trim decisions for DS and GBA images: which images are cut, to what length, and what is logged.
#include "engine/EngineHarness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {
namespace {

using test::Bytes;
using test::EngineHarness;
using Lines = std::vector<std::string>;

// Selects what MakeDs leaves after UsedSize. Filler keeps the bytes test::DsImage wrote there,
// which the "136 bytes of 0xFF over" row treats as 0xFF. Zeros overwrites them with 0x00, Wifi
// calls test::PutWifiBlock at UsedSize, and Mixed writes alternating 0x00/0xFF bytes.
enum class Tail { Filler, Zeros, Wifi, Mixed };

// One row of the DS rule table: a single g.nds image run through a fresh harness, with the log
// lines, final length and counter values it must produce.
struct DsCase {
  const char *Label;
  uint32_t Length;
  // The declared used size passed to test::DsImage as its second argument. The rows set it to 0,
  // past the end and 0x80000000 to reach the size-mismatch error.
  uint32_t UsedSize;
  Tail AfterUsedSize;
  Lines Expected;      // the entry's log lines (the saving line included)
  // Equals Length for every row that errors or skips, so the row's expected saving, Length minus
  // LengthAfter, comes out as 0 there.
  int64_t LengthAfter; // file length after an overwrite run
  // Expected ErrorCount, SkipCount and WifiGameCount after the one-file run.
  int32_t Errors, Skips, Wifi;
};

Bytes MakeDs(const DsCase &c) {
  Bytes image = test::DsImage(c.Length, c.UsedSize);
  // The fill starts at UsedSize clamped to Length, so a declared size past the end gives an empty
  // range instead of an iterator beyond end().
  if (c.AfterUsedSize == Tail::Zeros)
    std::fill(image.begin() + std::min<int64_t>(c.UsedSize, c.Length), image.end(), 0x00);
  if (c.AfterUsedSize == Tail::Wifi)
    test::PutWifiBlock(image, c.UsedSize);
  // Writes at most 136 bytes and stops at the end of the file: 0x00 at even offsets from UsedSize
  // and 0xFF at odd ones. Anything past those 136 bytes keeps the filler.
  if (c.AfterUsedSize == Tail::Mixed)
    for (uint32_t i = 0; i < 136 && c.UsedSize + i < c.Length; ++i)
      image[c.UsedSize + i] = i % 2 ? 0xFF : 0x00;
  return image;
}

TEST(DsRule, DecidesEachCaseAsTheRuleTableSays) {
  constexpr uint32_t MiB = 1048576;
  // The rows walk the boundaries. 511 bytes is refused and 512 is analysed. 135 bytes over the
  // declared size needs the source ROM. Exactly 136 over is fixed unless wifi data sits there. 137
  // over, not a whole MiB, gets the homebrew warning. Example: an 8 MiB file declaring 3 MiB + 5
  // is cut to 3145733 bytes, saving 5242875. A 2 MiB wifi game declaring 700000 keeps 700000 + 136
  // = 700136 bytes and saves 2097152 - 700136 = 1397016.
  const DsCase cases[] = {
      {"shorter than 512", 511, 100, Tail::Filler, {"ERROR: Incorrect File: g.nds"}, 511, 1, 0, 0},
      {"512 bytes is analysed",
       512,
       376,
       Tail::Filler,
       {"WARNING: File was previously trimmed incorrectly. Proceeding to fix: g.nds", "g.nds: 136"},
       376,
       0,
       0,
       0},
      {"declared size 0",
       4096,
       0,
       Tail::Filler,
       {"ERROR: File size mismatch or previously ovevavazaed: g.nds"},
       4096,
       1,
       0,
       0},
      {"declared size beyond the file",
       4096,
       4097,
       Tail::Filler,
       {"ERROR: File size mismatch or previously ovevavazaed: g.nds"},
       4096,
       1,
       0,
       0},
      {"declared size 0x80000000",
       4096,
       0x80000000u,
       Tail::Filler,
       {"ERROR: File size mismatch or previously ovevavazaed: g.nds"},
       4096,
       1,
       0,
       0},
      {"already trimmed",
       4096,
       4096,
       Tail::Filler,
       {"SKIP: File already trimmed (wifi status unknown): g.nds"},
       4096,
       0,
       1,
       0},
      {"one byte over",
       4097,
       4096,
       Tail::Filler,
       {"ERROR: Previous trimming was wrong. Untrimmed source rom needed: g.nds"},
       4097,
       1,
       0,
       0},
      {"135 bytes over",
       4096 + 135,
       4096,
       Tail::Filler,
       {"ERROR: Previous trimming was wrong. Untrimmed source rom needed: g.nds"},
       4096 + 135,
       1,
       0,
       0},
      {"136 bytes of 0xFF over",
       4096 + 136,
       4096,
       Tail::Filler,
       {"WARNING: File was previously trimmed incorrectly. Proceeding to fix: g.nds", "g.nds: 136"},
       4096,
       0,
       0,
       0},
      {"136 bytes of 0x00 over",
       4096 + 136,
       4096,
       Tail::Zeros,
       {"WARNING: File was previously trimmed incorrectly. Proceeding to fix: g.nds", "g.nds: 136"},
       4096,
       0,
       0,
       0},
      {"136 bytes of wifi data over",
       4096 + 136,
       4096,
       Tail::Wifi,
       {"SKIP: File already trimmed (WIFI data found): g.nds"},
       4096 + 136,
       0,
       1,
       0},
      {"137 bytes over, not whole MiB",
       4096 + 137,
       4096,
       Tail::Filler,
       {"WARNING: File was previously trimmed incorrectly (or rom is homebrew). Proceeding to fix: g.nds",
        "g.nds: 137"},
       4096,
       0,
       0,
       0},
      {"untrimmed whole MiB",
       8 * MiB,
       3 * MiB + 5,
       Tail::Filler,
       {"g.nds: " + std::to_string(5 * MiB - 5)},
       3 * MiB + 5,
       0,
       0,
       0},
      {"untrimmed wifi game",
       2 * MiB,
       700000,
       Tail::Wifi,
       {"INFO: Wifi game: g.nds", "g.nds: " + std::to_string(2 * MiB - 700136)},
       700136,
       0,
       0,
       1},
      {"0x00/0xFF mix counts as wifi data",
       2 * MiB,
       700000,
       Tail::Mixed,
       {"INFO: Wifi game: g.nds", "g.nds: " + std::to_string(2 * MiB - 700136)},
       700136,
       0,
       0,
       1},
  };
  for (const DsCase &c : cases) {
    SCOPED_TRACE(c.Label);
    // A new harness for each row keeps Totals and the log from carrying over between cases.
    EngineHarness h;
    const std::string path = h.Add("g.nds", MakeDs(c));
    // The original bytes are read before the run so the kept part can be compared after it.
    const Bytes before = test::ReadAll(path);
    EXPECT_EQ(h.Run(), RunOutcome::Finished);
    EXPECT_EQ(h.EntryLines(), c.Expected);
    const Bytes after = test::ReadAll(path);
    ASSERT_EQ(static_cast<int64_t>(after.size()), c.LengthAfter);
    // Compares only after.size() bytes. This needs LengthAfter to be no larger than Length, which
    // every row meets, and it proves the engine only truncates and never rewrites the bytes it
    // keeps.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin())) << "kept bytes changed";
    EXPECT_EQ(h.Engine.Totals.ErrorCount, c.Errors);
    EXPECT_EQ(h.Engine.Totals.SkipCount, c.Skips);
    EXPECT_EQ(h.Engine.Totals.WifiGameCount, c.Wifi);
    // The saving is the number of bytes removed, so the skip and error rows expect 0.
    EXPECT_EQ(h.Engine.Totals.TotalSaved, static_cast<int64_t>(c.Length) - c.LengthAfter);
  }
}

// 151361 bytes against a declared 150000 is 1361 over and not a whole MiB. The bricker warning
// comes before the homebrew warning, a message goes to the layer, and the file is still cut to
// 150000 bytes.
TEST(DsRule, BrickerLengthWarnsWithAMessageAndIsStillProcessed) {
  EngineHarness h;
  const std::string path = h.Add("b.nds", test::DsImage(151361, 150000));
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"WARNING: POSSIBLE BRICKER: b.nds",
                                   "WARNING: File was previously trimmed incorrectly (or rom is homebrew). "
                                   "Proceeding to fix: b.nds",
                                   "b.nds: 1361"}));
  EXPECT_EQ(h.Layer.Messages, (Lines{"POSSIBLE BRICKER DETECTED, CHECK LOG AND DO A THROUGH SCAN"}));
  EXPECT_EQ(test::ReadAll(path).size(), 150000u);
}

// Four files, one per outcome. a.nds is a wifi game that keeps 1 MiB + 136 bytes. b.nds is 600
// bytes declaring 600 and is skipped as already trimmed. c.nds at 100 bytes is under 512 and is an
// error. d.nds is cut from 12.5 MiB + 1000 to 1000 bytes.
TEST(DsRule, CountersAndLabelsAddUpOverARun) {
  EngineHarness h;
  Bytes wifi = test::DsImage(2 * 1048576, 1048576);
  test::PutWifiBlock(wifi, 1048576);
  h.Add("a.nds", wifi);
  h.Add("b.nds", test::DsImage(600, 600));
  h.Add("c.nds", test::DsImage(100, 0));
  h.Add("d.nds", test::DsImage(12 * 1048576 + 524288 + 1000, 1000));
  h.Run();
  const auto &labels = h.Window.State.Labels;
  EXPECT_EQ(labels.Label4, "Wifi games: 1");
  EXPECT_EQ(labels.Label3, "Errors: 1");
  EXPECT_EQ(labels.Label5, "Files skipped: 1");
  EXPECT_EQ(labels.LabelComplete, "Files Processed: 4/4");
  // 1048576 - 136 + 12.5 MiB saved
  EXPECT_EQ(h.Engine.Totals.TotalSaved, 1048576 - 136 + 12 * 1048576 + 524288);
  // 1048440 + 13107200 = 14155640 bytes, and 14155640 / 1048576 = 13.4998. The label shows 13.50,
  // so MB here means 1048576 bytes, rounded to two decimals rather than truncated.
  EXPECT_EQ(labels.LabelSavings, "Total Savings: 13.50 MB");
  // One progress step per file, so four files end at position 4.
  EXPECT_EQ(h.Window.State.ProgressBar1.Position, 4);
}

TEST(Savings, A136ByteSavingShowsAsZeroMegabytes) {
  EngineHarness h;
  h.Add("g.nds", test::DsImage(4096 + 136, 4096));
  h.Run();
  // 136 / 1048576 is about 0.00013, which rounds to 0.00 at two decimals.
  EXPECT_EQ(h.Window.State.Labels.LabelSavings, "Total Savings: 0.00 MB");
}

// Holds the image itself rather than its parameters, because some rows are built by hand.
struct GbaCase {
  const char *Label;
  Bytes Image;
  Lines Expected;
  int64_t LengthAfter;
};

// The trailing run of filler is removed exactly. A run of only two bytes counts as already
// trimmed, and a cut that would leave fewer than two bytes is reported as a trimming error. The
// third argument of test::GbaImage is the filler byte, 0x00 in one row.
TEST(GbaRule, CutsTheTrailingFillerRunExactly) {
  Bytes endsFE = test::GbaImage(4096, 4096);
  // Only two 0xFF bytes end the image before the final 0xFE, matching the "only two filler bytes
  // at the end" row, so both expect the already-trimmed skip.
  endsFE[4093] = 0xFF, endsFE[4094] = 0xFF, endsFE[4095] = 0xFE;
  Bytes firstOnly(4096, 0xFF);
  firstOnly[0] = 0x12;
  // firstOnly would leave 1 byte and expects the error. secondToo leaves 2 bytes and is cut: 4096
  // - 2 = 4094 saved.
  Bytes secondToo = firstOnly;
  secondToo[1] = 0x34;
  const GbaCase cases[] = {
      {"shorter than 512", test::GbaImage(511, 100), {"ERROR: Incorrect File: g.gba"}, 511},
      {"0xFF filler", test::GbaImage(8192, 5001), {"g.gba: 3191"}, 5001},
      {"0x00 filler", test::GbaImage(8192, 700, 0x00), {"g.gba: 7492"}, 700},
      {"filler across many blocks", test::GbaImage(200000, 3), {"g.gba: 199997"}, 3},
      {"ends FF FF FE", endsFE, {"SKIP: File already trimmed: g.gba"}, 4096},
      {"only two filler bytes at the end", test::GbaImage(4096, 4094), {"SKIP: File already trimmed: g.gba"}, 4096},
      {"all filler", Bytes(4096, 0xFF), {"SKIP: Error while trimming: g.gba"}, 4096},
      {"only the first byte differs", firstOnly, {"SKIP: Error while trimming: g.gba"}, 4096},
      {"first two bytes differ", secondToo, {"g.gba: 4094"}, 2},
  };
  for (const GbaCase &c : cases) {
    SCOPED_TRACE(c.Label);
    EngineHarness h;
    const std::string path = h.Add("g.gba", c.Image);
    h.Run();
    EXPECT_EQ(h.EntryLines(), c.Expected);
    const Bytes after = test::ReadAll(path);
    ASSERT_EQ(static_cast<int64_t>(after.size()), c.LengthAfter);
    // Every kept byte must equal the original, so the cut is a pure truncation.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), c.Image.begin()));
  }
}

// With OnlyPatch the saving line reads 0, yet in folder mode a full copy of the image is still
// written under Edit1, and TotalSaved stays 0.
TEST(GbaRule, OnlyPatchKeepsTheLengthAndStillWrites) {
  EngineHarness h;
  h.Options().OnlyPatch = true;
  h.Options().Mode = OutputMode::Folder;
  test::TempDir out;
  h.Options().Edit1 = out.Folder();
  const Bytes image = test::GbaImage(8192, 100);
  h.Add("g.gba", image);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"g.gba: 0"}));
  EXPECT_EQ(test::ReadAll(out / "g.gba"), image);
  EXPECT_EQ(h.Engine.Totals.TotalSaved, 0);
}

TEST(GbaRule, ExtensionIsComparedIgnoringCase) {
  EngineHarness h;
  // The upper-case name "G.GBA" still takes the GBA rule: 4096 bytes with 1000 used are cut to
  // 1000.
  const std::string path = h.Add("G.GBA", test::GbaImage(4096, 1000));
  h.Run();
  EXPECT_EQ(test::ReadAll(path).size(), 1000u);
}

TEST(LargeImages, TwoGibibytesOrMoreAreRefusedWithoutTouchingTheFile) {
  EngineHarness h;
  // Sparse: 4 GiB + 1 MiB, whose low 32 bits of length would read as 1 MiB.
  const std::string path = h.Add("big.nds", test::DsImage(4096, 1000));
  // Extends the file sparsely, so the test needs no 4 GiB of disk. Truncated to 32 bits, this
  // length would read as 1048576 and could pass the size checks.
  ASSERT_EQ(::truncate(path.c_str(), (int64_t{4} << 30) + 1048576), 0);
  const std::string exact = h.Add("two.nds", test::DsImage(4096, 1000));
  // Exactly 2^31 bytes is refused too, so the limit lies below 2 GiB.
  ASSERT_EQ(::truncate(exact.c_str(), int64_t{2} << 30), 0);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"ERROR: Incorrect File: big.nds", "ERROR: Incorrect File: two.nds"}));
  // Both refused files must keep their enlarged sizes, so no truncation ran on them.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (int64_t{4} << 30) + 1048576);
  ASSERT_EQ(::stat(exact.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, int64_t{2} << 30);
}

} // namespace
} // namespace snipwell
