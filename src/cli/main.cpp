// snipwell-cli: the headless front. It fills the main window's state and calls the core.
#include "cli/CliOptions.h"
#include "cli/TerminalLayer.h"
#include "engine/TrimEngine.h"
#include "formats/HeaderReport.h"
#include "io/FileSystem.h"

#include <iostream>
#include <unistd.h>

using namespace snipwell;
using namespace snipwell::cli;

namespace {

constexpr int ExitOk = 0;
constexpr int ExitErrors = 1;
constexpr int ExitUsage = 2;
constexpr int ExitStopped = 130;

std::string CurrentFolder() {
  std::string buffer(4096, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr)
    return "/";
  return WithTrailingSeparator(buffer.c_str());
}

// The list holds full paths; a relative argument is taken from the current folder.
std::string FullPath(const std::string &path) {
  return !path.empty() && path[0] == '/' ? path : CurrentFolder() + path;
}

// Splits a report line the way the log memo shows it (a line break inside starts another line).
void PrintShown(const std::string &line) {
  std::string current;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r' || line[i] == '\n') {
      std::cout << current << '\n';
      current.clear();
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
        ++i;
    } else {
      current += line[i];
    }
  }
  std::cout << current << '\n';
}

int RunTrim(const CliOptions &cli) {
  TerminalLayer layer;
  DUZodu window(layer);
  layer.Attach(window);

  MainOptions &o = window.State.Options;
  o.ModeOverwrite = cli.Mode == "overwrite";
  o.ModeBackup = cli.Mode == "backup";
  o.ModeFolder = cli.Mode == "folder";
  if (o.ModeFolder) {
    const std::string folder = FullPath(cli.OutputFolder);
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
  for (const std::string &path : cli.Paths)
    window.State.RomsList.push_back({FullPath(path), false});
  window.EnableStuff();

  TerminalLayer::InstallInterruptHandler();
  TrimEngine engine(window);
  const RunOutcome outcome = engine.TrimButtonClick();

  const LabelTexts &labels = window.State.Labels;
  for (const std::string *text :
       {&labels.Label4, &labels.Label3, &labels.Label5, &labels.LabelComplete, &labels.LabelSavings})
    std::cout << *text << '\n';
  std::cout.flush();

  if (outcome == RunOutcome::Halted)
    return ExitStopped;
  if (outcome == RunOutcome::Failed || engine.Totals.ErrorCount != 0)
    return ExitErrors;
  return ExitOk;
}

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
    for (const std::string &line : BuildReport(FullPath(path)))
      PrintShown(line);
  } catch (const FileError &error) {
    std::cerr << error.what() << '\n';
    return ExitErrors;
  }
  return ExitOk;
}

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParseResult parsed = ParseCommandLine(arguments);
  const CliOptions &cli = parsed.Options;
  if (!parsed.Error.empty()) {
    std::cerr << "snipwell-cli: " << parsed.Error << "\n";
    std::cerr << (cli.Command == CommandKind::Trim   ? TrimHelp()
                  : cli.Command == CommandKind::Info ? InfoHelp()
                                                     : GeneralHelp());
    return ExitUsage;
  }
  switch (cli.Command) {
  case CommandKind::Help:
    std::cout << GeneralHelp();
    return ExitOk;
  case CommandKind::Trim:
    if (cli.Help) {
      std::cout << TrimHelp();
      return ExitOk;
    }
    return RunTrim(cli);
  case CommandKind::Info:
    if (cli.Help) {
      std::cout << InfoHelp();
      return ExitOk;
    }
    return RunInfo(cli);
  case CommandKind::None:
    break;
  }
  std::cerr << GeneralHelp();
  return ExitUsage;
}
