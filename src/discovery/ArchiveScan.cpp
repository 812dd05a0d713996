// The archive scan (archives are not read yet: lists nothing).
#include "discovery/ArchiveScan.h"

namespace snipwell {

void ZipSearchFileFind(DUZodu &, const std::string &, const std::string &) {}

} // namespace snipwell
