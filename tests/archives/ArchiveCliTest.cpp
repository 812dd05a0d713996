// The command line over archives: an entry that claims or holds far more than memory allows,
// listing failures and 7z failures in the exit status, odd archive paths, and a missing
// libarchive.
#include "archives/ArchiveFixtures.h"
#include "archives/RarWriter.h"
#include "support/CliRunner.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder holding a RAR set and a 7z set whose entries are cut across volumes: a scan lists
// each entry once from its first volume, a later volume named itself says so, and a run trims
// the entries whole.
TEST(ArchiveCli, VolumeSetsAreListedOnceAndTrimmedWhole) {
  test::TempDir dir;
  const Bytes one = test::DsImage(1 << 20, UsedSize), two = test::DsImage(1 << 20, 0x60000);
  const auto rar = test::Rar5VolumeSet({{"One.nds", one}, {"Two.nds", two}}, 500000);
  const auto rarNames = test::RarVolumeNames("set", rar.size());
  for (size_t i = 0; i < rar.size(); ++i)
    dir.Write("sets/" + rarNames[i], rar[i]);
  test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, {{"Three.gba", test::GbaImage(1 << 20, 5000)}},
                     "7zip:compression=store");
  ASSERT_EQ(test::WriteParts(dir / "sets/set.7z", test::ReadAll(dir / "whole.7z"), 400000).size(), 3u);
  const std::string sets = dir / "sets";

  auto r = test::RunCli({"scan", "--archives", sets});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "RAR: " + sets + "/set.part1.rar| One.nds\nRAR: " + sets + "/set.part1.rar| Two.nds\n7ZIP: " + sets +
                       "/set.7z.001| Three.gba\n");
  EXPECT_EQ(r.Err.find("ERROR"), std::string::npos) << r.Err;

  for (const std::string later : {"set.part2.rar", "set.7z.003"}) {
    r = test::RunCli({"scan", "--archives", sets + "/" + later});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Archive not listed (a later volume of a set; the set is listed from its first volume): " +
                         later + "\n"),
              std::string::npos)
        << r.Err;
  }

  std::filesystem::create_directories(dir / "out");
  r = test::RunCli({"trim", "--archives", "--mode", "folder", "--output", dir / "out", sets});
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"One.nds", "Three.gba", "Two.nds"}));
  EXPECT_EQ(test::ReadAll(dir / "out/One.nds"), Bytes(one.begin(), one.begin() + UsedSize));
  EXPECT_EQ(test::ReadAll(dir / "out/Two.nds"), Bytes(two.begin(), two.begin() + 0x60000));
  EXPECT_EQ(test::ReadAll(dir / "out/Three.gba"), test::GbaImage(5000, 5000));
  EXPECT_EQ(FilesIn(sets).size(), rar.size() + 3);
}

