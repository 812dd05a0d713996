// Black-box tests of `snipwell-cli verify`, `restore` and `trim --dat`: lines, exit status,
// stderr, and the files left behind.
#include "archives/ArchiveFixtures.h"
#include "support/CliRunner.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using test::Bytes;
using test::RunCli;

// The output of the restore and verify tests shows this full DS image is 1048576 bytes, and the
// trimmed copy keeps its first 0x31000 (200704) bytes, so a restore adds 847872 bytes of 0xFF.
const Bytes FullDs = test::FullDsImage(3, 0x31000, 0xFF);
const Bytes TrimmedDs(FullDs.begin(), FullDs.begin() + 0x31000);
const Bytes FullGba = test::GbaImage(70000, 30000, 0x00); // a size only the DAT knows
// 30000 of the 70000 bytes are kept, so a restore of this GBA image adds 40000 bytes of 0x00.
const Bytes TrimmedGba(FullGba.begin(), FullGba.begin() + 30000);

// Each test gets a fresh temporary folder holding a DAT that lists both full images. The folder is
// declared before the DAT path, so it exists when the constructor body writes into it.
struct Collection {
  Collection() {
    dat = dir.Write("set.dat",
                    test::AsBytes(test::DatXml({{"Ds Game (Europe).nds", FullDs}, {"Gba Game (USA).gba", FullGba}})));
  }
  test::TempDir dir;
  std::string dat;
};

TEST(VerifyCli, OneLinePerImageAndStatusZeroWhenAllMatch) {
  Collection c;
  const std::string full = c.dir.Write("a/full.nds", FullDs);
  const std::string ds = c.dir.Write("a/trimmed.nds", TrimmedDs);
  const std::string gba = c.dir.Write("a/trimmed.gba", TrimmedGba);
  // A full DS image, a trimmed DS image and a trimmed GBA image are given together, so all three
  // kinds of match must be reported, one line each, in argument order.
  const auto r = RunCli({"verify", "--dat", c.dat, full, ds, gba});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, full + ": matches \"Ds Game (Europe).nds\" as it is\n" + ds +
                       ": matches \"Ds Game (Europe).nds\" once restored to 1048576 bytes with 0xFF (a lossless "
                       "trim)\n" +
                       gba +
                       ": matches \"Gba Game (USA).gba\" once restored to 70000 bytes with 0x00 (a lossless trim)\n");
}

TEST(VerifyCli, AnImageThatMatchesNothingOrCannotBeReadGivesStatusOne) {
  Collection c;
  // One byte past the trim point is dropped, so padding can no longer rebuild the DAT entry and
  // the test expects "no match".
  Bytes cutTooFar(TrimmedDs.begin(), TrimmedDs.end() - 1);
  const std::string bad = c.dir.Write("bad.nds", cutTooFar);
  const std::string good = c.dir.Write("good.nds", TrimmedDs);
  // A missing file between two real ones shows that a read failure is reported on its own line and
  // the run goes on. Any failure still makes the status 1.
  const auto r = RunCli({"verify", "--dat", c.dat, bad, c.dir / "missing.nds", good});
  EXPECT_EQ(r.Exit, 1);
  const std::string expected = bad + ": no match\n" + c.dir / "missing.nds" + ": cannot be read: Cannot open file \"" +
                               c.dir / "missing.nds" + "\". No such file or directory\n" + good +
                               ": matches \"Ds Game (Europe).nds\" once restored to 1048576 bytes with 0xFF (a "
                               "lossless trim)\n";
  EXPECT_EQ(r.Out, expected);
}

