// Parsing and help texts of snipwell-cli's command line.
#include "cli/CliOptions.h"

namespace snipwell::cli {

// Printed on stdout for `help`, `--help` or `-h` as the first argument, and on stderr after a
// usage error that left the command unknown (an empty argument list or a misspelt command).
std::string GeneralHelp() {
  return "Usage: snipwell-cli COMMAND [OPTIONS] ...\n"
         "\n"
         "Trims Nintendo DS and Game Boy Advance ROM images, pads them back to full size,\n"
         "checks them against DAT files and reports on DS headers.\n"
         "\n"
         "Commands:\n"
         "  trim PATH...    process ROM images (and the ROM images of folders) as the \"Trim!\"\n"
         "                  button does\n"
         "  scan PATH...    list the ROM images of folders, files and archives\n"
         "  restore PATH... pad trimmed ROM images back to their full size\n"
         "  verify --dat FILE PATH...\n"
         "                  tell which DAT entry each ROM image is, as it is or once restored\n"
         "  info FILE.nds   print the header report of a DS image\n"
         "\n"
         "Run 'snipwell-cli COMMAND --help' for a command's options.\n";
}

// Each option listed here is accepted by ParseCommandLine only for the commands its `trim` or
// `writes` guard allows, so a change to one side needs the same change on the other.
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
         "  --dat FILE                a Logiqx XML DAT of known-good dumps: an image it lists is\n"
         "                            cut only when everything the cut removes is one byte\n"
         "                            (0xFF or 0x00) repeated, so that restore gives it back;\n"
         "                            otherwise \"ERROR: Trim would not be reversible\"\n"
         "  --recursive               folders: take in their subfolders too\n"
         "  --archives                list the ROM images inside .zip, .rar and .7z archives\n"
         "                            (given, and found in folders) instead of the archives\n"
         "  --help                    show this help\n"
         "\n"
         "Ctrl-C stops the run before the next entry, as the Stop button does; during the\n"
         "scan of a folder it stops the scan, and nothing is trimmed.\n"
         "Exit status: 0 no errors, 1 errors (or a file error ended the run), 2 usage error or\n"
         "a DAT file that cannot be read, 130 stopped.\n";
}

// ParseCommandLine enforces the "exactly one file" rule after its loop; RunInfo checks the file
// itself.
std::string InfoHelp() {
  return "Usage: snipwell-cli info FILE.nds\n"
         "\n"
         "Prints the cartridge header fields and banner titles of a DS image, one a line.\n"
         "Exit status: 0 printed, 1 the file is missing, unreadable or not a .nds image, 2 usage error.\n";
}

// --masks is accepted only when the command is scan; any other command reports it as an unknown
// option.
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

// --fill is accepted only for restore, and "auto" without --dat is refused after the loop, not
// where --fill is read.
std::string RestoreHelp() {
  return "Usage: snipwell-cli restore [OPTIONS] PATH...\n"
         "\n"
         "Pads trimmed ROM images back to their full size, in the order given:\n"
         "  DS and DSi images to the cartridge capacity of their header (byte 0x14:\n"
         "  128 KiB << n); an image longer than that is refused,\n"
         "  GBA images to the next power of two,\n"
         "  with --dat, any image to the size of the DAT entry it then matches byte for byte\n"
         "  (and to nothing else).\n"
         "An image already that long is skipped (\"already full size\"). Outputs are written as\n"
         "a trim writes them: always as a new file, renamed into place once complete.\n"
         "Folders and archives are taken in as for trim. Every log line is printed as it is\n"
         "logged, then the five result labels.\n"
         "\n"
         "Options:\n"
         "  --mode MODE               overwrite (default): replace the file with the restored one\n"
         "                            backup: keep the original as NAME.bak, write NAME anew\n"
         "                            folder: write into the output folder (--output)\n"
         "  --output DIR              the output folder (implies --mode folder)\n"
         "  --no-overwrite            with --mode folder, refuse entries whose output exists\n"
         "  --fill ff|00|auto         the byte padded with: 0xFF (default) or 0x00; auto (needs\n"
         "                            --dat) whichever makes the image a DAT entry, refusing\n"
         "                            the image when neither does\n"
         "  --dat FILE                a Logiqx XML DAT of known-good dumps (see above)\n"
         "  --dry-run                 decide, log and count everything, but write nothing\n"
         "  --recursive               folders: take in their subfolders too\n"
         "  --archives                restore the ROM images inside .zip, .rar and .7z archives\n"
         "                            (the output goes beside the archive)\n"
         "  --help                    show this help\n"
         "\n"
         "Exit status: 0 no errors, 1 errors (or a file error ended the run), 2 usage error or\n"
         "a DAT file that cannot be read, 130 stopped.\n";
}

