// Reading the version document.
#include "shell/VersionCheck.h"

namespace snipwell {

// Unlike SplitLogText, an empty body gives no lines and a final break adds no empty line:
// "a\r\nb\n" gives {"a", "b"}, while "a\n\n" gives {"a", ""}.
std::vector<std::string> DocumentLines(const std::string &body) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false; // text (possibly empty) after the last line break
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      // The LF of a CR LF pair is skipped so that it does not end a second, empty line.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
        ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open)
    lines.push_back(line);
  return lines;
}

VersionVerdict ReadVersionDocument(const std::string &body) {
  const std::vector<std::string> lines = DocumentLines(body);
  VersionVerdict verdict;
  // An empty body or a lone first line is Unreadable, even when that line says "disabled".
  if (lines.size() < 2) {
    verdict.What = VersionVerdict::Kind::Unreadable;
    return verdict;
  }
  if (lines[0].find("enabled") != std::string::npos) {
    verdict.What = lines[1] == CurrentBuild ? VersionVerdict::Kind::Latest : VersionVerdict::Kind::NewVersion;
    verdict.Build = lines[1];
  } else if (lines[0].find("disabled") != std::string::npos) {
    verdict.What = VersionVerdict::Kind::Disabled;
    const auto comma = lines[0].find(',');
    // The notice is whatever follows the first comma; "disabled,Back soon" gives "Back soon", and
    // with no comma the whole line is the notice.
    verdict.Notice = comma == std::string::npos ? lines[0] : lines[0].substr(comma + 1);
  }
  return verdict;
}

} // namespace snipwell
