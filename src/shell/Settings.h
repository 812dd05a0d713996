// The options that survive a restart: which values are stored, in which order, how each is
// written and read back, and what restoring them sets off. The store itself is the front's
// (an INI file in the desktop window); the rules are here, so they are the same everywhere.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace snipwell {

class DUZodu;

// Named values in keys. A value is kept as text: booleans as "TRUE"/"FALSE", numbers in
// decimal. Saving writes every value anew and Commit makes them durable in one step.
class SettingsStore {
public:
  virtual ~SettingsStore() = default;
  // nullopt when the key or the value does not exist.
  virtual std::optional<std::string> Read(const std::string &key, const std::string &name) = 0;
  virtual void WriteText(const std::string &key, const std::string &name, const std::string &text) = 0;
  virtual void WriteNumber(const std::string &key, const std::string &name, int64_t number) = 0;
  // Makes what was written durable; throws std::runtime_error with the reason when it cannot.
  virtual void Commit() = 0;
};

// A store in memory: for tests, and for a program that keeps nothing.
class MemorySettingsStore final : public SettingsStore {
public:
  std::optional<std::string> Read(const std::string &key, const std::string &name) override;
  void WriteText(const std::string &key, const std::string &name, const std::string &text) override;
  void WriteNumber(const std::string &key, const std::string &name, int64_t number) override;
  void Commit() override { ++Commits; }

  std::map<std::string, std::map<std::string, std::string>> Keys;
  int Commits = 0;
};

// The keys of the main window and of the background wizard.
inline constexpr const char *MainSettingsKey = "Snipwell";
inline constexpr const char *BackgroundSettingsKey = "Snipwell/Bgs";
// Written at every save; a stored value below 0 makes a restore skip the whole key.
inline constexpr const char *FormVersionName = "FormVersion";

// The main window's stored values, in the order they are written and read back.
std::vector<std::string> MainSettingNames();

// A stored boolean: "TRUE", "YES", "Y" / "FALSE", "NO", "N" in any case, else a number (not 0:
// true); nullopt when it is neither, and the option then keeps its value.
std::optional<bool> ReadBoolean(const std::string &text);
std::optional<int64_t> ReadNumber(const std::string &text);

// Reads the main window's values back in their order, each as a click would set it (a folder
// mode restored with no output folder opens the folder picker), then applies the rule that a
// folder mode needs an existing output folder. Missing values keep their defaults; a stored
// FormVersion below 0 skips everything.
void RestoreMainSettings(SettingsStore &store, DUZodu &window);
// Writes FormVersion = 0 and every main value, then commits.
void SaveMainSettings(SettingsStore &store, const DUZodu &window);

} // namespace snipwell
