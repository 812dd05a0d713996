// A scope in which this thread converts text as UTF-8, for the archive libraries.
#pragma once

#include <locale.h>

namespace snipwell {

// The archive libraries convert entry names between their stored form (UTF-16, UTF-8 or wide
// text) and char* through the thread's locale. Under the default "C" locale every non-ASCII
// name would fail to convert (libarchive then reports the entry without a name), so calls into
// them run with a UTF-8 character type for this thread only, leaving the process's locale
// alone. Scopes nest.
class Utf8Scope {
public:
  Utf8Scope();
  ~Utf8Scope();
  Utf8Scope(const Utf8Scope &) = delete;
  Utf8Scope &operator=(const Utf8Scope &) = delete;

private:
  locale_t previous_ = nullptr;
};

} // namespace snipwell
