// Filling the ROM list from the command line's paths.
#include "cli/PathList.h"

#include "discovery/ArchiveScan.h"
#include "io/FileSystem.h"

namespace snipwell::cli {

namespace {

// Folders (and, with --archives, archives) are taken in as a drop takes them in.
bool TakenInAsDropped(bool archives, const std::string &fullPath) {
  return DirectoryExists(fullPath) || (archives && HasArchiveExtension(fullPath) && FileExists(fullPath));
}

} // namespace

bool ListPaths(const std::vector<std::string> &paths, bool archives, DUZodu &snipwell) {
  WindowCore &window = snipwell.Window;
  bool anyDropped = false;
  for (const std::string &path : paths)
    anyDropped = anyDropped || TakenInAsDropped(archives, AbsolutePath(path));
  if (!anyDropped) {
    for (const std::string &path : paths)
      window.AppendEntry(RomListItem::File(AbsolutePath(path)));
    return true;
  }
  // One drop in the order given. Other paths go into the list as they are, so that the run
  // reports on each file it was given.
  RomDiscovery &discovery = snipwell.Discovery;
  discovery.BeginDrop();
  for (const std::string &path : paths) {
    if (discovery.DropHalted())
      break;
    const std::string full = AbsolutePath(path);
    if (TakenInAsDropped(archives, full))
      discovery.DropItem(full);
    else
      window.AppendEntry(RomListItem::File(full));
  }
  discovery.EndDrop();
  return !discovery.DropHalted();
}

} // namespace snipwell::cli
