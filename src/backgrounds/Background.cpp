// The background decision at start-up, the acceptance test of background files, and the
// wizard's stored choice.
#include "backgrounds/Background.h"

#include "io/FileSystem.h"
#include "shell/Settings.h"

namespace snipwell {

namespace {
constexpr const char *Key = BackgroundSettingsKey;
}

WizardChoice RestoreWizardChoice(SettingsStore &store) {
  WizardChoice choice;
  if (const auto version = store.Read(Key, FormVersionName)) {
    const std::optional<int64_t> number = ReadNumber(*version);
    if (number && *number < 0)
      return choice;
  }
  if (const auto text = store.Read(Key, "BgsPath_Text"))
    choice.BgsPath = *text;
  if (const auto text = store.Read(Key, "FixedBgPath_Text"))
    choice.FixedBgPath = *text;
  // Radio buttons: checking one unchecks the other; unchecking one checks nothing.
  const auto radio = [&store](const char *name, bool &mine, bool &other) {
    const auto text = store.Read(Key, name);
    const std::optional<bool> value = text ? ReadBoolean(*text) : std::nullopt;
    if (!value)
      return;
    mine = *value;
    if (*value)
      other = false;
  };
  radio("RandomBgs_Checked", choice.RandomBgs, choice.FixedBg);
  radio("FixedBg_Checked", choice.FixedBg, choice.RandomBgs);
  return choice;
}

void SaveWizardChoice(SettingsStore &store, const WizardChoice &choice) {
  store.WriteNumber(Key, FormVersionName, 0);
  store.WriteText(Key, "BgsPath_Text", choice.BgsPath);
  store.WriteText(Key, "FixedBgPath_Text", choice.FixedBgPath);
  store.WriteText(Key, "RandomBgs_Checked", choice.RandomBgs ? "TRUE" : "FALSE");
  store.WriteText(Key, "FixedBg_Checked", choice.FixedBg ? "TRUE" : "FALSE");
  store.Commit();
}

BackgroundFile SetBg(const std::string &path) {
  const std::vector<uint8_t> bytes = ReadPictureFile(path);
  BackgroundFile file;
  // Decoded first: a file that is no picture is the decoder's error whatever its size.
  Picture picture = DecodeJpeg(bytes);
  if (picture.Width == BackgroundWidth && picture.Height == BackgroundHeight &&
      static_cast<int64_t>(bytes.size()) >= MinimumBackgroundFile) {
    file.Accepted = true;
    file.Image = std::move(picture);
  }
  return file;
}

BackgroundDecision
DecideBackground(bool disableBackground, bool useBackgrounds, const WizardChoice &choice,
                 const std::function<std::vector<std::string>(const std::string &folder)> &findPictures,
                 const std::function<size_t(size_t count)> &pick) {
  BackgroundDecision decision;
  if (disableBackground) {
    decision.Show = BackgroundShown::None;
    decision.CheckVersion = false;
    return decision;
  }
  if (!useBackgrounds)
    return decision;

  auto tryFile = [&decision](const std::string &path) {
    try {
      BackgroundFile file = SetBg(path);
      if (!file.Accepted) {
        decision.Log.push_back(BackgroundRefusal);
        return;
      }
      decision.Show = BackgroundShown::File;
      decision.Path = path;
      decision.Image = std::move(file.Image);
    } catch (const std::exception &error) {
      // The rest of the start-up, the version check too, is skipped, as for any error there.
      decision.Error = error.what();
      decision.CheckVersion = false;
    }
  };

  if (choice.RandomBgs) {
    if (!choice.BgsPath.empty() && DirectoryExists(choice.BgsPath)) {
      const std::vector<std::string> pictures = findPictures(WithTrailingSeparator(choice.BgsPath));
      if (pictures.empty()) {
        decision.Log.push_back("No backgrounds found.");
        return decision;
      }
      // One pick only: a picture that fails the test leaves the built-in one.
      tryFile(pictures[pick(pictures.size()) % pictures.size()]);
    } else {
      decision.Log.push_back(choice.BgsPath);
      decision.Log.push_back("Wrong backgrounds path.");
    }
  } else if (choice.FixedBg) {
    const std::string &path = choice.FixedBgPath;
    if (!path.empty() && FileExists(path) && ToLowerAscii(FileExtension(path)) == ".jpg")
      tryFile(path);
    else
      decision.Log.push_back("Background image does't exist");
  }
  return decision;
}

} // namespace snipwell
