// The main window: the form REriz with its controls, bound to the core's window state. The
// window draws what the core's notifications name and forwards every user action to the core's
// handlers; it holds no logic of its own beyond that.
#pragma once

#include "shell/DUZodu.h"
#include "shell/WindowLayer.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QItemSelection;
class QMimeData;
class QDropEvent;
class QLabel;

namespace Ui {
class REriz;
}

namespace snipwell::app {

class AppDialogs;
class RomsListModel;

class MainWindow final : public QWidget, private WindowLayer {
  Q_OBJECT
public:
  // Loops hand control to Qt at most this often; a Stop click is taken at the next hand-over.
  static constexpr std::chrono::milliseconds PumpInterval{15};

  // Creates the window as start-up does: the core's FormCreate with the program's arguments
  // (without the program's own name; one folder is scanned completely before this returns),
  // then the background picture and the drop targets. dialogs outlives the window.
  MainWindow(AppDialogs &dialogs, const std::vector<std::string> &arguments, QWidget *parent = nullptr);
  ~MainWindow() override;

  DUZodu &Core() { return snipwell_; }
  const MainWindowState &State() const { return snipwell_.Window.State; }

  // Takes dropped paths as a drop on the window does: refused (false) while busy; otherwise
  // handled once control is back in the event loop, so the drop source is answered at once.
  bool DropPaths(const std::vector<std::string> &paths);

protected:
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // WindowLayer
  void Pump() override;
  void ShowMessage(const std::string &text) override;
  std::optional<std::string> PickFolder(const std::string &title, const std::string &startFolder) override;
  void StateChanged(const Change &change) override;
  void SetScanTimer(bool enabled) override;

  void SetUpLook();
  void Connect();
  // Runs a handler of the core; once it has returned with the window idle, a close asked for
  // while it was busy is carried out.
  template <typename Handler> void Run(Handler &&handler);

  void AppendLog(size_t first, size_t count);
  void ShowLabels();
  void ShowGauges();
  void ShowControls();
  void ShowOptions();
  void ShowListMode();
  // Makes the view's selection show the core's selection marks of rows first .. last.
  void ShowSelection(size_t first, size_t last);
  void SelectionEdited(const QItemSelection &selected, const QItemSelection &deselected);
  void OptionsEdited();

  void RomInfo1Click();
  void ShowLogButtonClick();
  void ShowRomsListMenu(const QPoint &at);
  bool AcceptsDrop(const QMimeData *mime) const;
  void TakeDrop(QDropEvent *event);

  std::unique_ptr<Ui::REriz> ui_;
  AppDialogs &dialogs_;
  QTimer scanTimer_;
  DUZodu snipwell_;
  RomsListModel *model_ = nullptr;
  QLabel *BackgroundImage = nullptr;
  bool showingSelection_ = false; // the view is being set from the core: nothing to write back
  bool showingOptions_ = false;   // the widgets are being set from the core
};

} // namespace snipwell::app
