// The real dialogs over QMessageBox and QFileDialog, and the browser.
#include "app/AppDialogs.h"

#include "shell/DUZodu.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace snipwell::app {

// Qt's file name encoding in both directions, not UTF-8 conversion, so a path's bytes survive the
// round trip through a QString.
QString PathToQt(const std::string &path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathFromQt(const QString &path) {
  return QFile::encodeName(path).toStdString();
}

// Title and text are taken as UTF-8 strings, not as path bytes.
void QtDialogs::ShowMessage(QWidget *parent, const std::string &text) {
  // Message boxes carry the application's title, as the taskbar does.
  QMessageBox::information(parent, QString::fromUtf8(DUZodu::ApplicationTitle), QString::fromUtf8(text));
}

// An empty answer from the folder dialog means it was cancelled, hence nullopt; the start folder
// is passed as path bytes.
std::optional<std::string> QtDialogs::PickFolder(QWidget *parent, const std::string &title,
                                                 const std::string &startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromUtf8(title), PathToQt(startFolder));
  if (folder.isEmpty())
    return std::nullopt;
  return PathFromQt(folder);
}

// The default suffix adds ".txt" only when the typed name has no suffix; only the first selected
// file is used, and no selection counts as cancelled.
std::optional<std::string> QtDialogs::PickSaveFile(QWidget *parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("txt");
  dialog.setNameFilter("Text Files (*.txt)");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return PathFromQt(dialog.selectedFiles().constFirst());
}

namespace {

const char *const PictureFilter = "JPEG Image File (*.jpg)";

// Open mode asks for an existing file, save mode accepts any name; no default suffix is set, so
// callers must check the extension themselves.
std::optional<std::string> RunPictureDialog(QWidget *parent, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(PictureFilter);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return PathFromQt(dialog.selectedFiles().constFirst());
}

} // namespace

std::optional<std::string> QtDialogs::PickPicture(QWidget *parent) {
  return RunPictureDialog(parent, QFileDialog::AcceptOpen);
}

std::optional<std::string> QtDialogs::PickPictureSaveFile(QWidget *parent) {
  return RunPictureDialog(parent, QFileDialog::AcceptSave);
}

void QtDialogs::OpenUrl(const std::string &url) {
  // The address is parsed in strict mode; the result of openUrl is not looked at.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

} // namespace snipwell::app
