// The text of the ROM header report: one line per header field and banner title.
#pragma once

#include "formats/NdsHeader.h"

#include <string>
#include <vector>

namespace snipwell {

// The 50 lines of the report, in order. fileName is the image's name without folder (line 1).
// Lines hold the texts as they are shown: the game title, code and maker code up to their
// first zero byte, and every field byte of 0x80 and above as the Latin-1 character it stands
// for, in UTF-8. Line 40 is a line break ("\r\n"), blank space before the banner section.
std::vector<std::string> HeaderReportLines(const std::string &fileName, const HeaderInfo &header,
                                           const BannerInfo &banner);

// Opens the image read-only, reads both records and returns the report lines. Throws
// FileError when the file cannot be opened.
std::vector<std::string> BuildReport(const std::string &romPath);

} // namespace snipwell
