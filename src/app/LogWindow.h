// The log window: a snapshot of the main window's log in a memo of its own, and "Save Log".
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TLogWindow;
}

namespace snipwell::app {

class AppDialogs;

class TLogWindow final : public QDialog {
  Q_OBJECT
public:
  // lines: the log as it is when the window opens; later lines are not added.
  TLogWindow(AppDialogs &dialogs, std::vector<std::string> lines, QWidget *parent = nullptr);
  ~TLogWindow() override;

  // "Save Log": asks for a file and writes the lines to it, each ended by CR LF, replacing it
  // once complete. A file that cannot be written is reported and left as it was.
  void ShowLogButtonClick();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  std::unique_ptr<Ui::TLogWindow> ui_;
  AppDialogs &dialogs_;
  std::vector<std::string> lines_;
};

} // namespace snipwell::app
