// The settings file of the desktop window: the core's settings store as an INI file in the
// user's configuration folder, read through QSettings and written whole by us.
#pragma once

#include "shell/Settings.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace snipwell::app {

// One INI section per key of the core ("Snipwell" -> [Snipwell], "Snipwell/Bgs" ->
// [Snipwell.Bgs], "Web" -> [Web]); value names as the core gives them; booleans as the text
// "TRUE"/"FALSE", numbers as numbers.
//
// Reads go to the file each time (another instance may have saved meanwhile) through
// QSettings's INI reader. Writes wait in memory until Commit, which takes the file as it is on
// disk, puts the new values into it and writes the whole file anew under a temporary name in
// the same folder, flushed to the disk, then renames it over the old one, under a lock file.
// (QSettings's own save also renames, but in Qt 6.4 it renames a file whose last write failed,
// e.g. on a full disk, so a save could leave a cut-off file.) A crash, a full disk or a second
// instance saving at the same moment thus never leave a half-written file; of two instances,
// the one that saves last wins for every value it writes. What the old file held that cannot be
// read back as text (a line of garbage, a typed value) is not carried over.
class IniSettingsStore final : public SettingsStore {
public:
  explicit IniSettingsStore(QString path);

  // $XDG_CONFIG_HOME/snipwell/snipwell.ini, or ~/.config/snipwell/snipwell.ini when the
  // variable is unset or not an absolute path.
  static QString DefaultPath();
  // The INI section of a key of the core.
  static QString Section(const std::string &key);

  const QString &Path() const { return path_; }

  // A value that cannot be read as text (a list written without quotes, a typed value such as
  // "@Rect(...)", anything QSettings cannot decode) reads as missing: the option keeps its
  // default.
  std::optional<std::string> Read(const std::string &key, const std::string &name) override;
  void WriteText(const std::string &key, const std::string &name, const std::string &text) override;
  void WriteNumber(const std::string &key, const std::string &name, int64_t number) override;
  // Throws std::runtime_error naming the file and the reason when it cannot be written; the
  // values written since the last commit are dropped either way.
  void Commit() override;

  // One value as a line of the file writes it: text with escapes that QSettings's reader
  // undoes, in quotes where it holds a separator or spaces at its ends (bytes that are not UTF-8
  // as "@ByteArray(...)").
  static std::string IniValue(const std::string &text);

private:
  struct Pending {
    QString Section, Name;
    std::string Line; // the value as written in the file
  };
  void Write(const std::string &key, const std::string &name, std::string line);

  QString path_;
  std::vector<Pending> pending_;
};

} // namespace snipwell::app
