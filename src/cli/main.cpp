// snipwell-cli: the headless front. It fills the main window's state and calls the core.
#include "cli/CliOptions.h"
#include "cli/DatCommands.h"
#include "cli/PathList.h"
#include "cli/TerminalLayer.h"
#include "discovery/ArchiveScan.h"
#include "formats/HeaderReport.h"
#include "io/FileSystem.h"
#include "shell/DUZodu.h"

#include <csignal>
#include <cstdio>
#include <iostream>

using namespace snipwell;
using namespace snipwell::cli;

namespace {

// These statuses are the ones the help texts promise. 130 is the usual shell status for a process
// stopped by SIGINT (128 + 2).
constexpr int ExitOk = 0;
constexpr int ExitErrors = 1;
constexpr int ExitUsage = 2;
constexpr int ExitStopped = 130;

// Used by trim, restore and scan; RunVerify sets the same two fields itself.
void ApplyScanOptions(const CliOptions &cli, MainOptions &options) {
  options.RecurseScan = cli.Recursive;
  options.ZipSupport = cli.Archives;
}

// `trim`, and `restore` (the same run with the restore task). reference: the DAT, or null.
int RunTrim(const CliOptions &cli, const ReferenceCatalog *reference) {
  TerminalLayer layer;
  DUZodu snipwell(layer);
  WindowCore &window = snipwell.Window;
  // Pump and StateChanged do nothing until the window is attached, so log lines and Ctrl-C take
  // effect only after this call.
  layer.Attach(window);
  layer.AttachScanTimer([&snipwell] { snipwell.ScanTimerTimer(); });

  MainOptions &o = window.State.Options;
  o.Mode = cli.Mode == "backup"   ? OutputMode::Backup
           : cli.Mode == "folder" ? OutputMode::Folder
                                  : OutputMode::Overwrite;
  // The folder's existence is checked here rather than by the parser, so a missing folder ends the
  // run with status 2 before any file is touched.
  if (o.ModeFolder()) {
    const std::string folder = AbsolutePath(cli.OutputFolder);
    if (!DirectoryExists(folder)) {
      std::cerr << "snipwell-cli: output folder does not exist: " << cli.OutputFolder << '\n';
      return ExitUsage;
    }
    o.Edit1 = WithTrailingSeparator(folder);
  }
  o.notoverwrite = cli.NoOverwrite;
  o.RemoveNames = cli.RemoveSceneNumbers;
  o.SramP = cli.SramPatch;
  o.OnlyPatch = cli.OnlyPatch;
  o.DryRun = cli.DryRun;
  o.VerifyFiller = cli.VerifyFiller;
  ApplyScanOptions(cli, o);
  TrimEngine &engine = snipwell.Engine;
  // Restore runs the same pipeline as trim; only Task and Fill differ. "00" maps to Zero, "auto"
  // to Auto, and anything else (the parser leaves only "ff") to Ff.
  engine.Task = cli.Command == CommandKind::Restore ? RunTask::Restore : RunTask::Trim;
  engine.Fill = cli.Fill == "00" ? RestoreFill::Zero : cli.Fill == "auto" ? RestoreFill::Auto : RestoreFill::Ff;
  engine.Reference = reference;
  window.EnableStuff();
  // Until this call, Ctrl-C ends the process at once. After it, a press only counts as an
  // interrupt, which the next Pump turns into a Stop click.
  TerminalLayer::InstallInterruptHandler();

  // ListPaths returns false when Ctrl-C stopped a folder scan. Nothing is trimmed then and the
  // status is 130.
  if (!ListPaths(cli.Paths, cli.Archives, snipwell))
    return ExitStopped;

  const RunOutcome outcome = snipwell.TrimButtonClick();

  // The five labels are printed in this fixed order whatever the outcome, including dry runs and
  // failed runs.
  const LabelTexts &labels = window.State.Labels;
  for (const std::string *text :
       {&labels.Label4, &labels.Label3, &labels.Label5, &labels.LabelComplete, &labels.LabelSavings})
    std::cout << *text << '\n';
  std::cout.flush();

  // Halted is checked first, so a stopped run exits with 130 even if errors were counted before
  // the stop.
  if (outcome == RunOutcome::Halted)
    return ExitStopped;
  // An archive that could not be listed (or only in part) is an error too: it was logged, and
  // its entries may be missing from the run.
  if (outcome == RunOutcome::Failed || snipwell.Engine.Totals.ErrorCount != 0 || UnreadableArchiveCount() > 0)
    return ExitErrors;
  return ExitOk;
}

// A path that does not exist is reported and skipped; the others are still scanned. The log goes
// to stderr so that stdout holds only the listing.
int RunScan(const CliOptions &cli) {
  TerminalLayer layer;
  DUZodu snipwell(layer);
  layer.Attach(snipwell.Window);
  layer.SetLogStream(std::cerr);
  layer.AttachScanTimer([&snipwell] { snipwell.ScanTimerTimer(); });
  ApplyScanOptions(cli, snipwell.State().Options);
  if (!cli.Masks.empty())
    snipwell.Discovery.RomMasks = cli.Masks;

  bool missing = false;
  std::vector<std::string> paths;
  for (const std::string &path : cli.Paths) {
    const std::string full = AbsolutePath(path);
    if (!FileExists(full) && !DirectoryExists(full)) {
      std::cerr << "snipwell-cli: no such file or folder: " << path << '\n';
      missing = true;
      continue;
    }
    paths.push_back(full);
  }
  snipwell.Window.EnableStuff();
  TerminalLayer::InstallInterruptHandler();
  // All existing paths are handed over together, as one drop on the window.
  snipwell.JvAppEvents1Message(paths);

  // The listing is written in one piece after the scan ends. It is still printed after a stop,
  // holding what was found until then.
  std::string listing;
  for (const RomListItem &item : snipwell.State().RomsList) {
    listing += item.ShownText();
    listing += '\n';
  }
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  std::fflush(stdout);
  // A stop outranks missing paths and unreadable archives: the status is 130.
  if (snipwell.Discovery.DropHalted())
    return ExitStopped;
  // An archive that could not be listed whole was logged; its entries may be missing above.
  return missing || UnreadableArchiveCount() > 0 ? ExitErrors : ExitOk;
}

// The parser guarantees exactly one path. A missing file is reported before the extension is
// checked, and the ".nds" check ignores case.
int RunInfo(const CliOptions &cli) {
  const std::string &path = cli.Paths.front();
  if (!FileExists(path)) {
    std::cerr << "snipwell-cli: no such file: " << path << '\n';
    return ExitErrors;
  }
  if (ToLowerAscii(FileExtension(path)) != ".nds") {
    std::cerr << "Only uncompressed roms supported\n";
    return ExitErrors;
  }
  try {
    for (const std::string &line : BuildReport(AbsolutePath(path)))
      for (const std::string &shown : SplitLogText(line))
        std::cout << shown << '\n';
  } catch (const FileError &error) {
    // Only FileError is caught here; any other exception from BuildReport leaves main unhandled.
    std::cerr << error.what() << '\n';
    return ExitErrors;
  }
  return ExitOk;
}

} // namespace

