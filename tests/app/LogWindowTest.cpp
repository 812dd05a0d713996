// The log window: a modal snapshot of the log, and "Save Log".
#include "app/LogWindow.h"
#include "AppHarness.h"
#include "support/RomImages.h"

#include <QTest>
#include <QToolButton>

#include <filesystem>

using namespace snipwell;
using namespace snipwell::test;

namespace {

// Clicks the main window's ShowLogButton, then returns the first TLogWindow among the main
// window's children, or nullptr when there is none, which each caller checks.
app::TLogWindow *OpenLogWindow(AppWindow &app) {
  app.Click("ShowLogButton");
  return app.Window().findChild<app::TLogWindow *>();
}

// Ends every line, the last one too, with CR LF: {"Log", "", ""} gives "Log\r\n\r\n\r\n", and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  return text;
}

} // namespace

class LogWindowTest : public QObject {
  Q_OBJECT
private slots:
  void SnapshotAndSave() {
    TempDir dir;
    dir.Write("a.nds", DsImage(0x1000, 0x800));
    AppWindow app({dir.Folder()});
    // Taken before the window opens, so it holds exactly the lines the window should show and
    // later save.
    const std::vector<std::string> snapshot = app.State().Memo1.Lines;
    app::TLogWindow *log = OpenLogWindow(app);
    QVERIFY(log != nullptr);
    QVERIFY(log->isVisible());
    QCOMPARE(log->windowTitle(), QString("LogWindow"));
    QCOMPARE(log->windowModality(), Qt::ApplicationModal);
    QVERIFY(log->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(log->size(), QSize(693, 459));
    // The log window's save button has the same object name as the main window's log button, so it
    // is looked up inside the log window.
    auto *save = log->findChild<QToolButton *>("ShowLogButton");
    QCOMPARE(save->geometry(), QRect(645, 8, 25, 26));
    QCOMPARE(save->toolTip(), QString("Save Log"));
    auto *memo = log->findChild<QPlainTextEdit *>("Memo1");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->toPlainText().split('\n'), app.LogLines());

    // A line logged after opening is neither shown nor saved.
    app.Window().Core().Window.AddLog("later");
    // Flushed so the new line has reached the log before the memo is read; its absence then shows
    // the window keeps its snapshot.
    app.Window().Core().Window.Flush();
    QVERIFY(!memo->toPlainText().contains("later"));

    // Saving replaces an existing file with the lines, each ended by CR LF.
    const std::string target = dir.Write("log.txt", Bytes(5000, 'z'));
    app.Dialogs.SaveAnswer = target;
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(app.Dialogs.SaveRequests, 1);
    // Compared with the snapshot, not with the current log, which by now also holds "later".
    QCOMPARE(ReadText(target), Joined(snapshot));
    QVERIFY(log->isVisible());
    QVERIFY(app.Dialogs.Messages.empty());

    // Cancelled: nothing written.
    std::filesystem::remove(target);
    // With no answer set, the save dialog returns as cancelled.
    app.Dialogs.SaveAnswer.reset();
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!Exists(target));

    log->close();
    // Polled, because the window may leave the main window's children only after pending events
    // have run.
    QTRY_VERIFY(app.Window().findChild<app::TLogWindow *>() == nullptr);
  }

  // A target that cannot be written: a message, the window stays, and no file changes.
  void UnwritableTarget_data() {
    QTest::addColumn<QString>("target");
    // An existing directory, created below with one file in it.
    QTest::newRow("a folder") << "folder";
    // The parent directory does not exist.
    QTest::newRow("in a missing folder") << "missing/log.txt";
  }

  void UnwritableTarget() {
    QFETCH(QString, target);
    TempDir dir;
    dir.Write("folder/keep.txt", {'k'});
    AppWindow app;
    app::TLogWindow *log = OpenLogWindow(app);
    QVERIFY(log != nullptr);
    app.Dialogs.SaveAnswer = dir / target.toStdString();
    QTest::mouseClick(log->findChild<QToolButton *>("ShowLogButton"), Qt::LeftButton);
    QCOMPARE(app.Dialogs.Messages.size(), size_t(1));
    QVERIFY(!app.Dialogs.Messages[0].empty());
    QVERIFY(log->isVisible());
    // The whole temporary tree is listed and sorted, since the walk order is unspecified; any file
    // the failed save created, removed or renamed shows up as a difference.
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.Folder()))
      left.push_back(entry.path().lexically_relative(dir.Folder()).string());
    std::sort(left.begin(), left.end());
    QCOMPARE(left, std::vector<std::string>({"folder", "folder/keep.txt"}));
  }
};

SNIPWELL_APP_TEST(LogWindowTest);

#include "LogWindowTest.moc"
