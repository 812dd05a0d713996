// The desktop program's command-line argument, handled while the main window is created.
#include "discovery/ArchiveScan.h"
#include "discovery/RomDiscovery.h"
#include "io/FileSystem.h"
#include "io/Stream.h"

#include <filesystem>

namespace snipwell {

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
