// What the window tests share: dialogs that answer without blocking, a window opened as the
// program opens it, and helpers to act while a run or a scan is pumping.
#pragma once

#include "app/AppDialogs.h"
#include "app/MainWindow.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QObject>
#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QListView;

namespace snipwell::test {

// Message boxes, the folder browser, the save and picture dialogs, answered from fields; web
// addresses recorded instead of opened.
class TestDialogs final : public app::AppDialogs {
public:
  void ShowMessage(QWidget *, const std::string &text) override {
    Messages.push_back(text);
    Events.push_back("message: " + text);
  }
  std::optional<std::string> PickFolder(QWidget *parent, const std::string &title, const std::string &start) override {
    FolderRequests.emplace_back(title, start);
    FolderRequestsWhileShown.push_back(parent != nullptr && parent->window()->isVisible());
    return FolderAnswer;
  }
  std::optional<std::string> PickSaveFile(QWidget *) override {
    ++SaveRequests;
    return SaveAnswer;
  }
  std::optional<std::string> PickPicture(QWidget *) override {
    ++PictureRequests;
    return PictureAnswer;
  }
  std::optional<std::string> PickPictureSaveFile(QWidget *) override {
    ++PictureSaveRequests;
    return PictureSaveAnswer;
  }
  void OpenUrl(const std::string &url) override {
    OpenedUrls.push_back(url);
    Events.push_back("open: " + url);
  }

  std::vector<std::string> Messages;
  std::vector<std::pair<std::string, std::string>> FolderRequests;
  std::vector<bool> FolderRequestsWhileShown; // whether the window asking was on the screen
  std::optional<std::string> FolderAnswer;
  std::optional<std::string> SaveAnswer;
  int SaveRequests = 0;
  std::optional<std::string> PictureAnswer;
  std::optional<std::string> PictureSaveAnswer;
  int PictureRequests = 0;
  int PictureSaveRequests = 0;
  std::vector<std::string> OpenedUrls;
  // Messages and opened addresses in the order they came.
  std::vector<std::string> Events;
};

// A store in memory whose version document is on a closed local port, so that no test reaches
// out by accident.
MemorySettingsStore OfflineSettings();

// The main window of one test.
class AppWindow {
public:
  // Opens the window with the program's arguments and shows it. pumpEveryCall: hand control to
  // Qt at every pump of the core instead of at most every PumpInterval, so that actions taken
  // "at the next pump" happen at a known point of a run. settings: where the options come
  // from and go; without one, Memory, which points the version check at a closed local port
  // so that no test reaches out by accident.
  explicit AppWindow(const std::vector<std::string> &arguments = {}, bool pumpEveryCall = true,
                     SettingsStore *settings = nullptr);
  ~AppWindow();

  app::MainWindow &Window() { return *window_; }
  const MainWindowState &State() const { return window_->State(); }
  TestDialogs Dialogs;
  MemorySettingsStore Memory;
  // The exit codes the program was ended with ("Restart required").
  std::vector<int> ExitCodes;

  template <typename T = QWidget> T *Find(const char *name) const { return window_->findChild<T *>(name); }
  // The one window of type T the main window has open (nullptr when none).
  template <typename T> T *Open() const {
    for (T *w : window_->findChildren<T *>())
      if (w->isVisible())
        return w;
    return nullptr;
  }
  QListView *RomsList() const;
  // Clicks a button as the user does (nothing happens when it is disabled).
  void Click(const char *name);
  // The lines the log memo shows.
  QStringList MemoLines() const;
  // The log's lines in the core.
  QStringList LogLines() const;
  // The rows the list shows.
  QStringList ListRows() const;

  // Runs action once, at the first pump after condition holds (condition is tested at every
  // pump while the window is pumping).
  void AtPump(std::function<bool()> condition, std::function<void()> action);
  void AtNextPump(std::function<void()> action) {
    AtPump([] { return true; }, std::move(action));
  }

private:
  std::unique_ptr<app::MainWindow> window_;
};

// Lines of a text file, as they are separated by CR LF.
std::string ReadText(const std::string &path);

// The test classes, registered by name; the program runs the one named on its command line.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterAppTest(const char *name, TestFactory factory);
std::vector<std::pair<std::string, TestFactory>> &AppTests();

} // namespace snipwell::test

#define SNIPWELL_APP_TEST(Class)                                                                                       \
  static const bool Class##Registered =                                                                                \
      snipwell::test::RegisterAppTest(#Class, [] { return std::unique_ptr<QObject>(new Class); })
