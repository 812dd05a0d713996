// The real dialogs over QMessageBox and QFileDialog.
#include "app/AppDialogs.h"

#include "shell/DUZodu.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace snipwell::app {

QString PathToQt(const std::string &path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathFromQt(const QString &path) {
  return QFile::encodeName(path).toStdString();
}

void QtDialogs::ShowMessage(QWidget *parent, const std::string &text) {
  // Message boxes carry the application's title, as the taskbar does.
  QMessageBox::information(parent, QString::fromUtf8(DUZodu::ApplicationTitle), QString::fromUtf8(text));
}

std::optional<std::string> QtDialogs::PickFolder(QWidget *parent, const std::string &title,
                                                 const std::string &startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromUtf8(title), PathToQt(startFolder));
  if (folder.isEmpty())
    return std::nullopt;
  return PathFromQt(folder);
}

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

} // namespace snipwell::app
