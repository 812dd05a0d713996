// The UTF-8 thread-locale scope of the archive libraries.
#include "archives/Utf8Locale.h"

#include <memory>
#include <type_traits>

namespace snipwell {

namespace {
struct LocaleFree {
  void operator()(locale_t locale) const { ::freelocale(locale); }
};
} // namespace

Utf8Scope::Utf8Scope() {
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree> utf8(
      ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)));
  if (utf8)
    previous_ = ::uselocale(utf8.get());
}

Utf8Scope::~Utf8Scope() {
  if (previous_ != nullptr)
    ::uselocale(previous_);
}

} // namespace snipwell
