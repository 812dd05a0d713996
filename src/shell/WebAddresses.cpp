// Web addresses and their overrides from the settings file.
#include "shell/WebAddresses.h"

#include "shell/Settings.h"

namespace snipwell {

namespace {
bool IsWebAddress(const std::string &text) {
  return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}
} // namespace

WebAddresses ReadWebAddresses(SettingsStore &store) {
  WebAddresses addresses;
  // Each stored name is paired with the field it overrides, so the one loop below handles all five
  // addresses.
  const std::pair<const char *, std::string *> names[] = {{"VersionDocument", &addresses.VersionDocument},
                                                          {"MakersSite", &addresses.MakersSite},
                                                          {"ForumThread", &addresses.ForumThread},
                                                          {"Shop", &addresses.Shop},
                                                          {"ProgramPage", &addresses.ProgramPage}};
  for (const auto &[name, address] : names)
    if (const std::optional<std::string> text = store.Read(WebSettingsKey, name); text && IsWebAddress(*text))
      *address = *text;
  return addresses;
}

} // namespace snipwell
