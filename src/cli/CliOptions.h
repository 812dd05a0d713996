// The command line of snipwell-cli, parsed into one struct.
#pragma once

#include <string>
#include <vector>

namespace snipwell::cli {

enum class CommandKind { None, Help, Trim, Info, Scan, Restore, Verify };

struct CliOptions {
  CommandKind Command = CommandKind::None;
  bool Help = false; // --help after a command: that command's help
  // trim (and restore: the mode, the output folder, --no-overwrite and --dry-run)
  std::string Mode = "overwrite"; // overwrite | backup | folder
  std::string OutputFolder;
  bool NoOverwrite = false;
  bool RemoveSceneNumbers = false;
  bool SramPatch = false;
  bool OnlyPatch = false;
  bool DryRun = false;
  bool VerifyFiller = true;
  // trim, restore and verify: a Logiqx DAT file of known-good dumps (empty: none)
  std::string Dat;
  // restore: the byte padded with (ff | 00 | auto)
  std::string Fill = "ff";
  // trim, restore, verify and scan: how folders (and archives) among the paths are taken in
  bool Recursive = false; // "Recursive Scan"
  bool Archives = false;  // "Scan inside Zip/Rar/7zip"
  // scan: the ROM pass's masks instead of "*.nds;*.gba" (empty: those)
  std::string Masks;
  std::vector<std::string> Paths;
};

struct ParseResult {
  CliOptions Options;
  std::string Error; // non-empty: a usage error, told on stderr with exit status 2
};

ParseResult ParseCommandLine(const std::vector<std::string> &arguments);

std::string GeneralHelp();
std::string TrimHelp();
std::string InfoHelp();
std::string ScanHelp();
std::string RestoreHelp();
std::string VerifyHelp();

} // namespace snipwell::cli
