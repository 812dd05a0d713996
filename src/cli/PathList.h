// The command line's paths taken into the ROM list, as trim, restore and verify take them in.
#pragma once

#include "shell/DUZodu.h"

#include <string>
#include <vector>

namespace snipwell::cli {

// Fills RomsList from paths in the order given. Folders (and, with `archives`, archives) are
// taken in as one drop on the window takes them in; other paths go into the list as they are,
// so that each file given is reported on. False when Ctrl-C stopped the scan of a folder.
bool ListPaths(const std::vector<std::string> &paths, bool archives, DUZodu &snipwell);

} // namespace snipwell::cli
