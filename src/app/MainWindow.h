// The main window: the form REriz with its controls, bound to the core's window state. The
// window draws what the core's notifications name and forwards every user action to the core's
// handlers; it holds no logic of its own beyond that.
#pragma once

#include "net/CurlHttp.h"
#include "shell/DUZodu.h"
#include "shell/WindowLayer.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QItemSelection;
class QMimeData;
class QDropEvent;
class QLabel;
class QMouseEvent;
class QSystemTrayIcon;

namespace Ui {
class REriz;
}

namespace snipwell::app {

class AppDialogs;
class RomsListModel;
class TTopMostWindow;

class MainWindow final : public QWidget, private WindowLayer {
  Q_OBJECT
public:
  // Loops hand control to Qt at most this often; a Stop click is taken at the next hand-over.
  static constexpr std::chrono::milliseconds PumpInterval{15};

  // Creates the window as start-up does: the core's FormCreate with the program's arguments
  // (without the program's own name; one folder is scanned completely before this returns)
  // and the stored options of settings, then the background picture and the drop targets.
  // dialogs and settings outlive the window; without settings nothing is read or kept.
  MainWindow(AppDialogs &dialogs, const std::vector<std::string> &arguments, SettingsStore *settings = nullptr,
             QWidget *parent = nullptr);
  ~MainWindow() override;

  DUZodu &Core() { return snipwell_; }
  const MainWindowState &State() const { return snipwell_.Window.State; }
  // The version check's client (its limits can be changed before a check).
  CurlHttpClient &HttpClient() { return http_; }
  TTopMostWindow &TopMostWindow() { return *TopMostWindow1; }

  // Ends the program with an exit code once control is back in the event loop (the
  // "Restart required" exit); tests put a recorder here.
  std::function<void(int)> EndProgram;

  // Takes dropped paths as a drop on the window does: refused (false) while busy; otherwise
  // handled once control is back in the event loop, so the drop source is answered at once.
  bool DropPaths(const std::vector<std::string> &paths);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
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
  void OpenUrl(const std::string &url) override;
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

  // The background: chosen once at the first show, tried from the wizard.
  void FormShow();
  void ShowBackground(const BackgroundDecision &decision);
  void BgChangeButClick();
  void TryBackground(const QImage &picture);
  void DisableBackgroundClick();
  void BgTimerTimer();
  // Keeps the options in the settings (a failure is told; the caller goes on).
  void SaveSettings();

  // The conveniences.
  void TopWindClick();
  void BlendTrackBarChange();
  void AboutButtonClick();
  // A mouse button went down on the window's surface, its picture or its list: where a drag
  // starts from.
  void DragStart(const QMouseEvent &event);
  // A mouse move over them: with the left button held, the window moves with the mouse (the
  // platform's own move where it has one). True when the move was taken.
  bool DragWindow(const QMouseEvent &event);
  // The window goes to the screen's edges it came within 20 pixels of.
  void SnapToScreen();
  // Mouse events of the controls watched for clicks and drags; true when taken.
  bool MouseFilter(QObject *watched, QMouseEvent *mouse);
  void ShowRomsListMenu(const QPoint &at);
  bool AcceptsDrop(const QMimeData *mime) const;
  void TakeDrop(QDropEvent *event);

  std::unique_ptr<Ui::REriz> ui_;
  AppDialogs &dialogs_;
  SettingsStore *settings_;
  QTimer scanTimer_;
  QTimer BgTimer;
  CurlHttpClient http_;
  DUZodu snipwell_;
  RomsListModel *model_ = nullptr;
  QLabel *BackgroundImage = nullptr;
  TTopMostWindow *TopMostWindow1 = nullptr;
  QSystemTrayIcon *JvTrayIcon1 = nullptr;
  bool formShown_ = false;

  // A drag of the window: where the mouse went down (screen) and where the window was then.
  bool dragArmed_ = false;
  bool dragMoved_ = false;    // the window has moved since the button went down
  bool systemMove_ = false;   // the platform moves it
  bool movingItself_ = false; // a move of ours is under way: no snap to schedule
  QPoint dragFrom_, windowFrom_;
  // Snapping after a move the platform made: once the window has rested a moment.
  QTimer snapTimer_;
  bool showingSelection_ = false; // the view is being set from the core: nothing to write back
  bool showingOptions_ = false;   // the widgets are being set from the core
};

} // namespace snipwell::app
