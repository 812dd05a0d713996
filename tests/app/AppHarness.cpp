// The window tests' shared helpers.
#include "AppHarness.h"

#include <QListView>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace snipwell::test {

MemorySettingsStore OfflineSettings() {
  MemorySettingsStore store;
  // Only this one key is set; the store holds nothing else.
  store.Keys[WebSettingsKey]["VersionDocument"] = "http://127.0.0.1:9/apps/Snipwell/service.txt";
  return store;
}

// Dialogs and Memory are declared before window_, so both exist when the window is made with them.
AppWindow::AppWindow(const std::vector<std::string> &arguments, bool pumpEveryCall, SettingsStore *settings)
    : Memory(OfflineSettings()),
      window_(std::make_unique<app::MainWindow>(Dialogs, arguments, settings != nullptr ? settings : &Memory)) {
  // The window's end of program only appends its code to ExitCodes, for the test to check.
  window_->EndProgram = [this](int code) { ExitCodes.push_back(code); };
  if (pumpEveryCall)
    window_->Core().Window.PumpInterval = {};
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get()))
    qWarning("the main window was not exposed");
}

AppWindow::~AppWindow() = default;

QListView *AppWindow::RomsList() const {
  return Find<QListView>("RomsList");
}

void AppWindow::Click(const char *name) {
  auto *button = Find<QAbstractButton>(name);
  if (button == nullptr)
    qFatal("no button %s", name);
  QTest::mouseClick(button, Qt::LeftButton);
}

QStringList AppWindow::MemoLines() const {
  // An empty memo gives one empty line, as split returns one empty string for empty text.
  return Find<QPlainTextEdit>("Memo1")->toPlainText().split('\n');
}

QStringList AppWindow::LogLines() const {
  QStringList lines;
  for (const std::string &line : State().Memo1.Lines)
    lines << QString::fromStdString(line);
  return lines;
}

QStringList AppWindow::ListRows() const {
  QStringList rows;
  const QAbstractItemModel *model = RomsList()->model();
  for (int i = 0; i < model->rowCount(); ++i)
    rows << model->index(i, 0).data().toString();
  return rows;
}

void AppWindow::AtPump(std::function<bool()> condition, std::function<void()> action) {
  auto *timer = new QTimer(window_.get());
  // Interval 0: the timer fires at each pass of the event loop, that is at each pump of a running
  // core; parented to the window, it goes with it if it never fires.
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, condition = std::move(condition), action = std::move(action)] {
                     // A timeout already queued when the timer stopped would otherwise run action
                     // twice; stopping before action also keeps pumps inside action from running
                     // it again.
                     if (!timer->isActive() || !condition())
                       return;
                     timer->stop();
                     timer->deleteLater();
                     action();
                   });
  timer->start();
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Binary mode keeps CR LF as they are; a file that cannot be opened yields an empty string.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::pair<std::string, TestFactory>> &AppTests() {
  // A function-local static, so registrations from static initialisers in other files find it
  // constructed.
  static std::vector<std::pair<std::string, TestFactory>> tests;
  return tests;
}

bool RegisterAppTest(const char *name, TestFactory factory) {
  AppTests().emplace_back(name, std::move(factory));
  return true;
}

} // namespace snipwell::test
