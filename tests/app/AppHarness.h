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

// Message boxes, the folder browser and the save dialog, answered from fields.
class TestDialogs final : public app::AppDialogs {
public:
  void ShowMessage(QWidget *, const std::string &text) override { Messages.push_back(text); }
  std::optional<std::string> PickFolder(QWidget *, const std::string &title, const std::string &start) override {
    FolderRequests.emplace_back(title, start);
    return FolderAnswer;
  }
  std::optional<std::string> PickSaveFile(QWidget *) override {
    ++SaveRequests;
    return SaveAnswer;
  }

  std::vector<std::string> Messages;
  std::vector<std::pair<std::string, std::string>> FolderRequests;
  std::optional<std::string> FolderAnswer;
  std::optional<std::string> SaveAnswer;
  int SaveRequests = 0;
};

// The main window of one test.
class AppWindow {
public:
  // Opens the window with the program's arguments and shows it. pumpEveryCall: hand control to
  // Qt at every pump of the core instead of at most every PumpInterval, so that actions taken
  // "at the next pump" happen at a known point of a run.
  explicit AppWindow(const std::vector<std::string> &arguments = {}, bool pumpEveryCall = true);
  ~AppWindow();

  app::MainWindow &Window() { return *window_; }
  const MainWindowState &State() const { return window_->State(); }
  TestDialogs Dialogs;

  template <typename T = QWidget> T *Find(const char *name) const { return window_->findChild<T *>(name); }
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
