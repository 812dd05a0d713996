// TTopMostWindow: keeps its window above all others, or not, and tells before and after it
// changes.
#pragma once

#include <QObject>

class QWidget;

namespace snipwell::app {

class TTopMostWindow final : public QObject {
  Q_OBJECT
public:
  // form: the window kept on top; it owns the component.
  explicit TTopMostWindow(QWidget &form);

  bool AlwaysOnTop() const { return AlwaysOnTop_; }
  // Nothing happens, and nothing is told, when value is the current one. Otherwise:
  // OnBeforeChange, the value is taken and applied, OnAfterChange.
  void SetAlwaysOnTop(bool value);

signals:
  void OnBeforeChange(TTopMostWindow *sender);
  void OnAfterChange(TTopMostWindow *sender);

private:
  // Puts the window into the band of windows that stay on top, or takes it out, without
  // moving, resizing or hiding it.
  void ApplyAlwaysOnTop();

  QWidget &FormHandle;
  bool AlwaysOnTop_ = false;
};

} // namespace snipwell::app
