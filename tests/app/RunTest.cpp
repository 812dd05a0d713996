// "Trim!" in the window: the same files as the command line makes, Stop, an option changed
// during a run, a dry run, errors shown in a message box, and closing the window while busy.
#include "AppHarness.h"
#include "support/RomImages.h"
#include "support/SramBytes.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace snipwell;
using namespace snipwell::test;

namespace {

// A GBA image with the V124 save library (patched by the SRAM patcher), then 0xFF filler.
Bytes SramImage() {
  Bytes image = GbaImage(8192, 3000);
  std::copy(sram::S14.begin(), sram::S14.end(), image.begin() + 500);
  std::copy(sram::S15.begin(), sram::S15.end(), image.begin() + 1500);
  return image;
}

bool Contains(const Bytes &haystack, const Bytes &needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A collection with every kind of decision: trims, a download-play block, a GBA filler tail,
// an image trimmed before, and a file too short to be an image.
void WriteCollection(const TempDir &dir) {
  dir.Write("plain.nds", DsImage(0x10000, 0x6000));
  Bytes wifi = DsImage(0x10000, 0x5000);
  PutWifiBlock(wifi, 0x5000);
  dir.Write("wifi.nds", wifi);
  dir.Write("done.nds", DsImage(0x5000, 0x5000));
  dir.Write("filler.gba", GbaImage(0x8000, 0x2345));
  dir.Write("short.nds", Bytes(100, 0));
}

std::vector<std::string> Files(const TempDir &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.Folder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A UNIX socket named path: it exists and is no folder, but it cannot be opened as a file.
int BindSocket(const std::string &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    qFatal("cannot bind %s", path.c_str());
  return fd;
}

} // namespace

class RunTest : public QObject {
  Q_OBJECT
private slots:
  // The window and the command line leave the same files and log the same decisions.
  void SameFilesAsTheCommandLine() {
    TempDir windowDir, cliDir;
    WriteCollection(windowDir);
    WriteCollection(cliDir);

    AppWindow app({windowDir.Folder()});
    app.Click("TrimButton");
    QVERIFY(app.Dialogs.Messages.empty());

    QProcess cli;
    cli.start(SNIPWELL_CLI_PATH, {"trim", QString::fromStdString(cliDir.Folder())});
    QVERIFY(cli.waitForFinished(60000));
    const QStringList cliLines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');

    QCOMPARE(Files(windowDir), Files(cliDir));
    for (const std::string &name : Files(windowDir))
      QVERIFY2(ReadAll(windowDir / name) == ReadAll(cliDir / name), name.c_str());
    // Some files were trimmed at all.
    QCOMPARE(ReadAll(windowDir / "plain.nds").size(), size_t(0x6000));

    // The decisions, in the window's order (the scans may list in different orders).
    QStringList decisions;
    for (const QString &line : app.LogLines())
      if (line.contains(".nds") || line.contains(".gba"))
        decisions << line;
    QVERIFY(decisions.size() >= 5);
    for (const QString &line : decisions)
      QVERIFY2(cliLines.contains(line), qPrintable(line));
    QCOMPARE(app.MemoLines(), app.LogLines());
  }

  // Stop twice during a run, with the window's real pump interval: two requests, one halt.
  void StopPressedTwice() {
    TempDir dir;
    for (int i = 0; i < 40; ++i)
      dir.Write("g" + std::to_string(i) + ".nds", DsImage(0x20000, 0x8000));
    AppWindow app({dir.Folder()}, false);
    QTest::qWait(2 * app::MainWindow::PumpInterval.count()); // the run's first pump hands over
    app.AtNextPump([&] {
      app.Click("StopButton");
      app.Click("StopButton");
    });
    app.Click("TrimButton");
    const QStringList log = app.LogLines();
    QCOMPARE(log.count("Halt Requested. Stopping Operations..."), 2);
    QCOMPARE(log.count("Operations Halted"), 1);
    QVERIFY(!log.contains("Processing Finished."));
    QVERIFY(app.Find("ScanButton")->isEnabled());
    QVERIFY(!app.Find("StopButton")->isEnabled());
    // Nothing is half made: every image is untouched or trimmed.
    int trimmed = 0;
    for (int i = 0; i < 40; ++i) {
      const size_t size = std::filesystem::file_size(dir / ("g" + std::to_string(i) + ".nds"));
      QVERIFY(size == 0x20000 || size == 0x8000);
      trimmed += size == 0x8000;
    }
    QVERIFY(trimmed < 40);
  }

  // "Patch SRAM" stays usable during a run and counts from the next entry on.
  void SramChangedDuringARun() {
    TempDir dir;
    dir.Write("first.gba", SramImage());
    AppWindow app({dir / "first.gba"});
    const std::string second = dir.Write("second.gba", SramImage());
    QVERIFY(app.Window().DropPaths({second}));
    QTRY_COMPARE(app.ListRows().size(), 2);
    app.AtPump([&] { return app.State().Labels.LabelComplete == "Files Processed: 1/2"; }, [&] { app.Click("SramP"); });
    app.Click("TrimButton");
    QVERIFY(app.State().Options.SramP);
    QVERIFY(!Contains(ReadAll(dir / "first.gba"), sram::P10));
    QVERIFY(Contains(ReadAll(dir / "second.gba"), sram::P10));
    // One patch, logged after the first entry's result.
    const QStringList log = app.LogLines();
    QCOMPARE(log.filter("SRAM Patched").size(), 1);
    QVERIFY(log.indexOf(QRegularExpression("^SRAM Patched.*")) > log.indexOf(QRegularExpression("^first\\.gba: .*")));
  }

  void DryRunChangesNothing() {
    TempDir dir;
    WriteCollection(dir);
    const Bytes before = ReadAll(dir / "plain.nds");
    AppWindow app({dir.Folder()});
    app.Click("DryRun");
    QVERIFY(app.State().Options.DryRun);
    app.Click("TrimButton");
    QCOMPARE(app.LogLines().mid(0, 4),
             QStringList({"Log", "", "", "INFO: Dry run: nothing is written, renamed or patched."}));
    QVERIFY(ReadAll(dir / "plain.nds") == before);
    QVERIFY(app.LogLines().contains("Processing Finished."));
  }

  // A file error ends the run with its text in a message box; the window is idle again.
  void FileErrorShownInAMessage() {
    TempDir dir;
    const int socket = BindSocket(dir / "socket.nds");
    AppWindow app({dir / "socket.nds"});
    QCOMPARE(app.ListRows().size(), 1);
    app.Click("TrimButton");
    ::close(socket);
    QCOMPARE(app.Dialogs.Messages.size(), size_t(1));
    QVERIFY2(app.Dialogs.Messages[0].find("socket.nds") != std::string::npos, app.Dialogs.Messages[0].c_str());
    QVERIFY(app.Window().isVisible());
    QVERIFY(app.Find("ScanButton")->isEnabled());
    QVERIFY(app.Find("TrimButton")->isEnabled());
  }

  // Closing during a run stops it; the window closes once the run has honoured the stop.
  void CloseWhileBusy() {
    TempDir dir;
    for (int i = 0; i < 20; ++i)
      dir.Write("g" + std::to_string(i) + ".nds", DsImage(0x20000, 0x8000));
    AppWindow app({dir.Folder()});
    bool closedAtOnce = true, visibleAfterClose = false;
    app.AtNextPump([&] {
      closedAtOnce = app.Window().close();
      visibleAfterClose = app.Window().isVisible();
    });
    app.Click("TrimButton");
    QVERIFY(!closedAtOnce);
    QVERIFY(visibleAfterClose);
    QTRY_VERIFY(!app.Window().isVisible());
    const QStringList log = app.LogLines();
    QCOMPARE(log.count("Halt Requested. Stopping Operations..."), 1);
    QCOMPARE(log.count("Operations Halted"), 1);
    for (int i = 0; i < 20; ++i) {
      const size_t size = std::filesystem::file_size(dir / ("g" + std::to_string(i) + ".nds"));
      QVERIFY(size == 0x20000 || size == 0x8000);
    }
  }

  void CloseWhenIdle() {
    AppWindow app;
    QVERIFY(app.Window().close());
    QVERIFY(!app.Window().isVisible());
  }
};

SNIPWELL_APP_TEST(RunTest);

#include "RunTest.moc"