int main(int argc, char **argv) {
  // A file that grows past the process's size limit fails its write (EFBIG) like a full disk,
  // so the run reports it and rolls the output back, instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParseResult parsed = ParseCommandLine(arguments);
  const CliOptions &cli = parsed.Options;
  // A usage error prints the message, then the help of the named command, or the general help when
  // the command was not recognised, all on stderr, and exits with status 2.
  if (!parsed.Error.empty()) {
    std::cerr << "snipwell-cli: " << parsed.Error << "\n";
    std::cerr << (cli.Command == CommandKind::Trim      ? TrimHelp()
                  : cli.Command == CommandKind::Info    ? InfoHelp()
                  : cli.Command == CommandKind::Scan    ? ScanHelp()
                  : cli.Command == CommandKind::Restore ? RestoreHelp()
                  : cli.Command == CommandKind::Verify  ? VerifyHelp()
                                                        : GeneralHelp());
    return ExitUsage;
  }
  switch (cli.Command) {
  case CommandKind::Help:
    std::cout << GeneralHelp();
    return ExitOk;
  case CommandKind::Trim:
  case CommandKind::Restore: {
    // A command's --help goes to stdout with status 0, before any DAT file is read.
    if (cli.Help) {
      std::cout << (cli.Command == CommandKind::Trim ? TrimHelp() : RestoreHelp());
      return ExitOk;
    }
    // dat stays null when no --dat was given, and RunTrim then runs without a reference catalog.
    std::unique_ptr<DatCatalog> dat;
    if (!LoadDatOption(cli, dat))
      return ExitUsage;
    return RunTrim(cli, dat.get());
  }
  case CommandKind::Verify: {
    if (cli.Help) {
      std::cout << VerifyHelp();
      return ExitOk;
    }
    std::unique_ptr<DatCatalog> dat;
    if (!LoadDatOption(cli, dat))
      return ExitUsage;
    // ParseCommandLine refuses verify without --dat, so by this point LoadDatOption has filled
    // dat.
    return RunVerify(cli, *dat);
  }
  case CommandKind::Info:
    if (cli.Help) {
      std::cout << InfoHelp();
      return ExitOk;
    }
    return RunInfo(cli);
  case CommandKind::Scan:
    if (cli.Help) {
      std::cout << ScanHelp();
      return ExitOk;
    }
    return RunScan(cli);
  // ParseCommandLine sets an Error whenever Command stays None, so this case is only a fallback:
  // it prints the general help with status 2.
  case CommandKind::None:
    break;
  }
  std::cerr << GeneralHelp();
  return ExitUsage;
}
