// Parsing and help texts of snipwell-cli's command line.
#include "cli/CliOptions.h"

namespace snipwell::cli {

std::string GeneralHelp() {
  return "Usage: snipwell-cli COMMAND [OPTIONS] ...\n"
         "\n"
         "Trims Nintendo DS and Game Boy Advance ROM images and reports on DS headers.\n"
         "\n"
         "Commands:\n"
         "  trim PATH...    process ROM images (and the ROM images of folders) as the \"Trim!\"\n"
         "                  button does\n"
         "  scan PATH...    list the ROM images of folders, files and archives\n"
         "  info FILE.nds   print the header report of a DS image\n"
         "\n"
         "Run 'snipwell-cli COMMAND --help' for a command's options.\n";
}

std::string TrimHelp() {
  return "Usage: snipwell-cli trim [OPTIONS] PATH...\n"
         "\n"
         "Processes the files in the order given: DS images are cut to the size their header\n"
         "declares (keeping a download-play block), GBA images lose their trailing filler.\n"
         "A folder stands for the ROM images in it (*.nds, *.gba, any case), taken in as if it\n"
         "had been dropped on the window; with --archives an archive stands for the ROM images\n"
         "inside it. Every log line is printed as it is logged, then the five result labels.\n"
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
         "  --dry-run                 decide, log and count everything, but write, rename and\n"
         "                            patch nothing\n"
         "  --no-verify-filler        cut DS images without first checking that everything the\n"
         "                            cut removes is filler (0xFF or 0x00)\n"
         "  --recursive               folders: take in their subfolders too\n"
         "  --archives                list the ROM images inside .zip, .rar and .7z archives\n"
         "                            (given, and found in folders) instead of the archives\n"
         "  --help                    show this help\n"
         "\n"
         "Ctrl-C stops the run before the next entry, as the Stop button does; during the\n"
         "scan of a folder it stops the scan, and nothing is trimmed.\n"
         "Exit status: 0 no errors, 1 errors (or a file error ended the run), 2 usage error,\n"
         "130 stopped.\n";
}

std::string InfoHelp() {
  return "Usage: snipwell-cli info FILE.nds\n"
         "\n"
         "Prints the cartridge header fields and banner titles of a DS image, one a line.\n"
         "Exit status: 0 printed, 1 the file is missing, unreadable or not a .nds image, 2 usage error.\n";
}

std::string ScanHelp() {
  return "Usage: snipwell-cli scan [OPTIONS] PATH...\n"
         "\n"
         "Lists, one a line on stdout, what the ROM list holds after the paths were dropped on\n"
         "the window in the order given: the ROM images (*.nds, *.gba, any case) of each\n"
         "folder (all its *.nds before its *.gba, a folder's own before those of its\n"
         "subfolders), each ROM image given, and with --archives the ROM images inside the\n"
         "archives given and found (after those of the folder they were found in), as\n"
         "\"ZIP: \", \"RAR: \" or \"7ZIP: \" + archive + \"| \" + entry. Other files are passed\n"
         "over. The log lines go to stderr.\n"
         "\n"
         "Options:\n"
         "  --recursive       take in the subfolders of folders too\n"
         "  --archives        list the ROM images inside .zip, .rar and .7z archives\n"
         "  --masks LIST      search folders for these \";\"-separated masks instead of\n"
         "                    \"*.nds;*.gba\" (* and ? as wildcards, letters in any case)\n"
         "  --help            show this help\n"
         "\n"
         "Symbolic links to folders are listed when their name matches but not walked into.\n"
         "Ctrl-C stops the scan (within a second), as the Stop button does; what was found\n"
         "until then is listed.\n"
         "Exit status: 0 listed, 1 a path does not exist (the others are listed), 2 usage error,\n"
         "130 stopped.\n";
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
  else if (command == "scan")
    o.Command = CommandKind::Scan;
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
    } else if (o.Command == CommandKind::Trim && a == "--dry-run") {
      o.DryRun = true;
    } else if (o.Command == CommandKind::Trim && a == "--no-verify-filler") {
      o.VerifyFiller = false;
    } else if ((o.Command == CommandKind::Trim || o.Command == CommandKind::Scan) && a == "--recursive") {
      o.Recursive = true;
    } else if ((o.Command == CommandKind::Trim || o.Command == CommandKind::Scan) && a == "--archives") {
      o.Archives = true;
    } else if (o.Command == CommandKind::Scan && a == "--masks") {
      const std::string *v = value("--masks");
      if (v == nullptr)
        return result;
      if (v->empty()) {
        result.Error = "--masks needs at least one mask";
        return result;
      }
      o.Masks = *v;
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
  } else if (o.Command == CommandKind::Scan && o.Paths.empty()) {
    result.Error = "no paths given";
  }
  return result;
}

} // namespace snipwell::cli
