// Trimming never removes data: DSi areas, self-contradicting headers, data after the used
// size, and dry runs.
#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace snipwell {
namespace {

using test::Bytes;
using test::EngineHarness;
using Lines = std::vector<std::string>;

constexpr uint32_t MiB = 1048576;

// A DSi-enhanced image: classic used size 0x4000, DSi size at 0x210, ARM9i code from 0x4200
// to arm9iEnd; filler from `content` on.
Bytes DsiImage(uint32_t length, uint32_t dsiSize, uint32_t arm9iEnd, uint32_t content) {
  Bytes image = test::DsImage(length, content);
  std::fill(image.begin() + 0x200, image.begin() + 0x230, 0); // the rest of the DSi header
  test::PutLe32(image, 0x80, 0x4000);
  image[0x12] = 0x02;
  test::PutLe32(image, 0x210, dsiSize);
  test::PutLe32(image, 0x1C0, 0x4200);
  test::PutLe32(image, 0x1CC, arm9iEnd - 0x4200);
  return image;
}

struct SafeCase {
  const char *Label;
  Bytes Image;
  Lines Expected;
  int64_t LengthAfter;
};

TEST(SafeTrim, KeepsEveryByteTheHeaderDeclaresAndRefusesNonFillerCuts) {
  Bytes filledDsi = DsiImage(MiB, 0x5000, 0x5000, 0x5000);
  Bytes dsiSizeZero = DsiImage(MiB, 0, 0x6000, 0x6000);
  Bytes regionOnePast = DsiImage(MiB, 0, 0x4001, 0x4001);
  test::PutLe32(regionOnePast, 0x1C0, 0x3F00); // ARM9i at 0x3F00, 0x101 bytes
  test::PutLe32(regionOnePast, 0x1CC, 0x101);
  Bytes realDsiLayout = DsiImage(0x5000, 0x5000, 0x4800, 0x5000);

  Bytes arm9Beyond = test::DsImage(MiB, 0x4000);
  test::PutLe32(arm9Beyond, 0x20, 0x1000);
  test::PutLe32(arm9Beyond, 0x2C, 0x3001); // ends one byte past the used size
  Bytes arm9Inside = arm9Beyond;
  test::PutLe32(arm9Inside, 0x2C, 0x3000);

  Bytes bannerDsi = test::DsImage(MiB, 0x4000);
  test::PutLe32(bannerDsi, 0x68, 0x3000); // a version 0x0103 banner is 0x23C0 bytes long
  bannerDsi[0x3000] = 0x03, bannerDsi[0x3001] = 0x01;
  Bytes bannerV1 = bannerDsi;
  bannerV1[0x3000] = 0x01, bannerV1[0x3001] = 0x00; // 0x840 bytes: fits

  Bytes oneDataByte = test::DsImage(MiB, 0x4000);
  oneDataByte[MiB - 1] = 0xFE;
  // Single data bytes deep inside the removed part, off any word or block boundary.
  Bytes dataByteInside = test::DsImage(MiB, 0x4000);
  dataByteInside[0x4000 + 136 + 5003] = 0x01;
  Bytes dataByteFarInside = test::DsImage(MiB, 0x4000);
  dataByteFarInside[0x4000 + 136 + (128 << 10) + 4096 + 7] = 0x80;
  Bytes mixedFiller = test::DsImage(MiB, 0x4000);
  for (uint32_t i = 0x4000 + 136; i < MiB; i += 3) // behind the place of a download-play block
    mixedFiller[i] = 0x00;
  Bytes wifiThenData = test::DsImage(MiB, 0x4000);
  test::PutWifiBlock(wifiThenData, 0x4000);
  wifiThenData[0x4000 + 136] = 0x42; // the first byte the cut would remove

  const SafeCase cases[] = {
      {"DSi image as distributed",
       realDsiLayout,
       {"INFO: DSi image: g.nds", "SKIP: File already trimmed (wifi status unknown): g.nds"},
       0x5000},
      {"DSi image with filler after its DSi area",
       filledDsi,
       {"INFO: DSi image: g.nds", "g.nds: " + std::to_string(MiB - 0x5000)},
       0x5000},
      {"DSi size 0: the regions decide",
       dsiSizeZero,
       {"INFO: DSi image: g.nds", "g.nds: " + std::to_string(MiB - 0x6000)},
       0x6000},
      {"DSi region one byte past the classic size",
       regionOnePast,
       {"INFO: DSi image: g.nds", "g.nds: " + std::to_string(MiB - 0x4001)},
       0x4001},
      {"ARM9 code one byte past the used size",
       arm9Beyond,
       {"ERROR: Header declares data beyond its used size: g.nds"},
       MiB},
      {"ARM9 code up to the used size", arm9Inside, {"g.nds: " + std::to_string(MiB - 0x4000)}, 0x4000},
      {"DSi banner past the used size", bannerDsi, {"ERROR: Header declares data beyond its used size: g.nds"}, MiB},
      {"version 1 banner inside", bannerV1, {"g.nds: " + std::to_string(MiB - 0x4000)}, 0x4000},
      {"one data byte in the filler", oneDataByte, {"ERROR: Data found after the used size: g.nds"}, MiB},
      {"a data byte inside the filler", dataByteInside, {"ERROR: Data found after the used size: g.nds"}, MiB},
      {"a data byte far inside the filler", dataByteFarInside, {"ERROR: Data found after the used size: g.nds"}, MiB},
      {"0x00 and 0xFF mixed filler", mixedFiller, {"g.nds: " + std::to_string(MiB - 0x4000)}, 0x4000},
      {"data right after a download-play block", wifiThenData, {"ERROR: Data found after the used size: g.nds"}, MiB},
  };
  for (const SafeCase &c : cases) {
    SCOPED_TRACE(c.Label);
    EngineHarness h;
    const std::string path = h.Add("g.nds", c.Image);
    h.Run();
    EXPECT_EQ(h.EntryLines(), c.Expected);
    const Bytes after = test::ReadAll(path);
    ASSERT_EQ(static_cast<int64_t>(after.size()), c.LengthAfter);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), c.Image.begin()));
    const bool refused = c.Expected.back().rfind("ERROR: ", 0) == 0;
    EXPECT_EQ(h.Engine.Totals.ErrorCount, refused ? 1 : 0);
    EXPECT_EQ(h.Engine.Totals.WifiGameCount, 0);
  }
}

