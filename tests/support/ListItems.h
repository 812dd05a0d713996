// ROM list entries for tests, named by the prefix their line starts with.
#pragma once

#include "shell/MainWindowState.h"

#include <string>

namespace snipwell::test {

// prefix: "ZIP: ", "RAR: " or "7ZIP: ".
inline RomListItem ArchiveEntryItem(const std::string &prefix, const std::string &archive, const std::string &entry) {
  const ArchiveKind kind = prefix == "ZIP: "   ? ArchiveKind::Zip
                           : prefix == "RAR: " ? ArchiveKind::Rar
                                               : ArchiveKind::SevenZip;
  return RomListItem::InArchive(kind, archive, entry);
}

} // namespace snipwell::test
