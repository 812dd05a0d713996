// The main window's background: the wizard's stored choice, the test a picture file must pass
// to become the background, and the decision made once per start.
#pragma once

#include "backgrounds/Picture.h"

#include <functional>
#include <string>
#include <vector>

namespace snipwell {

class SettingsStore;

// The background wizard's choice, kept between runs.
struct WizardChoice {
  std::string BgsPath;     // the folder to pick from at random
  std::string FixedBgPath; // the fixed picture
  bool RandomBgs = true;   // "Randomly pick a background from this folder"
  bool FixedBg = false;    // "Select a default fixed background"
};

// The wizard's values under their key ("Snipwell/Bgs"), read as the main window's are (a
// FormVersion below 0 skips them; unreadable values keep their defaults). The radio buttons
// behave as radio buttons: one restored as checked unchecks the other.
WizardChoice RestoreWizardChoice(SettingsStore &store);
// FormVersion = 0 and the four values, then commits.
void SaveWizardChoice(SettingsStore &store, const WizardChoice &choice);

// Background files are at least this long (the message says "15 KB").
inline constexpr int64_t MinimumBackgroundFile = 15000;
inline constexpr const char *BackgroundRefusal =
    "Picture must be 577 x 432 and at least 15 KB. Use the stretch or cropping wizard";

// Whether a picture file may be the background: it decodes as a JPEG picture of exactly
// 577 x 432 pixels and is at least 15,000 bytes long. Throws PictureError or FileError when it
// cannot be read.
struct BackgroundFile {
  bool Accepted = false;
  Picture Image; // when accepted
};
BackgroundFile SetBg(const std::string &path);

enum class BackgroundShown {
  None,    // no picture at all: the window's plain colour
  BuiltIn, // the program's own picture
  File,    // Path, decoded in Image
};

struct BackgroundDecision {
  BackgroundShown Show = BackgroundShown::BuiltIn;
  std::string Path;
  Picture Image;
  std::vector<std::string> Log; // lines for the log, in order
  std::string Error;            // a picture that could not be read: told in a message box
  bool CheckVersion = true;     // the start-up version check runs afterwards
};

// The decision when the window is first shown. findPictures lists the "*.jpg" files of a folder
// (its own files, not its subfolders'); pick chooses an index below the count it is given.
BackgroundDecision
DecideBackground(bool disableBackground, bool useBackgrounds, const WizardChoice &choice,
                 const std::function<std::vector<std::string>(const std::string &folder)> &findPictures,
                 const std::function<size_t(size_t count)> &pick);

} // namespace snipwell
