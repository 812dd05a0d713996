// The archive scan: lists the ROM images inside one archive as archive lines of RomsList.
#pragma once

#include "shell/DUZodu.h"

#include <string>

namespace snipwell {

// Dispatches on the extension of fileName (".zip", ".rar", ".7z", any case) and appends an
// archive RomEntry line for each ROM image inside fullpath + fileName. fullpath is the
// archive's folder, ending in the separator. Nothing is logged.
void ZipSearchFileFind(DUZodu &window, const std::string &fullpath, const std::string &fileName);

} // namespace snipwell