TEST(SafeTrim, TheFillerCheckCanBeTurnedOff) {
  EngineHarness h;
  h.Options().VerifyFiller = false;
  Bytes image = test::DsImage(MiB, 0x4000);
  image[MiB - 1] = 0xFE;
  const std::string path = h.Add("g.nds", image);
  h.Run();
  EXPECT_EQ(h.EntryLines(), (Lines{"g.nds: " + std::to_string(MiB - 0x4000)}));
  EXPECT_EQ(test::ReadAll(path).size(), 0x4000u);
}

// Every file under folder with its content.
std::map<std::string, Bytes> Snapshot(const std::string &folder) {
  std::map<std::string, Bytes> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
    files[entry.path().string()] = entry.is_regular_file() ? test::ReadAll(entry.path().string()) : Bytes{};
  return files;
}

// The run's lines without the last one (its duration).
Lines WithoutTiming(Lines lines) {
  if (!lines.empty())
    lines.pop_back();
  return lines;
}

TEST(DryRun, DecidesAndLogsLikeARealRunButChangesNothing) {
  enum Mode { Overwrite, Backup, Folder };
  for (const Mode mode : {Overwrite, Backup, Folder}) {
    SCOPED_TRACE(mode);
    // Two identical folders: one for a dry run, one for the real run it predicts.
    Lines logs[2];
    for (const bool dry : {true, false}) {
      EngineHarness h;
      test::TempDir out;
      h.Options().Mode = mode == Overwrite ? OutputMode::Overwrite
                         : mode == Backup  ? OutputMode::Backup
                                           : OutputMode::Folder;
      h.Options().notoverwrite = true;
      h.Options().Edit1 = out.Folder();
      h.Options().RemoveNames = true;
      h.Options().SramP = true;
      h.Options().DryRun = dry;
      Bytes wifi = test::DsImage(2 * MiB, 0x8000);
      test::PutWifiBlock(wifi, 0x8000);
      h.Add("0001 - wifi.nds", wifi);
      h.Add("0002 - plain.nds", test::DsImage(MiB, 0x4000));
      h.Add("plain.nds", test::DsImage(600, 600)); // takes the renamed name
      h.Add("0003 - game.gba", test::GbaImage(8192, 3000));
      h.Add("taken.nds", test::DsImage(MiB, 0x4000));
      h.Dir.Write("taken.nds.bak", {1});
      out.Write("taken.nds", {2});
      h.Add("bad.nds", test::DsImage(600, 0));

      const auto before = Snapshot(h.Dir.Folder());
      const auto outBefore = Snapshot(out.Folder());
      h.Run();
      logs[dry ? 0 : 1] = WithoutTiming(h.Log());
      if (dry) {
        // The one line a dry run adds: it says so right after the opening lines.
        ASSERT_GE(logs[0].size(), 4u);
        EXPECT_EQ(logs[0][3], "INFO: Dry run: nothing is written, renamed or patched.");
        logs[0].erase(logs[0].begin() + 3);
        EXPECT_EQ(Snapshot(h.Dir.Folder()), before);
        EXPECT_EQ(Snapshot(out.Folder()), outBefore);
      }
    }
    EXPECT_EQ(logs[0], logs[1]);
  }
}

} // namespace
} // namespace snipwell
