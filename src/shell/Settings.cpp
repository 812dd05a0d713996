// The stored options of the main window: their order, their text forms and the effects of
// restoring them.
#include "shell/Settings.h"

#include "io/FileSystem.h"
#include "shell/DUZodu.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace snipwell {

namespace {

// These exact words are written and are among those ReadBoolean accepts back.
std::string BooleanText(bool value) {
  return value ? "TRUE" : "FALSE";
}

// One stored value: its name, how it is written, and how reading it back sets the option.
struct Setting {
  // The name under MainSettingsKey; Save writes the value from the window, Restore receives the
  // stored text.
  const char *Name;
  std::function<void(SettingsStore &, const DUZodu &)> Save;
  std::function<void(DUZodu &, const std::string &)> Restore;
};

// Text settings are restored as stored, without checking, and written as they are.
Setting Text(const char *name, std::string (*get)(const DUZodu &), void (*set)(DUZodu &, const std::string &)) {
  return {name, [name, get](SettingsStore &store, const DUZodu &w) { store.WriteText(MainSettingsKey, name, get(w)); },
          set};
}

// A check box: restoring it runs `clicked` when its state changes, as a click would.
Setting Check(const char *name, bool MainOptions::*option, void (*clicked)(DUZodu &) = nullptr) {
  // Restoring ignores text ReadBoolean cannot read and a value equal to the current one, so
  // clicked runs only on a real change. Stored "yes" over false sets true and then runs clicked.
  return {name,
          [name, option](SettingsStore &store, const DUZodu &w) {
            store.WriteText(MainSettingsKey, name, BooleanText(w.Window.State.Options.*option));
          },
          [option, clicked](DUZodu &w, const std::string &text) {
            const std::optional<bool> value = ReadBoolean(text);
            if (!value || w.Window.State.Options.*option == *value)
              return;
            w.Window.State.Options.*option = *value;
            if (clicked != nullptr)
              clicked(w);
          }};
}

// A radio button of the file options: checking it unchecks the others. A stored "FALSE"
// unchecks nothing: one of the three is always checked.
Setting Radio(const char *name, OutputMode mode, void (*clicked)(DUZodu &) = nullptr) {
  // Each radio writes whether it is the checked mode. On restore, a later TRUE wins: with both
  // Backup and Folder stored TRUE, Folder is the mode, as it comes last in the list.
  return {name,
          [name, mode](SettingsStore &store, const DUZodu &w) {
            store.WriteText(MainSettingsKey, name, BooleanText(w.Window.State.Options.Mode == mode));
          },
          [mode, clicked](DUZodu &w, const std::string &text) {
            const std::optional<bool> value = ReadBoolean(text);
            if (!value || !*value || w.Window.State.Options.Mode == mode)
              return;
            w.Window.State.Options.Mode = mode;
            if (clicked != nullptr)
              clicked(w);
          }};
}

// Built once on first use. Its order is both the save order and the restore order, so Edit1 is set
// before ModeFolder's click handler runs, and inputfold before the window options.
const std::vector<Setting> &MainSettings() {
  static const std::vector<Setting> settings = {
      Text(
          "Edit1_Text", [](const DUZodu &w) { return w.Window.State.Options.Edit1; },
          [](DUZodu &w, const std::string &text) { w.Window.State.Options.Edit1 = text; }),
      Radio("ModeOverwrite_Checked", OutputMode::Overwrite),
      Radio("ModeBackup_Checked", OutputMode::Backup),
      Radio("ModeFolder_Checked", OutputMode::Folder, [](DUZodu &w) { w.ModeFolderClick(); }),
      Check("RecurseScan_Checked", &MainOptions::RecurseScan),
      Check("ZipSupport_Checked", &MainOptions::ZipSupport),
      Check("ProcessSelect_Checked", &MainOptions::ProcessSelect, [](DUZodu &w) { w.ProcessSelectClick(); }),
      Text(
          "inputfold_Caption", [](const DUZodu &w) { return w.Window.State.inputfold; },
          [](DUZodu &w, const std::string &text) { w.Window.State.inputfold = text; }),
      Check("TopWind_Down", &MainOptions::TopWind),
      Check("TopMostWindow1_AlwaysOnTop", &MainOptions::AlwaysOnTop),
      Check("UseBackgrounds_Checked", &MainOptions::UseBackgrounds),
      Check("CheckNewVer_Checked", &MainOptions::CheckNewVer),
      Check("RemoveNames_Checked", &MainOptions::RemoveNames),
      Check("DisableBackground_Checked", &MainOptions::DisableBackground),
      {"BlendTrackBar_Position",
       [](SettingsStore &store, const DUZodu &w) {
         // Written as a number; on restore it is clamped, so a stored 300 becomes 255 and 50
         // becomes 100. Unreadable text leaves the slider as it was.
         store.WriteNumber(MainSettingsKey, "BlendTrackBar_Position", w.Window.State.Options.BlendTrackBar);
       },
       [](DUZodu &w, const std::string &text) {
         // The slider's range is 100 to 255.
         if (const std::optional<int64_t> value = ReadNumber(text))
           w.Window.State.Options.BlendTrackBar = static_cast<int>(std::clamp<int64_t>(*value, 100, 255));
       }},
      Check("SramP_Checked", &MainOptions::SramP),
      Check("OnlyPatch_Checked", &MainOptions::OnlyPatch),
      Check("notoverwrite_Checked", &MainOptions::notoverwrite),
      // Ours: a user who turned the filler check off chose to. (A dry run is never kept: a
      // forgotten one would silently do nothing at the next start.)
      Check("VerifyFiller_Checked", &MainOptions::VerifyFiller),
  };
  return settings;
}

// Only ASCII letters change; other bytes, including those of UTF-8 text, stay as they are.
std::string Upper(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

} // namespace

// A missing key or name gives nullopt, which RestoreMainSettings skips.
std::optional<std::string> MemorySettingsStore::Read(const std::string &key, const std::string &name) {
  const auto k = Keys.find(key);
  if (k == Keys.end())
    return std::nullopt;
  const auto v = k->second.find(name);
  if (v == k->second.end())
    return std::nullopt;
  return v->second;
}

void MemorySettingsStore::WriteText(const std::string &key, const std::string &name, const std::string &text) {
  Keys[key][name] = text;
}

void MemorySettingsStore::WriteNumber(const std::string &key, const std::string &name, int64_t number) {
  Keys[key][name] = std::to_string(number);
}

// The names in the order they are saved and restored.
std::vector<std::string> MainSettingNames() {
  std::vector<std::string> names;
  for (const Setting &s : MainSettings())
    names.emplace_back(s.Name);
  return names;
}

// Only spaces are trimmed, at both ends, and one leading '+' is allowed. " +12 " gives 12; "12a",
// "" and a value beyond int64 range give nullopt.
std::optional<int64_t> ReadNumber(const std::string &text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ')
    trimmed.pop_back();
  size_t start = 0;
  while (start < trimmed.size() && trimmed[start] == ' ')
    ++start;
  int64_t value = 0;
  const char *first = trimmed.data() + start, *last = trimmed.data() + trimmed.size();
  if (first != last && *first == '+')
    ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last)
    return std::nullopt;
  return value;
}

