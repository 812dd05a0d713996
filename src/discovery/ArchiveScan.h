// The archive scan: lists the ROM images inside one archive as archive lines of RomsList, and
// reports archives that cannot be listed whole.
#pragma once

#include "archives/RARArc.h"
#include "shell/WindowCore.h"

#include <string>

namespace snipwell {

// How the archive came to be listed: found by a folder scan, or named itself (dropped, or the
// program's argument).
enum class ArchiveOrigin { Scan, Named };

// Dispatches on the extension of fileName (".zip", ".rar", ".7z", ".7z.001", any case) and
// appends an archive RomEntry line for each ROM image inside fullpath + fileName. fullpath is
// the archive's folder, ending in the separator. A volume set is listed from its first volume
// (a RAR archive flagged the first volume, a ".7z.001" with the parts beside it); a later
// volume adds nothing, and when it was named itself says so in the log. An archive that cannot
// be read, or only in part, keeps the lines read before the damage and logs one "ERROR: " line
// saying why; so does one whose entry names are not all valid UTF-8 (they are listed with
// U+FFFD for the bad bytes). Each such archive steps UnreadableArchiveCount. No message box is
// shown.
void ZipSearchFileFind(WindowCore &window, const std::string &fullpath, const std::string &fileName,
                       ArchiveOrigin origin = ArchiveOrigin::Named);
// The same with the RAR component to list through (the other form uses one shared instance).
void ZipSearchFileFind(WindowCore &window, TRAR &rar1, const std::string &fullpath, const std::string &fileName,
                       ArchiveOrigin origin = ArchiveOrigin::Named);

// How many archives the scans of this process could not list whole (see ZipSearchFileFind).
int UnreadableArchiveCount();

// The list handler of the RAR component: appends a "RAR: " line when the header names a ROM image.
void RAR1ListFile(WindowCore &window, TRAR &sender, const RARHeaderData &header);

// The extension of a name from its last "."; none when a "\" or ":" follows that dot.
std::string ArchiveNameExtension(const std::string &name);

} // namespace snipwell