// Each archive that cannot be read, or only in part, is named in the log with the reason, what
// could be read is listed, and the scan fails. A header that declares a hundred million
// streams is refused within a small address space instead of taking gigabytes.
TEST(ArchiveCli, EveryArchiveThatCannotBeReadWholeIsNamedWithItsReason) {
  test::TempDir dir;
  const std::vector<test::ArchiveItem> roms = {{"a.nds", test::Pattern(40000, 1)}, {"b.nds", test::Pattern(40000, 2)}};
  test::WriteArchive(dir / "whole.zip", test::Format::Zip, roms);
  test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, roms);
  Bytes zip = test::ReadAll(dir / "whole.zip"), sevenZip = test::ReadAll(dir / "whole.7z");
  zip.resize(zip.size() - 30);
  sevenZip.resize(sevenZip.size() / 2);
  dir.Write("bad/cut.zip", zip);
  dir.Write("bad/cut.7z", sevenZip);
  test::WriteSplitZip(dir, "bad/split", roms);
  dir.Write("bad/huge.7z", test::SevenZipDeclaringHugeCounts());
  Bytes rar = test::Rar4Archive({{"a.nds", test::Pattern(40000, 1)}, {"b.nds", test::Pattern(40000, 2)}});
  rar.resize(rar.size() - 1000);
  dir.Write("bad/cut.rar", rar);
  const auto volumes =
      test::Rar4VolumeSet({{"a.nds", test::Pattern(40000, 1)}, {"b.nds", test::Pattern(40000, 2)}}, 30000);
  const auto names = test::RarVolumeNames("set", volumes.size());
  for (size_t i = 0; i + 1 < volumes.size(); ++i) // the last volume is missing
    dir.Write("bad/" + names[i], volumes[i]);
  dir.Write("src/a.nds", test::Pattern(3000));
  const std::string secret = dir / "bad/secret.7z";
  ASSERT_EQ(
      std::system(("cd '" + dir / "src" + "' && 7zz a -bso0 -bsp0 -psecret -mhe=on '" + secret + "' a.nds").c_str()), 0)
      << "7zz (package 7zip) makes the archive";

  const std::string bad = dir / "bad";
  const auto r = RunLimitedCli({"scan", "--archives", bad}, AddressSpaceLimit, MemoryLimitEnvironment);
  EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "RAR: " + bad + "/cut.rar| a.nds\nRAR: " + bad + "/cut.rar| b.nds\nRAR: " + bad +
                       "/set.part1.rar| a.nds\nRAR: " + bad + "/set.part1.rar| b.nds\n");
  for (const std::string &line : std::vector<std::string>{
           "ERROR: Archive cannot be read (",
           "): cut.zip\n",
           "ERROR: Archive cannot be read (the archive ends before its header: it is cut short): cut.7z\n",
           "ERROR: Archive cannot be read (a ZIP archive split into 2 files (.z01 ...), which cannot be read; join its "
           "parts into one archive first): split.zip\n",
           "ERROR: Archive cannot be read (its header declares 100000000 streams in a folder in 3 bytes): huge.7z\n",
           "ERROR: Archive cannot be read (the archive is cut short): cut.rar\n",
           "ERROR: Archive cannot be read (the next volume is missing: " + names.back() + "): set.part1.rar\n",
           "ERROR: Archive cannot be read (The archive header is encrypted, but currently not supported): secret.7z\n",
       })
    EXPECT_NE(r.Err.find(line), std::string::npos) << line << "\n" << r.Err;
  EXPECT_NE(r.Err.find("4 roms found"), std::string::npos) << r.Err;

  // A run over them names each the same way and trims what could be listed.
  std::filesystem::create_directories(dir / "out");
  const auto t = test::RunCli(
      {"trim", "--archives", "--mode", "folder", "--output", dir / "out", bad + "/huge.7z", bad + "/split.zip"});
  EXPECT_NE(t.Out.find("ERROR: Archive cannot be read (its header declares 100000000 streams in a folder in 3 "
                       "bytes): huge.7z\n"),
            std::string::npos)
      << t.Out;
  EXPECT_NE(t.Out.find("): split.zip\n"), std::string::npos) << t.Out;
  EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{});
}

