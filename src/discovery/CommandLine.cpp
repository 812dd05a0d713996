// The desktop program's command-line argument, handled while the main window is created.
#include "discovery/ArchiveScan.h"
#include "discovery/RomDiscovery.h"
#include "io/FileSystem.h"
#include "io/Stream.h"

#include <filesystem>

namespace snipwell {

namespace {

// List lines hold full paths (a plain entry starts with the separator), and a shell hands
// over paths relative to its current folder.
std::string AbsolutePath(const std::string &path) {
  if (path.empty() || path[0] == PathSeparator)
    return path;
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error)
    return path;
  std::string relative = path;
  while (relative.rfind("./", 0) == 0)
    relative.erase(0, 2);
  if (relative == ".")
    relative.clear();
  return WithTrailingSeparator(current.string()) + relative;
}

} // namespace

void RomDiscovery::OpenCommandLine(const std::vector<std::string> &arguments) {
  if (arguments.size() != 1 || arguments[0].empty())
    return;
  const std::string path = AbsolutePath(arguments[0]);
  if (DirectoryExists(path)) {
    // Scanned like a picked folder, except that it is not remembered as the scan folder.
    StartRomPass(WithTrailingSeparator(path));
    return;
  }
  if (!FileExists(path))
    return;
  try {
    if (HasRomExtension(path))
      AddEntry(path);
    else if (Window.State.Options.ZipSupport && HasArchiveExtension(path))
      ZipSearchFileFind(Window, FolderPart(path), FileNamePart(path));
  } catch (const FileError &error) {
    Window.ShowMessage(error.what());
  }
  if (!Window.State.RomsList.empty())
    Window.EnableStuff();
}

} // namespace snipwell
