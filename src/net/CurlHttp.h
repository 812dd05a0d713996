// The HTTP client of the version check over libcurl: the request as the version server
// expects it, with limits a hostile or broken server cannot get around, driven through
// libcurl's multi interface so that the window's pump runs while it waits.
#pragma once

#include "shell/VersionCheck.h"

#include <chrono>
#include <cstddef>

namespace snipwell {

class CurlHttpClient final : public HttpClient {
public:
  // Limits of one request.
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds TotalTimeout{30000};
  size_t MaximumBody = 64 * 1024; // a longer document is a failed check
  long MaximumRedirects = 5;

  HttpResult Get(const std::string &url, const std::function<void()> &pump) override;
};

} // namespace snipwell
