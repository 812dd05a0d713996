// The log window.
#include "app/LogWindow.h"

#include "app/AppDialogs.h"
#include "app/AppLook.h"
#include "shell/DUZodu.h"
#include "ui_LogWindow.h"

#include <QResizeEvent>

namespace snipwell::app {

TLogWindow::TLogWindow(AppDialogs &dialogs, std::vector<std::string> lines, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TLogWindow>()), dialogs_(dialogs), lines_(std::move(lines)) {
  ui_->setupUi(this);
  // The window deletes itself when closed, taking its copy of the lines with it.
  setAttribute(Qt::WA_DeleteOnClose);
  ui_->ShowLogButton->setIcon(Glyph("save"));
  ui_->ShowLogButton->setIconSize({18, 18});
  // The button overlaps the memo, so it is raised above it.
  ui_->ShowLogButton->raise();

  // The lines are joined with line breaks and no break after the last one.
  QString text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0)
      text += '\n';
    text += QString::fromUtf8(lines_[i]);
  }
  ui_->Memo1->setPlainText(text);
  connect(ui_->ShowLogButton, &QToolButton::clicked, this, &TLogWindow::ShowLogButtonClick);
  CentreOnScreen(*this);
}

TLogWindow::~TLogWindow() = default;

void TLogWindow::ShowLogButtonClick() {
  const auto path = dialogs_.PickSaveFile(this);
  // A cancelled file dialog does nothing.
  if (!path)
    return;
  try {
    DUZodu::SaveLog(*path, lines_);
  } catch (const std::exception &error) {
    dialogs_.ShowMessage(this, error.what());
  }
}

void TLogWindow::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  // The button keeps its place over the memo's upper right corner (645, 8 at the designed width).
  const int right = 693 - 645;
  ui_->ShowLogButton->move(std::max(0, width() - right), 8);
}

} // namespace snipwell::app
