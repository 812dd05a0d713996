// The DAT option of trim, restore and verify, and the verify command over the ROM list.
#include "cli/DatCommands.h"

#include "cli/PathList.h"
#include "cli/TerminalLayer.h"
#include "shell/DUZodu.h"
#include "verify/ImageCheck.h"

#include <cstdio>
#include <iostream>

namespace snipwell::cli {

namespace {
constexpr int ExitOk = 0;
constexpr int ExitErrors = 1;
constexpr int ExitStopped = 130;
} // namespace

bool LoadDatOption(const CliOptions &cli, std::unique_ptr<DatCatalog> &dat) {
  if (cli.Dat.empty())
    return true;
  try {
    dat = DatCatalog::Load(cli.Dat);
    return true;
  } catch (const std::exception &error) {
    std::cerr << "snipwell-cli: cannot read the DAT file " << ShownName(cli.Dat) << ": " << ShownName(error.what())
              << '\n';
    return false;
  }
}

int RunVerify(const CliOptions &cli, const DatCatalog &dat) {
  TerminalLayer layer;
  DUZodu snipwell(layer);
  WindowCore &window = snipwell.Window;
  layer.Attach(window);
  // The log (what a folder or archive scan reports) goes to stderr: stdout holds the verdicts.
  layer.SetLogStream(std::cerr);
  layer.AttachScanTimer([&snipwell] { snipwell.ScanTimerTimer(); });
  MainOptions &options = window.State.Options;
  options.RecurseScan = cli.Recursive;
  options.ZipSupport = cli.Archives;
  // Archive entries are extracted into a private temporary folder, as in a dry run: nothing
  // appears beside the archives.
  options.DryRun = true;
  window.EnableStuff();
  TerminalLayer::InstallInterruptHandler();
  if (!ListPaths(cli.Paths, cli.Archives, snipwell))
    return ExitStopped;

  if (window.State.RomsList.empty()) {
    // Nothing to vouch for: most likely a wrong folder, which "all match" would hide.
    std::cerr << "snipwell-cli: no ROM images found\n";
    return ExitErrors;
  }
  window.DisableStuff();
  bool allMatch = true;
  bool stopped = false;
  const std::function<void()> pump = [&window] { window.Pump(); };
  for (size_t i = 0; i < window.State.RomsList.size() && !stopped; ++i) {
    const ImageCheck check = CheckImage(window.State.RomsList[i], dat, &snipwell.Archives, pump);
    stopped = check.Outcome == CheckOutcome::Stopped || window.State.HaltRequested;
    if (check.Outcome == CheckOutcome::Stopped)
      break;
    allMatch = allMatch && (check.Outcome == CheckOutcome::AsIs || check.Outcome == CheckOutcome::Restored);
    std::string line = check.Line + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  snipwell.Archives.EndRun();
  window.EnableStuff();
  if (stopped)
    return ExitStopped;
  return allMatch ? ExitOk : ExitErrors;
}

} // namespace snipwell::cli