// A folder whose only file is not an image gives nothing on stdout, a message on stderr and status
// 1.
TEST(VerifyCli, AFolderWithoutImagesIsNoSuccess) {
  Collection c;
  c.dir.Write("empty/readme.txt", test::AsBytes("no images here"));
  const auto r = RunCli({"verify", "--dat", c.dat, c.dir / "empty"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("snipwell-cli: no ROM images found\n"), std::string::npos) << r.Err;
}

// The ZIP is found by walking the folder, and its entry is checked in place. The line is prefixed
// with the archive kind and path, and nothing is extracted beside the archive.
TEST(VerifyCli, LooksInsideArchivesGivenAndFoundInFolders) {
  Collection c;
  c.dir.Write("in/other.txt", test::AsBytes("not an image"));
  test::WriteArchive(c.dir / "in/set.zip", test::Format::Zip,
                     {{"roms/trimmed.gba", TrimmedGba}, {"readme.txt", test::AsBytes("hello")}});
  const auto r = RunCli({"verify", "--dat", c.dat, c.dir / "in"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "ZIP: " + c.dir / "in/set.zip" +
                       "| roms/trimmed.gba: matches \"Gba Game (USA).gba\" once restored to 70000 bytes with 0x00 "
                       "(a lossless trim)\n");
  EXPECT_FALSE(test::Exists(c.dir / "in/trimmed.gba"));
}

// The DAT is cut off inside an attribute. Each command must reject it with status 2 before
// touching any image, and the message must name the line.
TEST(VerifyCli, ADamagedDatIsAUsageStyleErrorAndNothingIsChecked) {
  test::TempDir dir;
  const std::string dat = dir.Write("bad.dat", test::AsBytes("<datafile>\n<game name=\"x\">\n<rom size=\"12"));
  const std::string image = dir.Write("g.nds", TrimmedDs);
  for (const std::string command : {"verify", "restore", "trim"}) {
    const auto r = RunCli({command, "--dat", dat, image});
    EXPECT_EQ(r.Exit, 2) << command;
    EXPECT_EQ(r.Out, "") << command;
    // An rfind at position 0 that returns 0 means stderr starts with this text.
    EXPECT_EQ(r.Err.rfind("snipwell-cli: cannot read the DAT file " + dat + ": line 3: ", 0), 0u) << r.Err;
    EXPECT_EQ(test::ReadAll(image), TrimmedDs) << command;
  }
}

// Message is the expected start of stderr after the program's own prefix. Name becomes the test's
// name.
struct UsageCase {
  const char *Name;
  std::vector<std::string> Arguments;
  std::string Message;
};

class RestoreAndVerifyUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RestoreAndVerifyUsage, IsRefusedWithStatusTwo) {
  const UsageCase &c = GetParam();
  const auto r = RunCli(c.Arguments);
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err.rfind("snipwell-cli: " + c.Message + "\n", 0), 0u) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreAndVerifyUsage,
    ::testing::Values(
        UsageCase{"VerifyWithoutDat", {"verify", "x.nds"}, "verify needs --dat FILE"},
        UsageCase{"VerifyWithoutFiles", {"verify", "--dat", "x.dat"}, "no files given"},
        UsageCase{"AutoFillWithoutDat", {"restore", "--fill", "auto", "x.nds"}, "--fill auto needs --dat FILE"},
        UsageCase{"UnknownFill", {"restore", "--fill", "0xff", "x.nds"}, "--fill must be ff, 00 or auto, not '0xff'"},
        UsageCase{"FillIsForRestore", {"trim", "--fill", "00", "x.nds"}, "unknown option '--fill' for trim"},
        UsageCase{"RestoreFolderWithoutOutput",
                  {"restore", "--mode", "folder", "x.nds"},
                  "--mode folder needs --output DIR"}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.Name); });

