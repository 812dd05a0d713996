// Restoring trimmed images through the processing run: round trips that give back every byte
// (and so the CRC32 and SHA-1) of the original, the images a restore leaves alone or refuses,
// and outputs that are always new files.
#include "archives/ArchiveFixtures.h"
#include "archives/CompressedStuff.h"
#include "engine/EngineHarness.h"
#include "verify/DatCatalog.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace snipwell {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::EngineHarness;
using Lines = std::vector<std::string>;

// One run of the given task over files already in h's folder.
RunOutcome RunAs(EngineHarness &h, RunTask task, RestoreFill fill = RestoreFill::Ff,
                 const ReferenceCatalog *reference = nullptr) {
  // The harness keeps one engine, so every call sets all three values again; without a reference
  // argument the catalog is reset to nullptr and the previous run's DAT is not reused.
  h.Engine.Task = task;
  h.Engine.Fill = fill;
  h.Engine.Reference = reference;
  return h.Run();
}

enum class Kind { Ds, Dsi, Gba };

// WithDat also makes the GBA original 300000 bytes, a size that is no power of two and that only
// the DAT can restore.
struct RoundTrip {
  const char *Name;
  Kind What;
  uint8_t Filler;
  bool WithDat; // restored from the DAT (fill auto) instead of the header or the power of two
};

// FullDsImage(3, ...) gives a capacity of 131072 << 3 = 1 MiB with 0x31000 bytes used; the DSi
// image uses the same capacity with its DSi area ending at 0x5000.
Bytes Original(const RoundTrip &c) {
  switch (c.What) {
  case Kind::Ds:
    return test::FullDsImage(3, 0x31000, c.Filler); // 1 MiB cartridge
  case Kind::Dsi:
    return test::FullDsiImage(3, 0x5000, c.Filler);
  case Kind::Gba:
    break;
  }
  // A GBA image whose size only the DAT knows, or a power of two.
  return test::GbaImage(c.WithDat ? 300000 : 262144, 200000, c.Filler);
}

class RestoreRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RestoreRoundTrip, GivesBackTheOriginalByteForByte) {
  const RoundTrip &c = GetParam();
  const Bytes original = Original(c);
  const std::string name = c.What == Kind::Gba ? "game.gba" : "game.nds";
  test::TempDir datDir;
  // The DAT's only entry is the untouched original; its name has no dot, so DatXml uses the whole
  // name as the game name, and the restore log quotes it as the entry.
  const auto dat = DatCatalog::Load(datDir.Write("set.dat", test::AsBytes(test::DatXml({{"Game (World)", original}}))));

  EngineHarness h;
  const std::string path = h.Add(name, original);
  ::chmod(path.c_str(), 0640);
  // The image is first trimmed with the same DAT as reference, which permits only cuts that a
  // restore can undo.
  ASSERT_EQ(RunAs(h, RunTask::Trim, RestoreFill::Ff, dat.get()), RunOutcome::Finished);
  ASSERT_EQ(h.Engine.Totals.ErrorCount, 0) << ::testing::PrintToString(h.Log());
  const Bytes trimmed = test::ReadAll(path);
  ASSERT_LT(trimmed.size(), original.size());

