// Checks on names and targets taken from archives, which are outside input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace snipwell {

// False for a name that could leave the folder it is extracted into: empty, absolute ("/",
// "\" or a drive letter first), or with a ".." part. Both "/" and "\" count as separators,
// since archives made on Windows use the latter.
bool IsSafeEntryName(const std::string &name);

// Why writing relative (a safe entry name, "/"-separated) under folder would not end in a
// plain file of ours: a folder part that exists as a symbolic link or as something that is no
// folder, or a target that exists as anything but a regular file (a link, a folder, a
// device; for a folder entry, anything but a folder). Empty when the path is fine.
std::string ExtractionTargetProblem(const std::string &folder, const std::string &relative, bool folderEntry = false);

// U+FFFD in UTF-8: what stands for bytes of a name that are not valid UTF-8.
inline constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// text as valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF):
// each maximal run of bytes that does not start a valid sequence becomes one U+FFFD. replaced
// counts the replacements.
std::string RepairUtf8(std::string_view text, size_t &replaced);

} // namespace snipwell
