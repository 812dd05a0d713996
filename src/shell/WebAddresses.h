// Every web address the program knows, in one place. The defaults are placeholders on a
// reserved domain; the settings file can name others (key "Web"), which is also how tests
// point the version check at a server of their own.
#pragma once

#include <string>

namespace snipwell {

class SettingsStore;

struct WebAddresses {
  // The version document: line 1 "enabled"/"disabled[,notice]", line 2 the newest build.
  std::string VersionDocument = "http://snipwell.example/apps/Snipwell/service.txt";
  std::string MakersSite = "http://snipwell.example/";
  std::string ForumThread = "http://snipwell.example/forum/snipwell";
  std::string Shop = "http://snipwell.example/shop/ds-cards";
  std::string ProgramPage = "http://snipwell.example/nintendo-ds-rom-trimmer";
};

inline constexpr const char *WebSettingsKey = "Web";

// The defaults, with each address the store names instead (only http:// and https://
// addresses are taken; anything else keeps the default).
WebAddresses ReadWebAddresses(SettingsStore &store);

} // namespace snipwell
