// The file layer's fault seam.
#include "io/Faults.h"

#include <utility>

namespace snipwell {

namespace {
std::function<bool(IoStep)> &Hook() {
  static std::function<bool(IoStep)> hook;
  return hook;
}
} // namespace

void SetFaultHook(std::function<bool(IoStep)> hook) {
  Hook() = std::move(hook);
}

bool InjectedFault(IoStep step) {
  const auto &hook = Hook();
  return hook && hook(step);
}

} // namespace snipwell
