// The header report window.
#include "app/RomInfo.h"

#include "app/AppLook.h"
#include "ui_RomInfo.h"

namespace snipwell::app {

TRomInfo::TRomInfo(const RomInfoRequest &report, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      RomPath(report.RomPath), ui_(std::make_unique<Ui::TRomInfo>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(size());
  setWindowTitle(QString::fromUtf8(report.Caption));
  // One memo line per report line; a line holding a line break (the blank space before the
  // banner section) shows as the lines it holds.
  QString text;
  for (size_t i = 0; i < report.Lines.size(); ++i) {
    if (i > 0)
      text += '\n';
    QString line = QString::fromUtf8(report.Lines[i]);
    line.replace("\r\n", "\n");
    text += line;
  }
  ui_->Memo1->setPlainText(text);
  CentreOnScreen(*this);
}

TRomInfo::~TRomInfo() = default;

} // namespace snipwell::app
