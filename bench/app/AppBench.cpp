// The window's benchmark driver: the real main window, offscreen, doing one timed thing.
//
//   snipwell_app_bench run DIR      scan DIR (given as the program's argument), then "Trim!"
//   snipwell_app_bench scan DIR     "Scan Folders" on DIR with "Recursive Scan" checked
//   snipwell_app_bench memory DIR   the scan, then a dry run over every entry, then the peak
//                                   resident set
//
// Prints "seconds S" (the timed part) and "peak_kib K" (the process's peak resident set).
#include "app/AppDialogs.h"
#include "app/AppLook.h"
#include "app/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Answers the folder browser with the benchmark's folder; messages go to stderr.
class BenchDialogs final : public snipwell::app::AppDialogs {
public:
  explicit BenchDialogs(std::string folder) : folder_(std::move(folder)) {}
  void ShowMessage(QWidget *, const std::string &text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  std::optional<std::string> PickFolder(QWidget *, const std::string &, const std::string &) override {
    return folder_;
  }
  std::optional<std::string> PickSaveFile(QWidget *) override { return std::nullopt; }
  std::optional<std::string> PickPicture(QWidget *) override { return std::nullopt; }
  std::optional<std::string> PickPictureSaveFile(QWidget *) override { return std::nullopt; }
  void OpenUrl(const std::string &) override {}

private:
  std::string folder_;
};

long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

void Click(snipwell::app::MainWindow &window, const char *name) {
  auto *button = window.findChild<QAbstractButton *>(name);
  if (button == nullptr || !button->isEnabled()) {
    std::fprintf(stderr, "snipwell_app_bench: %s is not there or disabled\n", name);
    std::exit(1);
  }
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: snipwell_app_bench run|scan|memory DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  QApplication app(argc, argv);
  snipwell::app::SetUpApplication(app);
  BenchDialogs dialogs(folder);

  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  double seconds = 0;
  if (mode == "run") {
    snipwell::app::MainWindow window(dialogs, {folder});
    window.show();
    Click(window, "TrimButton");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("entries %zu\nlog_lines %zu\n", window.State().RomsList.size(), window.State().Memo1.Lines.size());
  } else if (mode == "scan" || mode == "memory") {
    snipwell::app::MainWindow window(dialogs, {});
    window.show();
    QApplication::processEvents();
    Click(window, "RecurseScan");
    start = Clock::now();
    Click(window, "ScanButton");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (mode == "memory") {
      Click(window, "DryRun");
      Click(window, "TrimButton");
      QApplication::processEvents();
    }
    std::printf("entries %zu\nlog_lines %zu\n", window.State().RomsList.size(), window.State().Memo1.Lines.size());
  } else {
    std::fprintf(stderr, "snipwell_app_bench: unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("seconds %.4f\npeak_kib %ld\n", seconds, PeakKib());
  return 0;
}
