// Runs one entry (a plain image, or a ZIP, RAR or 7z entry) through a processing run while the
// n-th write step of the file layer fails, for n = 1, 2, ... until a run goes through; after each
// failure the source (or its backup, or the archive and a user's file beside it) is whole, no
// final name holds a half-made file, nothing of ours is left behind, and a second run finishes
// the job.
#pragma once

#include "archives/ArchiveFixtures.h"
#include "archives/CompressedStuff.h"
#include "archives/RarWriter.h"
#include "io/Faults.h"
#include "support/RecordingLayer.h"
#include "support/RomImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace snipwell::test {

enum class Source { Plain, Zip, Rar, SevenZip };

// What a run makes of the entry, and where.
struct FaultCase {
  Source From = Source::Plain;
  OutputMode Mode = OutputMode::Overwrite;
  bool SameFolder = false; // folder mode into the source's own folder
  bool UsersFile = false;  // archive entries: a file of the entry's name beside the archive
  std::string Name;        // the entry's name
  Bytes Image, Output;     // the entry, and what a finished run makes of it
  // Sets the engine and the options for the run (the mode and output folder are already set).
  std::function<void(TrimEngine &, MainOptions &)> Configure;
};

inline const Bytes UsersFile = Pattern(7000, 9);

// One case in a fresh folder: the source (or archive) in src/, out/ for folder mode. A plain
// source has the permission bits 0640.
struct FaultFolders {
  explicit FaultFolders(const FaultCase &c) : C(c) {
    std::filesystem::create_directories(Src);
    std::filesystem::create_directories(Out);
    if (c.From == Source::Plain) {
      WriteFile(Src + c.Name, c.Image);
      ::chmod((Src + c.Name).c_str(), 0640);
    } else {
      Archive = Src + (c.From == Source::Zip ? "set.zip" : c.From == Source::Rar ? "set.rar" : "set.7z");
      if (c.From == Source::Rar)
        WriteFile(Archive, Rar5Archive({{c.Name, c.Image}}));
      else
        WriteArchive(Archive, c.From == Source::Zip ? Format::Zip : Format::SevenZip, {{c.Name, c.Image}});
      ArchiveBytes = ReadAll(Archive);
      if (c.UsersFile)
        WriteFile(Src + c.Name, UsersFile);
    }
    Target = (c.Mode == OutputMode::Folder && !c.SameFolder ? Out : Src) + c.Name;
  }

  RunOutcome Run() {
    RecordingLayer layer;
    WindowCore window(layer);
    TrimEngine engine(window);
    ArchiveExtraction archives(window);
    engine.Archives = &archives;
    MainOptions &o = window.State.Options;
    o.Mode = C.Mode;
    o.Edit1 = C.SameFolder ? Src : Out;
    if (C.Configure)
      C.Configure(engine, o);
    if (C.From == Source::Plain)
      window.AppendEntry(RomListItem::File(Src + C.Name));
    else
      window.AppendEntry(RomListItem::InArchive(C.From == Source::Zip   ? ArchiveKind::Zip
                                                : C.From == Source::Rar ? ArchiveKind::Rar
                                                                        : ArchiveKind::SevenZip,
                                                Archive, C.Name));
    window.EnableStuff();
    const RunOutcome outcome = engine.TrimButtonClick();
    Errors = engine.Totals.ErrorCount;
    Log = window.State.Memo1.Lines;
    return outcome;
  }

