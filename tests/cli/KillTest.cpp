// The command line killed (SIGKILL) at random moments of a large write: whatever the moment,
// the original image or its complete backup is there, and no half-written file carries a name
// the user knows.
#include "support/RomImages.h"
#include "support/SramBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace snipwell {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct KillCase {
  const char *Name;
  std::vector<std::string> Options; // before the image's path
  bool Gba;
  bool SameFolderOutput; // --output is the image's own folder
};

// Large enough that copying and patching take a while, so a kill lands in the middle.
constexpr uint32_t DsLength = 48u << 20, DsUsed = 40u << 20;
constexpr uint32_t GbaLength = 32u << 20, GbaUsed = 30u << 20;

Bytes Image(bool gba) {
  if (!gba)
    return test::DsImage(DsLength, DsUsed);
  Bytes image = test::GbaImage(GbaLength, GbaUsed);
  std::copy(test::sram::S14.begin(), test::sram::S14.end(), image.begin() + 500);
  std::copy(test::sram::S15.begin(), test::sram::S15.end(), image.begin() + 1500);
  return image;
}

pid_t Start(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv{SNIPWELL_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char *> raw;
  for (auto &a : argv)
    raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class KilledAtRandom : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledAtRandom, TheOriginalOrAWholeBackupSurvives) {
  const KillCase &c = GetParam();
  const Bytes original = Image(c.Gba);
  test::TempDir master;
  const std::string name = c.Gba ? "Game.gba" : "Game.nds";
  const std::string pristine = master.Write(name, original);

  // How long an undisturbed run takes, so the kills spread over the whole of it.
  auto runOnce = [&](const test::TempDir &dir, std::chrono::microseconds killAfter) {
    fs::copy_file(pristine, dir / name, fs::copy_options::overwrite_existing);
    std::vector<std::string> arguments{"trim"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    if (c.SameFolderOutput) {
      arguments.push_back("--output");
      arguments.push_back(dir.Folder());
    }
    arguments.push_back(dir / name);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = Start(arguments);
    EXPECT_GT(pid, 0);
    if (killAfter.count() >= 0) {
      std::this_thread::sleep_for(killAfter);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  };
  test::TempDir reference;
  const auto duration = runOnce(reference, std::chrono::microseconds(-1));
  const Bytes output = test::ReadAll(reference / name);
  ASSERT_NE(output, original) << "the run changed nothing";

  std::mt19937 random(20261215);
  std::uniform_int_distribution<long> moment(0, duration.count() * 6 / 5);
  int killedMidway = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    test::TempDir dir;
    const auto after = std::chrono::microseconds(moment(random));
    runOnce(dir, after);
    const std::string label = "killed after " + std::to_string(after.count()) + " us";
    const std::string path = dir / name, backup = path + ".bak";
    const bool hasImage = fs::exists(path), hasBackup = fs::exists(backup);
    const Bytes image = hasImage ? test::ReadAll(path) : Bytes{};
    const Bytes saved = hasBackup ? test::ReadAll(backup) : Bytes{};
    // Whole under its own name or as the backup; and nothing between original and output.
    EXPECT_TRUE(image == original || saved == original || image == output) << label;
    EXPECT_TRUE(!hasImage || image == original || image == output) << label << ": a half-written image";
    EXPECT_TRUE(!hasBackup || saved == original) << label << ": a half-written backup";
    if (image != output)
      ++killedMidway;
  }
  // The kills spread over the run, so most land before the output takes its name. (In backup
  // mode the original is already the backup by then: a run cut short is one without the
  // output under the image's name, whatever else is there.)
  EXPECT_GT(killedMidway, 0);
}

const KillCase KillCases[] = {
    {"Backup", {"--mode", "backup"}, false, false},
    {"FolderIsTheImagesOwn", {}, false, true},
    {"OverwritePatched", {"--sram-patch"}, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cli, KilledAtRandom, ::testing::ValuesIn(KillCases),
                         [](const ::testing::TestParamInfo<KillCase> &info) { return std::string(info.param.Name); });

} // namespace
} // namespace snipwell