// The three runs share one file. Dry run reports 1048576 - 200704 = 847872 added bytes and leaves
// the file alone. Backup mode rewrites it and keeps the trimmed bytes in ".bak". 847872 / 1048576
// is about 0.81 MB.
TEST(RestoreCli, PadsBackInEveryModeAndTellsIt) {
  Collection c;
  const std::string path = c.dir.Write("g.nds", TrimmedDs);
  auto r = RunCli({"restore", "--dry-run", path});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("INFO: Padded to 1048576 bytes with 0xFF: g.nds\ng.nds: +847872\n"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(path), TrimmedDs);

  r = RunCli({"restore", "--mode", "backup", path});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\nFiles Processed: 1/1\nTotal Added: 0.81 MB\n"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(path), FullDs);
  EXPECT_EQ(test::ReadAll(path + ".bak"), TrimmedDs);

  test::TempDir out;
  const std::string gba = c.dir.Write("g.gba", TrimmedGba);
  // With --fill auto the DAT supplies both the size and the filler, giving 70000 bytes and 0x00.
  // Folder output leaves the source untouched.
  r = RunCli({"restore", "--dat", c.dat, "--fill", "auto", "--output", out.Folder(), gba});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("INFO: Padded to 70000 bytes with 0x00 as DAT entry \"Gba Game (USA).gba\": g.gba\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(test::ReadAll(out / "g.gba"), FullGba);
  EXPECT_EQ(test::ReadAll(gba), TrimmedGba);
}

// One byte over the 1048576-byte capacity cannot be restored. The file is left as it was and the
// status is 1.
TEST(RestoreCli, AnImageLargerThanItsCapacityIsAnError) {
  test::TempDir dir;
  Bytes tooLarge = FullDs;
  tooLarge.push_back(0xFF);
  const std::string path = dir.Write("big.nds", tooLarge);
  const auto r = RunCli({"restore", path});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Out.find("ERROR: File is larger than its capacity (1048576 bytes): big.nds\n"), std::string::npos)
      << r.Out;
  EXPECT_EQ(test::ReadAll(path), tooLarge);
}

TEST(TrimCliWithDat, AMixedFillerCutIsRefusedAndTheImageLeftWhole) {
  Bytes mixed = FullDs;
  // Every fifth byte after the cut point, starting 136 bytes in, becomes 0x00, so the cut-off tail
  // is no longer a single filler.
  for (size_t i = 0x31000 + 136; i < mixed.size(); i += 5)
    mixed[i] = 0x00;
  test::TempDir dir;
  const std::string dat = dir.Write("set.dat", test::AsBytes(test::DatXml({{"Mixed.nds", mixed}})));
  const std::string path = dir.Write("mixed.nds", mixed);
  // With the DAT, trim first finds the image's entry and then refuses a cut that padding could not
  // undo. The file keeps its full size.
  const auto withDat = RunCli({"trim", "--dat", dat, path});
  EXPECT_EQ(withDat.Exit, 1);
  EXPECT_NE(withDat.Out.find("INFO: In the DAT as \"Mixed.nds\": mixed.nds\n"
                             "ERROR: Trim would not be reversible: mixed.nds\n"),
            std::string::npos)
      << withDat.Out;
  EXPECT_EQ(test::ReadAll(path), mixed);
  // Without the DAT the filler check alone decides, and accepts the cut.
  const auto without = RunCli({"trim", path});
  EXPECT_EQ(without.Exit, 0);
  EXPECT_EQ(test::ReadAll(path).size(), 0x31000u);
}

// Checks that the general help and each command's own help mention the restore, verify and DAT
// options. The restore and verify help must also exit with 0.
TEST(Help, TellsOfRestoreAndVerify) {
  const auto general = RunCli({"--help"});
  EXPECT_NE(general.Out.find("  restore PATH... "), std::string::npos) << general.Out;
  EXPECT_NE(general.Out.find("  verify --dat FILE PATH..."), std::string::npos) << general.Out;
  const auto restore = RunCli({"restore", "--help"});
  EXPECT_EQ(restore.Exit, 0);
  EXPECT_NE(restore.Out.find("--fill ff|00|auto"), std::string::npos);
  const auto verify = RunCli({"verify", "--help"});
  EXPECT_EQ(verify.Exit, 0);
  EXPECT_NE(verify.Out.find("NAME: matches \"ENTRY\" once restored to N bytes"), std::string::npos);
  const auto trim = RunCli({"trim", "--help"});
  EXPECT_NE(trim.Out.find("--dat FILE"), std::string::npos);
}

} // namespace
} // namespace snipwell
