// The new-version check: what the version document says, and the HTTP client it is fetched
// with (an interface, so the core stays free of any network library; the desktop window gives
// it the libcurl client of src/net).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace snipwell {

// This build, as the version document names builds.
inline constexpr const char *CurrentBuild = "218";

struct HttpResult {
  bool Ok = false;
  std::string Body;
  std::string Error; // the client's reason when not Ok
};

class HttpClient {
public:
  virtual ~HttpClient() = default;
  // A GET of url. pump runs while the request waits, so the window stays live.
  virtual HttpResult Get(const std::string &url, const std::function<void()> &pump) = 0;
};

struct VersionVerdict {
  enum class Kind {
    Unreadable, // fewer than two lines
    Latest,     // enabled, and line 2 is this build
    NewVersion, // enabled, and line 2 is anything else (Build)
    Disabled,   // the service is off: Notice to show
    Nothing,    // neither enabled nor disabled: nothing is said
  };
  Kind What = Kind::Nothing;
  std::string Build;
  std::string Notice;
};

// Lines end at CR LF, a lone CR or a lone LF; text after the last break is a last line.
std::vector<std::string> DocumentLines(const std::string &body);
VersionVerdict ReadVersionDocument(const std::string &body);

} // namespace snipwell
