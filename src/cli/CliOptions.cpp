// Parsing and help texts of snipwell-cli's command line.
#include "cli/CliOptions.h"

namespace snipwell::cli {

std::string GeneralHelp() {
  return "Usage: snipwell-cli COMMAND [OPTIONS] ...\n"
         "\n"
         "Trims Nintendo DS and Game Boy Advance ROM images and reports on DS headers.\n"
         "\n"
         "Commands:\n"
         "  trim FILE...    process ROM images as the \"Trim!\" button does\n"
         "  info FILE.nds   print the header report of a DS image\n"
         "\n"
         "Run 'snipwell-cli COMMAND --help' for a command's options.\n";
}

std::string TrimHelp() {
  return "Usage: snipwell-cli trim [OPTIONS] FILE...\n"
         "\n"
         "Processes the files in the order given: DS images are cut to the size their header\n"
         "declares (keeping a download-play block), GBA images lose their trailing filler.\n"
         "Every log line is printed as it is logged, then the five result labels.\n"
         "\n"
         "Options:\n"
         "  --mode MODE               overwrite (default): cut the file in place\n"
         "                            backup: keep the original as NAME.bak, write NAME anew\n"
         "                            folder: write into the output folder (--output)\n"
         "  --output DIR              the output folder (implies --mode folder)\n"
         "  --no-overwrite            with --mode folder, refuse entries whose output exists\n"
         "  --remove-scene-numbers    rename \"0123 - name.nds\" to \"name.nds\" (never replaces)\n"
         "  --sram-patch              patch GBA save routines for SRAM\n"
         "  --only-patch              with --sram-patch: patch GBA images without trimming\n"
         "  --help                    show this help\n"
         "\n"
         "Ctrl-C stops the run before the next entry, as the Stop button does.\n"
         "Exit status: 0 no errors, 1 errors (or a file error ended the run), 2 usage error,\n"
         "130 stopped.\n";
}

std::string InfoHelp() {
  return "Usage: snipwell-cli info FILE.nds\n"
         "\n"
         "Prints the cartridge header fields and banner titles of a DS image, one a line.\n"
         "Exit status: 0 printed, 1 the file is missing, unreadable or not a .nds image, 2 usage error.\n";
}

ParseResult ParseCommandLine(const std::vector<std::string> &arguments) {
  ParseResult result;
  CliOptions &o = result.Options;
  if (arguments.empty()) {
    result.Error = "missing command";
    return result;
  }
  const std::string &command = arguments[0];
  if (command == "--help" || command == "-h" || command == "help") {
    o.Command = CommandKind::Help;
    return result;
  }
  if (command == "trim")
    o.Command = CommandKind::Trim;
  else if (command == "info")
    o.Command = CommandKind::Info;
  else {
    result.Error = "unknown command '" + command + "'";
    return result;
  }

  bool modeGiven = false;
  bool onlyPaths = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string &a = arguments[i];
    auto value = [&](const char *option) -> const std::string * {
      if (i + 1 >= arguments.size()) {
        result.Error = std::string("option ") + option + " needs a value";
        return nullptr;
      }
      return &arguments[++i];
    };
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      o.Paths.push_back(a);
    } else if (a == "--") {
      onlyPaths = true;
    } else if (a == "--help" || a == "-h") {
      o.Help = true;
    } else if (o.Command == CommandKind::Trim && a == "--mode") {
      const std::string *v = value("--mode");
      if (v == nullptr)
        return result;
      if (*v != "overwrite" && *v != "backup" && *v != "folder") {
        result.Error = "--mode must be overwrite, backup or folder, not '" + *v + "'";
        return result;
      }
      o.Mode = *v;
      modeGiven = true;
    } else if (o.Command == CommandKind::Trim && a == "--output") {
      const std::string *v = value("--output");
      if (v == nullptr)
        return result;
      o.OutputFolder = *v;
    } else if (o.Command == CommandKind::Trim && a == "--no-overwrite") {
      o.NoOverwrite = true;
    } else if (o.Command == CommandKind::Trim && a == "--remove-scene-numbers") {
      o.RemoveSceneNumbers = true;
    } else if (o.Command == CommandKind::Trim && a == "--sram-patch") {
      o.SramPatch = true;
    } else if (o.Command == CommandKind::Trim && a == "--only-patch") {
      o.OnlyPatch = true;
    } else {
      result.Error = "unknown option '" + a + "' for " + command;
      return result;
    }
  }
  if (o.Help)
    return result;

  if (o.Command == CommandKind::Trim) {
    if (!o.OutputFolder.empty() && !modeGiven)
      o.Mode = "folder";
    if (o.Mode == "folder" && o.OutputFolder.empty())
      result.Error = "--mode folder needs --output DIR";
    else if (o.Mode != "folder" && !o.OutputFolder.empty())
      result.Error = "--output only goes with --mode folder";
    else if (o.Paths.empty())
      result.Error = "no files given";
  } else if (o.Command == CommandKind::Info && o.Paths.size() != 1) {
    result.Error = "info takes exactly one file";
  }
  return result;
}

} // namespace snipwell::cli
