// snipwell: the desktop window. `--help` and `--version` answer without a display.
#include "app/AppDialogs.h"
#include "app/AppLook.h"
#include "app/IniSettings.h"
#include "app/MainWindow.h"
#include "shell/DUZodu.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const Usage = "Usage: snipwell [PATH]\n"
                          "Opens the Snipwell window. PATH, when given, is a folder to scan, a ROM image\n"
                          "(.nds, .gba) to list, or an archive (.zip, .rar, .7z) whose ROM images are\n"
                          "listed when \"Scan inside Zip/Rar/7zip\" is checked.\n"
                          "\n"
                          "  --help     print this help and exit\n"
                          "  --version  print the version and exit\n"
                          "\n"
                          "snipwell-cli trims, scans and reports without a window.\n";

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("snipwell %s\n", SNIPWELL_VERSION);
    return 0;
  }

  QApplication app(argc, argv); // takes Qt's own options (-platform ...) out of argv
  QApplication::setApplicationName("snipwell");
  QApplication::setApplicationVersion(SNIPWELL_VERSION);
  QApplication::setDesktopFileName("snipwell");
  snipwell::app::SetUpApplication(app);

  // The arguments as the file system's bytes, without the program's name.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(argv[i]);

  snipwell::app::QtDialogs dialogs;
  // The options of the last run (README: "Settings").
  snipwell::app::IniSettingsStore settings(snipwell::app::IniSettingsStore::DefaultPath());
  snipwell::app::MainWindow window(dialogs, arguments, &settings);
  window.show();
  return app.exec();
}