// --archives is accepted here but makes no difference: verify sets Archives to true after the loop
// whatever was given.
std::string VerifyHelp() {
  return "Usage: snipwell-cli verify --dat FILE [OPTIONS] PATH...\n"
         "\n"
         "Looks each ROM image up in a Logiqx XML DAT file (by size and CRC32, then SHA-1, or\n"
         "MD5 where the DAT has no SHA-1) and prints one line for it:\n"
         "  NAME: matches \"ENTRY\" as it is\n"
         "  NAME: matches \"ENTRY\" once restored to N bytes with 0xFF (a lossless trim)\n"
         "  NAME: no match\n"
         "  NAME: cannot be read: REASON\n"
         "A trimmed image is checked as it would be padded back with 0xFF or 0x00 to each size\n"
         "the DAT lists; the padding is never written. Folders stand for the ROM images in them\n"
         "(*.nds, *.gba); .zip, .rar and .7z archives, given or found, for the ROM images inside.\n"
         "Nothing is changed.\n"
         "\n"
         "Options:\n"
         "  --dat FILE        the DAT file (required)\n"
         "  --recursive       folders: take in their subfolders too\n"
         "  --archives        as for trim; verify always looks inside archives\n"
         "  --help            show this help\n"
         "\n"
         "Exit status: 0 every image matches, 1 an image does not match or cannot be read (or\n"
         "no image was found), 2 usage error or a DAT file that cannot be read, 130 stopped.\n";
}

