// Checks on names and targets taken from archives, which are outside input.
#pragma once

#include <string>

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

} // namespace snipwell
