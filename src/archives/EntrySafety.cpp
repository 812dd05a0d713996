// Checks on names and targets taken from archives.
#include "archives/EntrySafety.h"

#include "io/FileSystem.h"

#include <sys/stat.h>

namespace snipwell {

bool IsSafeEntryName(const std::string &name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\')
    return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = name.size();
    if (name.compare(start, end - start, "..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

std::string ExtractionTargetProblem(const std::string &folder, const std::string &relative, bool folderEntry) {
  std::string path = WithTrailingSeparator(folder);
  size_t start = 0;
  while (true) {
    const size_t end = relative.find('/', start);
    const bool last = end == std::string::npos;
    path += relative.substr(start, last ? std::string::npos : end - start);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        return "\"" + path + "\" is a symbolic link";
      if (last && !folderEntry && !S_ISREG(st.st_mode))
        return "\"" + path + "\" exists and is not a regular file";
      if ((!last || folderEntry) && !S_ISDIR(st.st_mode))
        return "\"" + path + "\" is not a folder";
    }
    if (last)
      return {};
    path += PathSeparator;
    start = end + 1;
  }
}

} // namespace snipwell