// The words match in any case; otherwise any number counts, nonzero as true. "Yes" and "2" give
// true, "0" gives false, "maybe" gives nullopt.
std::optional<bool> ReadBoolean(const std::string &text) {
  const std::string word = Upper(text);
  if (word == "TRUE" || word == "YES" || word == "Y")
    return true;
  if (word == "FALSE" || word == "NO" || word == "N")
    return false;
  if (const std::optional<int64_t> number = ReadNumber(text))
    return *number != 0;
  return std::nullopt;
}

// A stored form version below zero abandons the whole restore, with no change announced; a missing
// or non-numeric version lets it go ahead.
void RestoreMainSettings(SettingsStore &store, DUZodu &window) {
  const std::optional<std::string> version = store.Read(MainSettingsKey, FormVersionName);
  if (version) {
    const std::optional<int64_t> number = ReadNumber(*version);
    if (number && *number < 0)
      return;
  }
  for (const Setting &setting : MainSettings())
    if (const std::optional<std::string> text = store.Read(MainSettingsKey, setting.Name))
      setting.Restore(window, *text);

  // After the restore: a folder mode whose folder is gone falls back to overwriting.
  MainOptions &options = window.Window.State.Options;
  // Checked once every setting is in, since Mode and Edit1 come from separate values.
  if (options.ModeFolder() && !DirectoryExists(options.Edit1)) {
    options.Mode = OutputMode::Overwrite;
    options.Edit1.clear();
  }
  // One change announcement and one flush cover every option restored.
  window.Window.Changed(ChangeKind::Options);
  window.Window.Flush();
}

// The version is written as 0 first, so these files restore; Commit follows the last value, and
// the store decides what committing does.
void SaveMainSettings(SettingsStore &store, const DUZodu &window) {
  store.WriteNumber(MainSettingsKey, FormVersionName, 0);
  for (const Setting &setting : MainSettings())
    setting.Save(store, window);
  store.Commit();
}

} // namespace snipwell