  // Files left under names of the program's own (temporary outputs, scratch folders).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::recursive_directory_iterator(Dir.Folder()))
      if (e.path().filename().string().rfind(".snipwell-", 0) == 0)
        found.push_back(e.path().string());
    return found;
  }

  std::optional<Bytes> At(const std::string &path) const {
    if (!std::filesystem::exists(std::filesystem::symlink_status(path)))
      return std::nullopt;
    return ReadAll(path);
  }

  // What must hold at every instant: the original (or the user's file, or the archive) whole
  // under a name the user knows, and every final name holding a whole file.
  void ExpectNothingLost(const std::string &label) const {
    const auto source = At(Src + C.Name), backup = At(Src + C.Name + ".bak"), target = At(Target);
    if (C.From == Source::Plain && C.Mode == OutputMode::Overwrite) {
      // Overwriting is asked for: the file is the original until the finished output takes
      // its place, never anything between.
      EXPECT_TRUE(source == C.Image || source == C.Output) << label;
    } else if (C.From == Source::Plain) {
      EXPECT_TRUE(source == C.Image || backup == C.Image) << label;
    } else {
      EXPECT_EQ(ReadAll(Archive), ArchiveBytes) << label;
      if (C.UsersFile) {
        EXPECT_TRUE(source == UsersFile || backup == UsersFile) << label;
      }
    }
    for (const auto &file : {source, backup, target}) {
      if (file) {
        EXPECT_TRUE(*file == C.Image || *file == C.Output || *file == UsersFile) << label << ": a half-made file";
      }
    }
  }

  // After a run that went through: the output in place, the original kept where the mode keeps
  // it, nothing of ours left.
  void ExpectDone(const std::string &label) const {
    EXPECT_EQ(At(Target), C.Output) << label;
    if (C.From == Source::Plain && C.Mode == OutputMode::Backup) {
      EXPECT_EQ(At(Src + C.Name + ".bak"), C.Image) << label;
    }
    if (C.From == Source::Plain && C.Mode == OutputMode::Folder && !C.SameFolder) {
      EXPECT_EQ(At(Src + C.Name), C.Image) << label;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << label;
  }

  FaultCase C;
  TempDir Dir;
  std::string Src = Dir / "src/";
  std::string Out = Dir / "out/";
  std::string Archive, Target;
  Bytes ArchiveBytes;
  int Errors = 0;
  std::vector<std::string> Log;
};

// Fails the n-th write step of the file layer (counting from 1).
class FailNthStep {
public:
  explicit FailNthStep(int n) {
    SetFaultHook([this, n](IoStep step) {
      if (++seen_ != n)
        return false;
      failed_ = step;
      return true;
    });
  }
  ~FailNthStep() { SetFaultHook({}); }
  FailNthStep(const FailNthStep &) = delete;
  FailNthStep &operator=(const FailNthStep &) = delete;
  std::optional<IoStep> Failed() const { return failed_; }

private:
  int seen_ = 0;
  std::optional<IoStep> failed_;
};

// The whole check for one case; done adds the case's own checks after a run that went through.
inline void ExpectEveryWriteStepFailureLosesNothing(
    const FaultCase &c, const std::function<void(const FaultFolders &, const std::string &)> &done = {}) {
  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    FaultFolders setup(c);
    std::optional<IoStep> failed;
    RunOutcome outcome;
    {
      FailNthStep fault(n);
      outcome = setup.Run();
      failed = fault.Failed();
    }
    const std::string label = "failing write step " + std::to_string(n);
    auto expectDone = [&](const std::string &text) {
      setup.ExpectDone(text);
      if (done)
        done(setup, text);
    };
    if (!failed) {
      // Every step went through: the run is done, and it needed n - 1 steps.
      EXPECT_EQ(outcome, RunOutcome::Finished) << label;
      expectDone(label);
      EXPECT_GE(failures, 2) << "too few steps were tried";
      return;
    }
    ++failures;
    // The failure was reported: the run ended with the error's message, or the entry was
    // refused and counted.
    EXPECT_TRUE(outcome == RunOutcome::Failed || setup.Errors > 0) << label << ::testing::PrintToString(setup.Log);
    setup.ExpectNothingLost(label);
    EXPECT_EQ(setup.Leftovers(), std::vector<std::string>{}) << label;
    // Nothing half made is taken for finished work by the next run.
    setup.Run();
    expectDone(label + ", then a second run");
  }
  FAIL() << "the run never went through";
}

} // namespace snipwell::test