  // With the DAT the fill is left to Auto; otherwise the fill is named directly and must equal the
  // filler the image was built with.
  const RestoreFill fill = c.WithDat ? RestoreFill::Auto : c.Filler == 0x00 ? RestoreFill::Zero : RestoreFill::Ff;
  ASSERT_EQ(RunAs(h, RunTask::Restore, fill, c.WithDat ? dat.get() : nullptr), RunOutcome::Finished);
  EXPECT_EQ(h.Engine.Totals.ErrorCount, 0) << ::testing::PrintToString(h.Log());
  const Bytes restored = test::ReadAll(path);
  EXPECT_EQ(test::PlainCrc32(restored), test::PlainCrc32(original));
  EXPECT_EQ(test::Sha1Hex(restored), test::Sha1Hex(original));
  EXPECT_TRUE(restored == original);
  const std::string how = c.WithDat ? " as DAT entry \"Game (World)\"" : "";
  // Expected log lines: the padding line, which names the DAT entry only when the DAT was used,
  // then the entry's name with the number of bytes added, for example 1048576 − 0x31000 = 847872
  // for the DS cases.
  EXPECT_EQ(h.EntryLines(), (Lines{"INFO: Padded to " + std::to_string(original.size()) + " bytes with " +
                                       FillText(c.Filler) + how + ": " + name,
                                   name + ": +" + std::to_string(original.size() - trimmed.size())}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the source's permissions";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRoundTrip,
    ::testing::Values(RoundTrip{"DsFF", Kind::Ds, 0xFF, false}, RoundTrip{"Ds00", Kind::Ds, 0x00, false},
                      RoundTrip{"DsiFF", Kind::Dsi, 0xFF, false}, RoundTrip{"Dsi00", Kind::Dsi, 0x00, false},
                      RoundTrip{"GbaFF", Kind::Gba, 0xFF, false}, RoundTrip{"Gba00", Kind::Gba, 0x00, false},
                      RoundTrip{"DsFFFromTheDat", Kind::Ds, 0xFF, true},
                      RoundTrip{"Dsi00FromTheDat", Kind::Dsi, 0x00, true},
                      RoundTrip{"GbaFFOfNoPowerOfTwoFromTheDat", Kind::Gba, 0xFF, true},
                      RoundTrip{"Gba00OfNoPowerOfTwoFromTheDat", Kind::Gba, 0x00, true}),
    [](const ::testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.Name); });

// LengthAfter is the file's length after the run; Image must still be its prefix, whether the file
// was left alone or padded.
struct LeftAlone {
  const char *Name;
  std::string File;
  Bytes Image;
  RestoreFill Fill;
  std::vector<test::DatRom> Dat; // empty: no DAT
  Lines Expected;
  int Errors;
  int64_t LengthAfter;
};

// Cuts a copy of image down to length, keeping its first bytes.
Bytes Trimmed(Bytes image, size_t length) {
  image.resize(length);
  return image;
}

TEST(Restore, DecidesFromTheHeaderThePowerOfTwoOrTheDat) {
  Bytes tooLarge = test::FullDsImage(3, 0x31000, 0xFF);
  // 512 filler bytes past the 1 MiB capacity give 1049088 bytes, the length the file must keep
  // because it is refused.
  tooLarge.resize(tooLarge.size() + 512, 0xFF);
  Bytes noCapacity = test::FullDsImage(3, 0x31000, 0xFF);
  // The capacity shift byte at offset 0x14 is set one above LargestCapacityShift, so the header
  // names no known capacity.
  noCapacity[0x14] = LargestCapacityShift + 1;
  const Bytes ds = test::FullDsImage(3, 0x31000, 0xFF);
  const Bytes gba = test::GbaImage(8192, 3000, 0x00);
  // Worked number for the padded case: 0x30000 = 196608 bytes, and 1048576 − 196608 = 851968 are
  // added. The GBA image's filler is 0x00, so with the 0xFF fill no DAT entry matches it, and the
  // 2999-byte cut matches with neither fill.
  const LeftAlone cases[] = {
      {"image larger than its capacity",
       "g.nds",
       tooLarge,
       RestoreFill::Ff,
       {},
       {"ERROR: File is larger than its capacity (1048576 bytes): g.nds"},
       1,
       1049088},
      {"DS image already full size",
       "g.nds",
       ds,
       RestoreFill::Ff,
       {},
       {"SKIP: File already full size: g.nds"},
       0,
       1048576},
      {"GBA image of a power of two",
       "g.gba",
       gba,
       RestoreFill::Ff,
       {},
       {"SKIP: File already full size: g.gba"},
       0,
       8192},
      {"capacity byte beyond 2 GiB",
       "g.nds",
       Trimmed(noCapacity, 0x31000),
       RestoreFill::Ff,
       {},
       {"ERROR: Header declares no known capacity (byte 15): g.nds"},
       1,
       0x31000},
      {"DS image shorter than its header",
       "g.nds",
       Trimmed(ds, 0x1FF),
       RestoreFill::Ff,
       {},
       {"ERROR: Incorrect File: g.nds"},
       1,
       0x1FF},
      {"empty GBA image", "g.gba", {}, RestoreFill::Ff, {}, {"ERROR: Incorrect File: g.gba"}, 1, 0},
      {"a fill chosen without a DAT",
       "g.gba",
       Trimmed(gba, 3000),
       RestoreFill::Auto,
       {},
       {"ERROR: The fill can only be chosen from a DAT: g.gba"},
       1,
       3000},
      {"cut inside its used size",
       "g.nds",
       Trimmed(ds, 0x30000),
       RestoreFill::Ff,
       {},
       {"WARNING: File is shorter than its used size, padding does not bring back what is missing: g.nds",
        "INFO: Padded to 1048576 bytes with 0xFF: g.nds", "g.nds: +851968"},
       0,
       1048576},
      {"in the DAT as it is",
       "g.nds",
       Trimmed(ds, 0x31000),
       RestoreFill::Ff,
       {{"Trimmed Dump.nds", Trimmed(ds, 0x31000)}, {"Full.nds", ds}},
       {"INFO: In the DAT as \"Trimmed Dump.nds\": g.nds", "SKIP: File already full size: g.nds"},
       0,
       0x31000},
      {"in the DAT only with the other fill",
       "g.gba",
       Trimmed(gba, 3000),
       RestoreFill::Ff,
       {{"Zero.gba", gba}},
       {"ERROR: No DAT entry matches the image padded with 0xFF: g.gba"},
       1,
       3000},
      {"in the DAT with neither fill",
       "g.gba",
       Trimmed(gba, 2999),
       RestoreFill::Auto,
       {{"Zero.gba", gba}},
       {"ERROR: No DAT entry matches the image padded with 0xFF or 0x00: g.gba"},
       1,
       2999},
  };
  // Each case gets its own harness and DAT folder; dat stays null when the case lists no DAT
  // entries.
  for (const LeftAlone &c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir datDir;
    std::unique_ptr<DatCatalog> dat;
    if (!c.Dat.empty())
      dat = DatCatalog::Load(datDir.Write("set.dat", test::AsBytes(test::DatXml(c.Dat))));
    EngineHarness h;
    const std::string path = h.Add(c.File, c.Image);
    ASSERT_EQ(RunAs(h, RunTask::Restore, c.Fill, dat.get()), RunOutcome::Finished);
    EXPECT_EQ(h.EntryLines(), c.Expected);
    EXPECT_EQ(h.Engine.Totals.ErrorCount, c.Errors);
    const Bytes after = test::ReadAll(path);
    ASSERT_EQ(static_cast<int64_t>(after.size()), c.LengthAfter);
    // LengthAfter is asserted first, so std::equal here never reads past the end of the file's
    // bytes.
    EXPECT_TRUE(std::equal(c.Image.begin(), c.Image.end(), after.begin()));
  }
}

// A restore that wrote in place would also change the hard-linked second name; the differing inode
// shows that a new file took the source's name.
TEST(Restore, OverwriteReplacesTheSourceWithANewFileAndNeverAppendsInPlace) {
  const Bytes original = test::FullDsImage(3, 0x31000, 0xFF);
  const Bytes trimmed = Trimmed(original, 0x31000);
  EngineHarness h;
  const std::string path = h.Add("g.nds", trimmed);
  // A second name of the source's data: written in place, it would change too.
  fs::create_hard_link(path, h.Dir / "other name.nds");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  ASSERT_EQ(RunAs(h, RunTask::Restore), RunOutcome::Finished);
  EXPECT_EQ(test::ReadAll(path), original);
  EXPECT_EQ(test::ReadAll(h.Dir / "other name.nds"), trimmed);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  // 847872 bytes were added; 847872 / 1048576 ≈ 0.8086, shown rounded as 0.81 MB.
  EXPECT_EQ(h.Window.State.Labels.LabelSavings, "Total Added: 0.81 MB");
  EXPECT_EQ(h.Log().back().rfind("Restoring took ", 0), 0u);
}

TEST(Restore, BackupAndFolderModesKeepTheTrimmedImage) {
  const Bytes original = test::GbaImage(1 << 16, 40000, 0xFF);
  const Bytes trimmed = Trimmed(original, 40000);
  // In Backup mode the trimmed image is kept as .bak and the restored one takes the source's name;
  // in Folder mode the source is left alone and the output goes to the folder named in Edit1.
  for (const OutputMode mode : {OutputMode::Backup, OutputMode::Folder}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EngineHarness h;
    test::TempDir out;
    h.Options().Mode = mode;
    h.Options().Edit1 = out.Folder();
    const std::string path = h.Add("g.gba", trimmed);
    ASSERT_EQ(RunAs(h, RunTask::Restore), RunOutcome::Finished);
    const std::string kept = mode == OutputMode::Backup ? path + ".bak" : path;
    const std::string made = mode == OutputMode::Backup ? path : out / "g.gba";
    EXPECT_EQ(test::ReadAll(kept), trimmed);
    EXPECT_EQ(test::ReadAll(made), original);
  }
}

TEST(Restore, ADryRunLogsWhatItWouldDoAndWritesNothing) {
  // A 3000-byte GBA image is padded to the next power of two, 4096, so the dry run reports +1096
  // bytes.
  const Bytes trimmed = test::GbaImage(3000, 3000);
  EngineHarness h;
  h.Options().DryRun = true;
  const std::string path = h.Add("g.gba", trimmed);
  ASSERT_EQ(RunAs(h, RunTask::Restore, RestoreFill::Zero), RunOutcome::Finished);
  EXPECT_EQ(h.EntryLines(), (Lines{"INFO: Dry run: nothing is written, renamed or patched.",
                                   "INFO: Padded to 4096 bytes with 0x00: g.gba", "g.gba: +1096"}));
  EXPECT_EQ(test::ReadAll(path), trimmed);
  // The folder must still hold only the source: no output, backup or scratch file was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.Dir.Folder()), fs::directory_iterator()), 1);
}

TEST(Restore, AnArchiveEntryIsWrittenBesideTheArchive) {
  // FullDsImage(2, ...) gives a capacity of 131072 << 2 = 512 KiB; the archive holds only the
  // first 0x9000 bytes.
  const Bytes original = test::FullDsImage(2, 0x9000, 0xFF);
  for (const test::Format format : {test::Format::Zip, test::Format::SevenZip}) {
    test::TempDir dir;
    const std::string archive = dir / (format == test::Format::Zip ? "set.zip" : "set.7z");
    test::WriteArchive(archive, format, {{"dumps/game.nds", Trimmed(original, 0x9000)}});
    test::RecordingLayer layer;
    WindowCore window(layer);
    TrimEngine engine(window);
    ArchiveExtraction archives(window);
    engine.Archives = &archives;
    engine.Task = RunTask::Restore;
    window.AppendEntry(RomListItem::InArchive(format == test::Format::Zip ? ArchiveKind::Zip : ArchiveKind::SevenZip,
                                              archive, "dumps/game.nds"));
    window.EnableStuff();
    ASSERT_EQ(engine.TrimButtonClick(), RunOutcome::Finished);
    EXPECT_EQ(engine.Totals.ErrorCount, 0) << ::testing::PrintToString(window.State.Memo1.Lines);
    // The entry sits under dumps/ in the archive, yet the restored file must appear directly
    // beside the archive under its base name.
    EXPECT_EQ(test::ReadAll(dir / "game.nds"), original);
  }
}

// ---- trimming with a DAT: only cuts that a restore can undo ----

struct GuardCase {
  // VerifyFiller defaults to true; only the data-in-the-tail case turns the filler check off.
  const char *Name;
  std::string File;
  Bytes Image;
  bool InDat;
  Lines Expected;
  int64_t LengthAfter;
  bool VerifyFiller = true;
};

TEST(TrimWithDat, AnImageTheDatKnowsIsCutOnlyWhenTheCutCanBeUndone) {
  // Worked numbers for the expected lines: 1048576 − 0x4000 = 1032192 bytes cut; with the 136-byte
  // download-play block kept, 1032056; the GBA case cuts 8192 − 3000 = 5192.
  constexpr uint32_t MiB = 1048576;
  Bytes mixed = test::FullDsImage(3, 0x4000, 0xFF);
  // Every third byte after the end of the block's 136 bytes becomes 0x00 in an otherwise 0xFF
  // tail, so no single fill rebuilds the cut.
  for (uint32_t i = 0x4000 + 136; i < MiB; i += 3)
    mixed[i] = 0x00;
  Bytes dataInTail = test::FullDsImage(3, 0x4000, 0xFF);
  dataInTail[MiB - 1] = 0x42;
  Bytes wifi = test::FullDsImage(3, 0x4000, 0x00);
  test::PutWifiBlock(wifi, 0x4000);
  const GuardCase cases[] = {
      {"mixed 0x00/0xFF filler",
       "g.nds",
       mixed,
       true,
       {"INFO: In the DAT as \"Game.nds\": g.nds", "ERROR: Trim would not be reversible: g.nds"},
       MiB},
      {"mixed filler not in the DAT: the filler check alone decides",
       "g.nds",
       mixed,
       false,
       {"INFO: Not in the DAT: g.nds", "g.nds: " + std::to_string(MiB - 0x4000)},
       0x4000},
      {"one filler byte",
       "g.nds",
       test::FullDsImage(3, 0x4000, 0x00),
       true,
       {"INFO: In the DAT as \"Game.nds\": g.nds", "g.nds: " + std::to_string(MiB - 0x4000)},
       0x4000},
      {"data in the cut of an image the DAT knows, with the filler check off",
       "g.nds",
       dataInTail,
       true,
       {"INFO: In the DAT as \"Game.nds\": g.nds", "ERROR: Trim would not be reversible: g.nds"},
       MiB,
       false},
      {"a download-play block kept, 0x00 behind it",
       "g.nds",
       wifi,
       true,
       {"INFO: In the DAT as \"Game.nds\": g.nds", "INFO: Wifi game: g.nds",
        "g.nds: " + std::to_string(MiB - 0x4000 - 136)},
       0x4000 + 136},
      {"GBA filler",
       "g.gba",
       test::GbaImage(8192, 3000, 0xFF),
       true,
       {"INFO: In the DAT as \"Game.nds\": g.gba", "g.gba: 5192"},
       3000},
  };
  for (const GuardCase &c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir datDir;
    const Bytes other = test::Pattern(4096, 1);
    // The DAT's only entry, named Game.nds, is the image itself when InDat is true, and otherwise
    // an unrelated 4096-byte pattern that the image cannot match.
    const auto dat = DatCatalog::Load(
        datDir.Write("set.dat", test::AsBytes(test::DatXml({{"Game.nds", c.InDat ? c.Image : other}}))));
    EngineHarness h;
    h.Options().VerifyFiller = c.VerifyFiller;
    const std::string path = h.Add(c.File, c.Image);
    ASSERT_EQ(RunAs(h, RunTask::Trim, RestoreFill::Ff, dat.get()), RunOutcome::Finished);
    EXPECT_EQ(h.EntryLines(), c.Expected);
    // A case counts as refused when its last expected line is an ERROR; exactly one error must
    // then be counted.
    const bool refused = c.Expected.back().rfind("ERROR: ", 0) == 0;
    EXPECT_EQ(h.Engine.Totals.ErrorCount, refused ? 1 : 0);
    const Bytes after = test::ReadAll(path);
    ASSERT_EQ(static_cast<int64_t>(after.size()), c.LengthAfter);
    // The file must be a prefix of the image: left whole when the trim is refused, and cut to
    // LengthAfter otherwise.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), c.Image.begin()));
  }
}

} // namespace
} // namespace snipwell
