// The modal dialogs the windows open (message boxes, the folder browser, the save and picture
// dialogs) and the browser they hand web addresses to. Behind one small interface so that
// tests answer them without a dialog ever blocking or a browser ever starting.
#pragma once

#include <optional>
#include <string>

#include <QString>

class QWidget;

namespace snipwell::app {

class AppDialogs {
public:
  virtual ~AppDialogs() = default;
  // A modal message box with the text; returns when the user dismissed it.
  virtual void ShowMessage(QWidget *parent, const std::string &text) = 0;
  // The folder browser with a title, opening at startFolder. nullopt when cancelled.
  virtual std::optional<std::string> PickFolder(QWidget *parent, const std::string &title,
                                                const std::string &startFolder) = 0;
  // The log window's save dialog (default extension ".txt"). nullopt when cancelled.
  virtual std::optional<std::string> PickSaveFile(QWidget *parent) = 0;
  // The background wizard's picture dialogs, both with the filter "JPEG Image File (*.jpg)";
  // the save dialog adds no extension of its own. nullopt when cancelled.
  virtual std::optional<std::string> PickPicture(QWidget *parent) = 0;
  virtual std::optional<std::string> PickPictureSaveFile(QWidget *parent) = 0;
  // Opens a web address in the user's browser.
  virtual void OpenUrl(const std::string &url) = 0;
};

// The real dialogs: QMessageBox and QFileDialog; QDesktopServices for web addresses.
class QtDialogs final : public AppDialogs {
public:
  void ShowMessage(QWidget *parent, const std::string &text) override;
  std::optional<std::string> PickFolder(QWidget *parent, const std::string &title,
                                        const std::string &startFolder) override;
  std::optional<std::string> PickSaveFile(QWidget *parent) override;
  std::optional<std::string> PickPicture(QWidget *parent) override;
  std::optional<std::string> PickPictureSaveFile(QWidget *parent) override;
  void OpenUrl(const std::string &url) override;
};

// Paths cross between Qt and the core as the file system's bytes.
QString PathToQt(const std::string &path);
std::string PathFromQt(const QString &path);

} // namespace snipwell::app
