// Checks on names and targets taken from archives.
#include "archives/EntrySafety.h"

#include "io/FileSystem.h"

#include <sys/stat.h>

namespace snipwell {

// A name is refused when it is empty, starts with a separator, starts with a drive letter, or has
// any part that is exactly "..".
bool IsSafeEntryName(const std::string &name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\')
    return false;
  // A letter followed by ':' counts as a drive, so "C:x" and "c:" are refused, while "1:x" passes.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t start = 0;
  // The loop runs while start is at most the size, so a name ending in a separator still checks an
  // empty final part. For "a/..", the parts "a" and ".." are checked.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = name.size();
    // Only an exact ".." part matches; "..." and "a..b" pass.
    if (name.compare(start, end - start, "..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

std::string ExtractionTargetProblem(const std::string &folder, const std::string &relative, bool folderEntry) {
  std::string path = WithTrailingSeparator(folder);
  size_t start = 0;
  // Each prefix is checked with lstat, which does not follow links, so a link at any depth is
  // caught. Parts that do not exist yet pass.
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
      // Every part before the last must be a folder, and so must the last part of a folder entry.
      if ((!last || folderEntry) && !S_ISDIR(st.st_mode))
        return "\"" + path + "\" is not a folder";
    }
    if (last)
      return {};
    path += PathSeparator;
    start = end + 1;
  }
}

std::string RepairUtf8(std::string_view text, size_t &replaced) {
  replaced = 0;
  std::string out;
  out.reserve(text.size());
  // The length of the valid sequence at i, or 0.
  auto sequenceAt = [&text](size_t i) -> size_t {
    const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
      return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        low = 0xA0; // overlong below U+0800
      else if (lead == 0xED)
        high = 0x9F; // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        low = 0x90; // overlong below U+10000
      else if (lead == 0xF4)
        high = 0x8F; // above U+10FFFF
    } else {
      return 0;
    }
    // The length is checked against the text before any later byte is read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
      return 0;
    for (size_t k = 2; k < length; ++k)
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
        return 0;
    return length;
  };
  // A run of bad bytes gives one U+FFFD. For example, "\xE2\x82" is cut short at 0 and is a lone
  // continuation byte at 1, so replaced is 1.
  bool inBadRun = false;
  for (size_t i = 0; i < text.size();) {
    const size_t length = sequenceAt(i);
    if (length == 0) {
      if (!inBadRun) {
        out += ReplacementCharacter;
        ++replaced;
      }
      inBadRun = true;
      ++i;
      continue;
    }
    // A valid sequence ends the run, so a later bad byte gets its own replacement.
    inBadRun = false;
    out.append(text, i, length);
    i += length;
  }
  return out;
}

} // namespace snipwell
