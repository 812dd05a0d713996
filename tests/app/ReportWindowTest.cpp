// "Rom Info": the header report window from the button and from the list's context menu.
#include "AppHarness.h"
#include "app/RomInfo.h"
#include "archives/ArchiveFixtures.h"
#include "formats/HeaderReport.h"
#include "support/RomImages.h"

#include <QApplication>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace snipwell;
using namespace snipwell::test;

namespace {

std::vector<app::TRomInfo *> Reports(AppWindow &app) {
  auto found = app.Window().findChildren<app::TRomInfo *>();
  return {found.begin(), found.end()};
}

void SelectRow(AppWindow &app, int row) {
  QListView *view = app.RomsList();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
}

// The list's context menu, opened over a row, and its "Rom Info" item chosen.
void ChooseRomInfoFromMenu(AppWindow &app) {
  QListView *view = app.RomsList();
  emit view->customContextMenuRequested(view->visualRect(view->model()->index(0, 0)).center());
  auto *menu = app.Window().findChild<QMenu *>("PopupMenu1");
  QVERIFY(menu != nullptr);
  QAction *info = menu->findChild<QAction *>("RomInfo1");
  QVERIFY(info != nullptr);
  QCOMPARE(info->text(), QString("Rom Info"));
  info->trigger();
  menu->close();
}

// The memo's lines as they are held (toPlainText would turn no-break spaces into spaces).
QStringList Lines(const app::TRomInfo *report) {
  QStringList lines;
  const QTextDocument *document = report->findChild<QPlainTextEdit *>("Memo1")->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    lines << block.text();
  return lines;
}

} // namespace

class ReportWindowTest : public QObject {
  Q_OBJECT
private slots:
  void TwoReportsAtOnce() {
    TempDir dir;
    const std::string a = dir.Write("alpha.nds", DsImage(0x1000, 0x800));
    const std::string b = dir.Write("beta.NDS", DsImage(0x2000, 0x1000));
    AppWindow app({a});
    QVERIFY(app.Window().DropPaths({b}));
    QTRY_COMPARE(app.ListRows().size(), 2);
    SelectRow(app, 0);
    app.Click("RomInfoBut");
    SelectRow(app, 1);
    app.Click("RomInfoBut");
    const auto reports = Reports(app);
    QCOMPARE(reports.size(), size_t(2));
    QCOMPARE(reports[0]->windowTitle(), QString("Rom Header Info: alpha.nds"));
    QCOMPARE(reports[1]->windowTitle(), QString("Rom Header Info: beta.NDS"));
    for (auto *report : reports) {
      QVERIFY(report->isVisible());
      QCOMPARE(report->windowModality(), Qt::NonModal);
      QCOMPARE(report->size(), QSize(323, 684));
    }
    // The core's report, one memo line per line; the blank line before the banner shows as the
    // two lines it holds.
    QStringList expected;
    for (const std::string &line : BuildReport(a))
      expected << (line == "\r\n" ? QStringList{"", ""} : QStringList{QString::fromStdString(line)});
    QCOMPARE(Lines(reports[0]), expected);
    QCOMPARE(Lines(reports[0]).size(), 51);
    QCOMPARE(Lines(reports[0]).at(0), QString("alpha.nds"));
    QCOMPARE(Lines(reports[0]).at(3), QString("Game Tittle: SNIPWELLTEST"));
    QCOMPARE(Lines(reports[1]).at(0), QString("beta.NDS"));
    // Closing one destroys it; the other stays.
    reports[0]->close();
    QTRY_COMPARE(Reports(app).size(), size_t(1));
  }

  // The context menu works while the window is busy, when the button is disabled. During a
  // run the list shows the entry taken last as the selected one, and the menu reports on it
  // once the run has let go of its file.
  void FromTheMenuWhileBusy() {
    TempDir dir;
    for (int i = 0; i < 3; ++i)
      dir.Write("g" + std::to_string(i) + ".nds", DsImage(0x1000, 0x800));
    AppWindow app({dir.Folder()});
    SelectRow(app, 2);
    bool buttonEnabled = true;
    int focused = -1;
    app.AtPump([&] { return app.State().Labels.LabelComplete == "Files Processed: 1/3"; },
               [&] {
                 buttonEnabled = app.Find("RomInfoBut")->isEnabled();
                 focused = app.RomsList()->currentIndex().row();
                 ChooseRomInfoFromMenu(app);
               });
    app.Click("TrimButton");
    QVERIFY(!buttonEnabled);
    QCOMPARE(focused, 0);
    QCOMPARE(app.Dialogs.Messages, std::vector<std::string>{});
    const auto reports = Reports(app);
    QCOMPARE(reports.size(), size_t(1));
    const QString name = QFileInfo(app.ListRows().at(0)).fileName();
    QCOMPARE(reports[0]->windowTitle(), "Rom Header Info: " + name);
  }

  // What "Rom Info" does for entries it does not report on.
  void NoReport_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<QString>("message");
    QTest::newRow("GBA image") << "game.gba" << false << "Only uncompressed roms supported";
    QTest::newRow("archive entry") << "zip" << false << "";
    QTest::newRow("multiple selection") << "game.nds" << true << "";
    QTest::newRow("nothing selected") << "" << false << "";
    QTest::newRow("file gone") << "gone.nds" << false << "";
  }

  void NoReport() {
    QFETCH(QString, entry);
    QFETCH(bool, multiSelect);
    QFETCH(QString, message);
    TempDir dir;
    dir.Write("game.gba", GbaImage(0x1000, 0x800));
    dir.Write("game.nds", DsImage(0x1000, 0x800));
    const std::string zip = dir / "set.zip";
    WriteArchive(zip, Format::Zip, {{"one.nds", DsImage(0x1000, 0x800)}});
    std::vector<std::string> args;
    if (entry == "zip")
      args = {zip};
    else if (entry == "gone.nds")
      args = {dir.Write("gone.nds", DsImage(0x1000, 0x800))};
    else if (!entry.isEmpty())
      args = {dir / entry.toStdString()};
    AppWindow app(args);
    if (entry == "zip") { // listed through a drop with archives on
      app.Click("ZipSupport");
      QVERIFY(app.Window().DropPaths({zip}));
      QTRY_COMPARE(app.ListRows().size(), 1);
    }
    if (entry == "gone.nds")
      std::filesystem::remove(dir / "gone.nds");
    if (multiSelect)
      app.Click("ProcessSelect");
    if (!entry.isEmpty())
      SelectRow(app, 0);
    app.Click("RomInfoBut");
    ChooseRomInfoFromMenu(app);
    QCOMPARE(Reports(app).size(), size_t(0));
    const std::vector<std::string> expected =
        message.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>(2, message.toStdString());
    QCOMPARE(app.Dialogs.Messages, expected);
  }
};

SNIPWELL_APP_TEST(ReportWindowTest);

#include "ReportWindowTest.moc"
