// Always on top.
#include "app/TopMostWindow.h"

#include <QWidget>
#include <QWindow>

namespace snipwell::app {

TTopMostWindow::TTopMostWindow(QWidget &form) : QObject(&form), FormHandle(form) {
  setObjectName("TopMostWindow1");
}

void TTopMostWindow::SetAlwaysOnTop(bool value) {
  if (value == AlwaysOnTop_)
    return;
  emit OnBeforeChange(this);
  AlwaysOnTop_ = value;
  ApplyAlwaysOnTop();
  emit OnAfterChange(this);
}

void TTopMostWindow::ApplyAlwaysOnTop() {
  const Qt::WindowFlags flags = FormHandle.windowFlags().setFlag(Qt::WindowStaysOnTopHint, AlwaysOnTop_);
  QWindow *window = FormHandle.windowHandle();
  if (window == nullptr) {
    // Not created yet: the flag goes with the window when it is.
    FormHandle.setWindowFlags(flags);
    return;
  }
  // QWidget::setWindowFlags would hide the window and create it anew; the platform window
  // takes the flag as it is (a state change through the window manager on X11).
  FormHandle.overrideWindowFlags(flags);
  window->setFlags(flags);
}

} // namespace snipwell::app
