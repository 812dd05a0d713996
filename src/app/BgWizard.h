// The background wizard: loads a JPEG picture, brings it to the window's size by stretching or
// cropping it, saves it, tries it on the main window, and holds the background choice.
#pragma once

#include "backgrounds/Background.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TBgWizard;
}

namespace snipwell {
class SettingsStore;
}

namespace snipwell::app {

class AppDialogs;

class TBgWizard final : public QDialog {
  Q_OBJECT
public:
  // choice: the stored choice to show (its pictures folder preset by the caller). settings:
  // where the choice is kept at every close (nothing is kept without one).
  TBgWizard(AppDialogs &dialogs, const WizardChoice &choice, SettingsStore *settings, QWidget *parent = nullptr);
  ~TBgWizard() override;

  // The choice as the controls show it.
  WizardChoice Choice() const;
  // The working picture: its JPEG data (as loaded, or encoded at quality 100 after a stretch
  // or a crop) and its pixels. Empty until a picture is loaded.
  const std::vector<uint8_t> &WorkingJpeg() const { return jpeg_; }
  const snipwell::Picture &WorkingPicture() const { return picture_; }
  // A new working picture from JPEG data (the crop wizard's result). Throws PictureError.
  void SetWorkingPicture(std::vector<uint8_t> jpeg);

  void LoadPicClick();
  void SavePicClick();
  void StretchPicClick();
  void OpenCropClick();
  void FlatButton1Click(); // "Set Default Picture"
  void FlatButton4Click(); // the pictures folder
  void Button1Click();     // "Try Background"

signals:
  // "Try Background": the main window shows this picture (a null image: none) until the next
  // start.
  void TryBackground(const QImage &picture);

protected:
  // Every way of closing the window ends here: the choice is kept.
  void done(int result) override;

private:
  // Reads and decodes a ".jpg" file (other names: false without a message) into the working
  // picture. A file that cannot be read is told in a message box and changes nothing.
  bool LoadWorkingPicture(const std::string &path);
  void ShowWorkingPicture();
  template <typename Handler> void Guarded(Handler &&handler);

  std::unique_ptr<Ui::TBgWizard> ui_;
  AppDialogs &dialogs_;
  SettingsStore *settings_;
  std::vector<uint8_t> jpeg_;
  snipwell::Picture picture_;
};

} // namespace snipwell::app