// Japanese and accented names come out the same under the C locale as under a UTF-8 one, in a
// listing and as the names of the trimmed files.
TEST(ArchiveCli, NamesAreReadAsUtf8WhateverTheLocale) {
  test::TempDir dir;
  const Bytes image = test::DsImage(1 << 20, UsedSize);
  const std::string game = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.nds", accented = "a_\xC3\xBC.nds";
  test::WriteArchive(dir / "names.zip", test::Format::Zip, {{"before.nds", image}, {game, image}});
  test::WriteArchive(dir / "names.7z", test::Format::SevenZip, {{accented, image}, {"b.nds", image}});
  const std::string cafe = "Caf\xC3\xA9.nds";
  dir.Write("names.rar", test::Rar5Archive({{cafe, image}}));
  for (const char *locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    auto r = RunLimitedCli({"scan", "--archives", dir / "names.zip", dir / "names.7z", dir / "names.rar"}, 0, {locale});
    EXPECT_EQ(r.Exit, 0) << locale << r.Err;
    EXPECT_EQ(r.Out, "ZIP: " + dir / "names.zip" + "| before.nds\nZIP: " + dir / "names.zip" + "| " + game +
                         "\n7ZIP: " + dir / "names.7z" + "| " + accented + "\n7ZIP: " + dir / "names.7z" +
                         "| b.nds\nRAR: " + dir / "names.rar" + "| " + cafe + "\n")
        << locale;
    const std::string out = dir / (std::string("out-") + (locale + 7));
    std::filesystem::create_directories(out);
    r = RunLimitedCli({"trim", "--archives", "--mode", "folder", "--output", out, dir / "names.zip", dir / "names.7z",
                       dir / "names.rar"},
                      0, {locale});
    EXPECT_EQ(r.Exit, 0) << locale << r.Out;
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{cafe, accented, "b.nds", "before.nds", game})) << locale;
    EXPECT_EQ(test::ReadAll(out + "/" + game), Bytes(image.begin(), image.begin() + UsedSize)) << locale;
  }
}

// "Don't overwrite" with each kind of archive: the file already in the output folder stays as
// it was, the entry that would replace it leaves nothing behind, the others are trimmed.
TEST(ArchiveCli, DontOverwriteKeepsTheOutputFolderAsItWasForEveryKind) {
  test::TempDir dir;
  const Bytes image = test::DsImage(1 << 20, UsedSize);
  const Bytes trimmed(image.begin(), image.begin() + UsedSize);
  const std::vector<test::ArchiveItem> items = {{"Kept.nds", image}, {"New.nds", image}};
  for (const char *kind : {"zip", "7z", "rar", "rar-set", "7z-set"}) {
    const std::string folder = dir / (std::string("in-") + kind);
    std::filesystem::create_directories(folder);
    const std::string k = kind;
    std::string archive;
    if (k == "zip" || k == "7z") {
      archive = folder + "/a." + k;
      test::WriteArchive(archive, k == "zip" ? test::Format::Zip : test::Format::SevenZip, items);
    } else if (k == "rar") {
      archive = test::WriteFile(folder + "/a.rar", test::Rar4Archive({{"Kept.nds", image}, {"New.nds", image}}));
    } else if (k == "rar-set") {
      const auto volumes = test::Rar5VolumeSet({{"Kept.nds", image}, {"New.nds", image}}, 500000);
      const auto names = test::RarVolumeNames("a", volumes.size());
      for (size_t i = 0; i < volumes.size(); ++i)
        test::WriteFile(folder + "/" + names[i], volumes[i]);
      archive = folder + "/" + names[0];
    } else {
      test::WriteArchive(dir / "whole.7z", test::Format::SevenZip, items, "7zip:compression=store");
      archive = test::WriteParts(folder + "/a.7z", test::ReadAll(dir / "whole.7z"), 500000).front();
    }
    const std::string out = dir / (std::string("out-") + kind);
    std::filesystem::create_directories(out);
    const Bytes kept = {'k', 'e', 'e', 'p'};
    test::WriteFile(out + "/Kept.nds", kept);
    const auto r = test::RunCli({"trim", "--archives", "--mode", "folder", "--output", out, "--no-overwrite", archive});
    EXPECT_EQ(r.Exit, 1) << kind << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Error: file-exists in the new output folder. Skipping this rom"), std::string::npos)
        << kind << r.Out;
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"Kept.nds", "New.nds"})) << kind;
    EXPECT_EQ(test::ReadAll(out + "/Kept.nds"), kept) << kind;
    EXPECT_EQ(test::ReadAll(out + "/New.nds"), trimmed) << kind;
  }
}

} // namespace
} // namespace snipwell