// The arguments exclude the program name. The first one names the command; options and paths may
// follow in any order. Parsing stops at the first error and returns with Error set and Options
// partly filled. Command is still set whenever the command name was known, so main can print that
// command's help. For example, "trim --mode x" gives Command Trim, the error "--mode must be
// overwrite, backup or folder, not 'x'", and then TrimHelp.
ParseResult ParseCommandLine(const std::vector<std::string> &arguments) {
  ParseResult result;
  CliOptions &o = result.Options;
  // Command stays None here, so main prints the general help after the error.
  if (arguments.empty()) {
    result.Error = "missing command";
    return result;
  }
  const std::string &command = arguments[0];
  // Nothing after a help command is read, so "help trim --bogus" is not an error.
  if (command == "--help" || command == "-h" || command == "help") {
    o.Command = CommandKind::Help;
    return result;
  }
  // Command names must match exactly, case included: "Trim" is an unknown command.
  if (command == "trim")
    o.Command = CommandKind::Trim;
  else if (command == "info")
    o.Command = CommandKind::Info;
  else if (command == "scan")
    o.Command = CommandKind::Scan;
  else if (command == "restore")
    o.Command = CommandKind::Restore;
  else if (command == "verify")
    o.Command = CommandKind::Verify;
  else {
    // Command is still None, so the general help follows this error rather than a command's help.
    result.Error = "unknown command '" + command + "'";
    return result;
  }

  // These flags decide which options each command accepts. An option that belongs to another
  // command falls through to the final else: "scan --dat x" gives "unknown option '--dat' for
  // scan".
  const bool trim = o.Command == CommandKind::Trim;
  const bool restore = o.Command == CommandKind::Restore;
  const bool verify = o.Command == CommandKind::Verify;
  const bool writes = trim || restore; // the commands that make outputs
  // Records whether --mode was given explicitly. Without this, --output could not tell "no mode
  // given" apart from an explicit "--mode overwrite", which has the same stored value.
  bool modeGiven = false;
  // Set by "--". Every later argument is a path, even one that starts with '-'.
  bool onlyPaths = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string &a = arguments[i];
    // Advances i past the value, so the value is never read again as an option. When the option is
    // the last argument, the lambda sets Error and returns null, and each caller returns at once.
    // The value itself may start with '-': "--output -x" takes "-x" as the folder.
    auto value = [&](const char *option) -> const std::string * {
      if (i + 1 >= arguments.size()) {
        result.Error = std::string("option ") + option + " needs a value";
        return nullptr;
      }
      return &arguments[++i];
    };
    // An empty argument and a lone "-" are kept as paths, not as options.
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      o.Paths.push_back(a);
    } else if (a == "--") {
      onlyPaths = true;
    } else if (a == "--help" || a == "-h") {
      // Parsing goes on after --help. An unknown option later on is still an error, but the checks
      // after the loop are skipped, so "trim --help" needs no paths.
      o.Help = true;
    } else if (writes && a == "--mode") {
      const std::string *v = value("--mode");
      if (v == nullptr)
        return result;
      // If --mode is given more than once, the last value wins. The same holds for --output,
      // --dat, --fill and --masks.
      if (*v != "overwrite" && *v != "backup" && *v != "folder") {
        result.Error = "--mode must be overwrite, backup or folder, not '" + *v + "'";
        return result;
      }
      o.Mode = *v;
      modeGiven = true;
    } else if (writes && a == "--output") {
      const std::string *v = value("--output");
      if (v == nullptr)
        return result;
      // The folder is not checked here. RunTrim refuses one that does not exist. `--output ""`
      // leaves OutputFolder empty, which counts as not given in the checks below.
      o.OutputFolder = *v;
    } else if (writes && a == "--no-overwrite") {
      o.NoOverwrite = true;
    } else if (trim && a == "--remove-scene-numbers") {
      o.RemoveSceneNumbers = true;
    } else if (trim && a == "--sram-patch") {
      o.SramPatch = true;
    } else if (trim && a == "--only-patch") {
      // This is accepted without --sram-patch; the parser does not tie the two together.
      o.OnlyPatch = true;
    } else if (writes && a == "--dry-run") {
      o.DryRun = true;
    } else if (trim && a == "--no-verify-filler") {
      // VerifyFiller starts out true, and this option can only turn it off.
      o.VerifyFiller = false;
    } else if ((writes || verify || o.Command == CommandKind::Scan) && a == "--recursive") {
      o.Recursive = true;
    } else if ((writes || verify || o.Command == CommandKind::Scan) && a == "--archives") {
      o.Archives = true;
    } else if ((writes || verify) && a == "--dat") {
      const std::string *v = value("--dat");
      if (v == nullptr)
        return result;
      // An empty path is refused here because an empty Dat means "no DAT": LoadDatOption then
      // loads nothing and reports success.
      if (v->empty()) {
        result.Error = "--dat needs a file";
        return result;
      }
      o.Dat = *v;
    } else if (restore && a == "--fill") {
      const std::string *v = value("--fill");
      if (v == nullptr)
        return result;
      if (*v != "ff" && *v != "00" && *v != "auto") {
        result.Error = "--fill must be ff, 00 or auto, not '" + *v + "'";
        return result;
      }
      o.Fill = *v;
    } else if (o.Command == CommandKind::Scan && a == "--masks") {
      const std::string *v = value("--masks");
      if (v == nullptr)
        return result;
      // An empty value is refused because an empty Masks means the default masks, so it would be
      // silently ignored.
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
  // When help was asked for, the consistency checks are skipped and main prints that command's
  // help.
  if (o.Help)
    return result;

  // The checks run in order and only the first failure is reported. "trim --output out a.nds"
  // switches the mode to folder. "trim --mode backup --output out a.nds" gives "--output only goes
  // with --mode folder".
  if (writes) {
    if (!o.OutputFolder.empty() && !modeGiven)
      o.Mode = "folder";
    if (o.Mode == "folder" && o.OutputFolder.empty())
      result.Error = "--mode folder needs --output DIR";
    else if (o.Mode != "folder" && !o.OutputFolder.empty())
      result.Error = "--output only goes with --mode folder";
    else if (restore && o.Fill == "auto" && o.Dat.empty())
      result.Error = "--fill auto needs --dat FILE";
    else if (o.Paths.empty())
      result.Error = "no files given";
  } else if (verify) {
    // Verifying only reads: archives always stand for the ROM images inside them.
    o.Archives = true;
    // Unlike trim and restore, verify cannot run without a DAT. main relies on this when it
    // dereferences the loaded catalog.
    if (o.Dat.empty())
      result.Error = "verify needs --dat FILE";
    else if (o.Paths.empty())
      result.Error = "no files given";
  } else if (o.Command == CommandKind::Info && o.Paths.size() != 1) {
    // "info a.nds b.nds" and a bare "info" are both refused; RunInfo reads Paths.front() and
    // relies on there being exactly one path.
    result.Error = "info takes exactly one file";
  } else if (o.Command == CommandKind::Scan && o.Paths.empty()) {
    result.Error = "no paths given";
  }
  // Error is empty here only when the options are consistent for the command.
  return result;
}

} // namespace snipwell::cli
