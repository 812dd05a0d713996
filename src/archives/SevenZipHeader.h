// A check of a 7z archive's header before libarchive reads it. libarchive 3.6 believes the
// counts a header declares (folders, streams, files) and allocates and fills tables of that
// many items before it finds that the header holds far fewer: a file of a few hundred bytes
// can make it take gigabytes and many seconds. The check walks the header, the compressed one
// unpacked as well, and refuses any count larger than the bytes left to describe its items or
// than SevenZipMaxItems, and any offset or size that points beyond the file.
#pragma once

#include <string>
#include <vector>

namespace snipwell {

// The most header (packed or unpacked) the check reads into memory; a larger one is refused.
// 7-Zip writes some 60 bytes of header for each entry, so this allows a million entries.
inline constexpr size_t SevenZipHeaderLimit = 64u << 20;

// The most folders, streams or entries a header may declare. libarchive keeps a table entry of
// some hundred bytes for each, so this bounds its tables to a few hundred megabytes whatever
// the header unpacks to; a ROM collection holds far fewer.
inline constexpr uint64_t SevenZipMaxItems = 1000000;

// Why the 7z archive made of parts (its files in order; one for a single archive) must not be
// handed to libarchive: it is cut short, a part is missing, or its header declares more than it
// holds. Empty when it may be read (libarchive still reports what the check does not cover,
// such as an encrypted header). A file that cannot be opened is left to the caller.
std::string SevenZipHeaderProblem(const std::vector<std::string> &parts);

} // namespace snipwell
