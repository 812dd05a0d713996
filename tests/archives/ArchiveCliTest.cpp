// The command line over archives: an entry that claims or holds far more than memory allows,
// listing failures and 7z failures in the exit status, odd archive paths, and a missing
// libarchive.
#include "archives/ArchiveFixtures.h"
#include "support/CliRunner.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace snipwell {
namespace {

using test::Bytes;

// Runs the command line like test::RunCli, with extra environment entries and, when
// addressSpace is not 0, the child's address space limited to that many bytes.
test::CliResult RunLimitedCli(const std::vector<std::string> &arguments, size_t addressSpace = 0,
                              const std::vector<std::string> &environment = {}) {
  test::TempDir capture;
  const std::string outPath = capture / "stdout", errPath = capture / "stderr";
  std::vector<std::string> argv{SNIPWELL_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env(environment);
  for (char **e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  std::vector<char *> rawArgv, rawEnv;
  for (auto &a : argv)
    rawArgv.push_back(a.data());
  rawArgv.push_back(nullptr);
  for (auto &e : env)
    rawEnv.push_back(e.data());
  rawEnv.push_back(nullptr);

  test::CliResult result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(127);
    if (addressSpace != 0) {
      const struct rlimit limit = {addressSpace, addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0)
        ::_exit(127);
    }
    ::execve(rawArgv[0], rawArgv.data(), rawEnv.data());
    ::_exit(127);
  }
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const Bytes out = test::ReadAll(outPath), err = test::ReadAll(errPath);
  result.Out.assign(out.begin(), out.end());
  result.Err.assign(err.begin(), err.end());
  return result;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for itself, so the limit is put on the
// size of one allocation instead: allocating what the archive claims fails just the same.
constexpr size_t AddressSpaceLimit = 0;
const std::vector<std::string> MemoryLimitEnvironment = {"ASAN_OPTIONS=max_allocation_size_mb=192"};
#else
// Far less than the entry: the program (with libarchive and its libraries) needs some 100 MiB
// of address space, the kept image well under 1 MiB.
constexpr size_t AddressSpaceLimit = 320u << 20;
const std::vector<std::string> MemoryLimitEnvironment = {};
#endif

constexpr uint32_t UsedSize = 0x50000;
constexpr int64_t BombSize = 300 << 20;

// A ZIP of one DS image of BombSize bytes: a header declaring UsedSize, a pattern up to it,
// then zeros. Deflated, the archive is some 300 KB. Written in pieces, never whole in memory.
void WriteZeroBomb(const std::string &path) {
  struct Free {
    void operator()(archive *a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Free> writer(archive_write_new());
  ASSERT_EQ(archive_write_set_format_zip(writer.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
  std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), "Bomb.nds");
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), BombSize);
  ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
  const Bytes head = test::DsImage(UsedSize, UsedSize);
  ASSERT_EQ(archive_write_data(writer.get(), head.data(), head.size()), static_cast<la_ssize_t>(head.size()));
  const Bytes zeros(1 << 20, 0);
  for (int64_t left = BombSize - UsedSize; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    ASSERT_EQ(archive_write_data(writer.get(), zeros.data(), n), static_cast<la_ssize_t>(n));
    left -= static_cast<int64_t>(n);
  }
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

// An entry larger than memory allows, or one that claims 2 GiB − 1 bytes: read out without
// allocating what it claims, so the program neither aborts nor runs out of memory; the real
// one is trimmed, the lying one is reported by name.
TEST(ArchiveCli, AZeroBombIsTrimmedOrReportedWithinAMemoryLimit) {
  test::TempDir dir;
  const std::string bomb = dir / "bomb.zip";
  ASSERT_NO_FATAL_FAILURE(WriteZeroBomb(bomb));
  EXPECT_LT(std::filesystem::file_size(bomb), 1u << 20);
  Bytes lying = test::ReadAll(bomb);
  test::SetZipRecordedSize(lying, 0x7FFFFFFF);
  const std::string claims = test::WriteFile(dir / "claims.zip", lying);

  std::filesystem::create_directories(dir / "out");
  auto r =
      RunLimitedCli({"trim", "--archives", "--output", dir / "out", bomb}, AddressSpaceLimit, MemoryLimitEnvironment);
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Bomb.nds: " + std::to_string(BombSize - UsedSize)), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(dir / "out/Bomb.nds"), test::DsImage(UsedSize, UsedSize));

  r = RunLimitedCli({"trim", "--archives", "--output", dir / "out", claims}, AddressSpaceLimit, MemoryLimitEnvironment);
  EXPECT_EQ(r.Exit, 1) << "not killed (134), not a success: " << r.Out << r.Err;
  EXPECT_NE(r.Err.find("Cannot read \"Bomb.nds\""), std::string::npos) << r.Err;
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(dir / "out"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Bomb.nds"}) << "nothing of the failed entry is left";
}

// A 7z entry that fails is an error of the run (exit status 1) with the entry and the reason
// logged; the others are trimmed. An archive path with quotes in it is read as it is.
TEST(ArchiveCli, SevenZipFailuresCountAndQuotesInPathsWork) {
  test::TempDir dir;
  const Bytes image = test::DsImage(1 << 20, UsedSize);
  const std::string archive = dir / "my \"best\" games.7z";
  test::WriteArchive(archive, test::Format::SevenZip,
                     {{"Link.nds", {}, "/etc/passwd"}, {"../Up.nds", image}, {"Sub/Good.nds", image}});
  std::filesystem::create_directories(dir / "out");
  const auto r = test::RunCli({"trim", "--archives", "--output", dir / "out", archive});
  EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("ERROR: Archive extraction failed (not a regular file): Link.nds\n"), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("ERROR: Archive extraction failed (unsafe name): ../Up.nds\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Errors: 2\n"), std::string::npos) << r.Out;
  EXPECT_EQ(test::ReadAll(dir / "out/Good.nds"), Bytes(image.begin(), image.begin() + UsedSize));
  EXPECT_FALSE(test::Exists(dir / "Up.nds"));
}

// A listing that is not whole makes `scan` fail (exit status 1) with the reason on stderr; a
// whole one does not.
TEST(ArchiveCli, ScanExitsWithErrorsWhenAnArchiveCannotBeListedWhole) {
  test::TempDir dir;
  const std::string good = dir / "good.zip";
  test::WriteArchive(good, test::Format::Zip, {{"a.nds", test::Pattern(700)}});
  test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, {{"b.nds", test::Pattern(70000)}});
  Bytes cut = test::ReadAll(dir / "whole.7z");
  cut.resize(cut.size() / 2);
  const std::string damaged = test::WriteFile(dir / "cut.7z", cut);

  auto r = test::RunCli({"scan", "--archives", good});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "ZIP: " + good + "| a.nds\n");

  r = test::RunCli({"scan", "--archives", damaged, good});
  EXPECT_EQ(r.Exit, 1) << r.Err;
  EXPECT_EQ(r.Out, "ZIP: " + good + "| a.nds\n");
  EXPECT_NE(r.Err.find("ERROR: Archive cannot be read ("), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("): cut.7z\n"), std::string::npos) << r.Err;
}

TEST(ArchiveCli, WithoutLibarchiveArchivesReadAsUnreadable) {
  test::TempDir dir;
  const std::string zip = dir / "a.zip";
  test::WriteArchive(zip, test::Format::Zip, {{"a.nds", test::Pattern(700)}});
  const auto r = RunLimitedCli({"scan", "--archives", zip}, 0, {"SNIPWELL_LIBARCHIVE_LIBRARY=" + dir / "none.so"});
  EXPECT_EQ(r.Exit, 1) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("ERROR: Archive cannot be read (libarchive is not available): a.zip\n"), std::string::npos)
      << r.Err;
}

} // namespace
} // namespace snipwell
