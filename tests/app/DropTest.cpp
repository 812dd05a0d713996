// Files, folders and archives dropped on the window or on its list, and a drop while busy.
#include "AppHarness.h"
#include "archives/ArchiveFixtures.h"
#include "support/RomImages.h"

#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace snipwell;
using namespace snipwell::test;

namespace {

// Sends a drop of the paths to target as the platform delivers one; true when it was accepted.
bool Drop(QWidget *target, const std::vector<std::string> &paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string &path : paths)
    urls << QUrl::fromLocalFile(QString::fromStdString(path));
  mime.setUrls(urls);
  // The drop lands at the target's centre, e.g. (200, 150) for a 400×300 widget; the enter event
  // goes first, with the same mime data, as a real drag sends it.
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // The result is the drop event's own acceptance, not the enter event's.
  return drop.isAccepted();
}

} // namespace

class DropTest : public QObject {
  Q_OBJECT
private slots:
  // Where the drop lands: on the window or on the list (its viewport takes the events).
  void Files_data() {
    QTest::addColumn<bool>("onList");
    QTest::newRow("on the window") << false;
    QTest::newRow("on the list") << true;
  }

  void Files() {
    QFETCH(bool, onList);
    TempDir dir, more;
    for (int i = 0; i < 10; ++i)
      dir.Write("g" + std::to_string(i) + ".nds", DsImage(0x1000, 0x800));
    AppWindow app({dir.Folder()});
    // The cast gives both branches of the conditional the type QWidget *.
    QWidget *target = onList ? app.RomsList()->viewport() : static_cast<QWidget *>(&app.Window());
    const std::string a = more.Write("A.NDS", DsImage(0x1000, 0x800));
    const std::string b = more.Write("b.gba", GbaImage(0x1000, 0x800));
    // c.txt is no ROM, so of the three dropped files only A.NDS (upper-case extension included)
    // and b.gba join: 10 + 2 = 12 rows.
    const std::string txt = more.Write("c.txt", {'x'});
    QVERIFY(Drop(target, {a, b, txt}));
    QTRY_COMPARE(app.ListRows().size(), 12);
    // The dropped files come after the ten scanned ones, in the order they were dropped.
    QCOMPARE(app.ListRows().mid(10), QStringList({QString::fromStdString(a), QString::fromStdString(b)}));
    QCOMPARE(app.LogLines().mid(app.LogLines().size() - 3),
             QStringList({"Dragged files Scan Started.", "Files dragged Scan Finished.", "12 roms found"}));
    // A scan trims nothing, so the counter reads 0 of all 12 entries.
    QCOMPARE(app.Find<QLabel>("LabelComplete")->text(), QString("Files Trimmed: 0/12"));
    QCOMPARE(app.MemoLines(), app.LogLines());
    QVERIFY(app.Find("ScanButton")->isEnabled());
  }

  void Folder() {
    TempDir dir;
    dir.Write("top.nds", DsImage(0x1000, 0x800));
    dir.Write("deeper/inner.gba", GbaImage(0x1000, 0x800));
    AppWindow app;
    // With RecurseScan on, deeper/inner.gba is found as well, giving 2 rows.
    app.Click("RecurseScan");
    QVERIFY(Drop(&app.Window(), {dir.Folder()}));
    QTRY_COMPARE(app.ListRows().size(), 2);
    // The rows can be there before the run ends, so the Scan button's return is waited for on its
    // own.
    QTRY_VERIFY(app.Find("ScanButton")->isEnabled());
    QVERIFY(app.LogLines().contains("2 roms found"));
  }

  void Archive_data() {
    QTest::addColumn<bool>("zipSupport");
    QTest::newRow("ZipSupport checked") << true;
    QTest::newRow("ZipSupport unchecked") << false;
  }

  void Archive() {
    QFETCH(bool, zipSupport);
    TempDir dir;
    const std::string zip = dir / "set.zip";
    WriteArchive(
        zip, Format::Zip,
        {{"one.nds", DsImage(0x1000, 0x800)}, {"sub/two.gba", GbaImage(0x1000, 0x800)}, {"readme.txt", {'x'}}});
    AppWindow app;
    // Unchecked, the archive yields no rows; checked, each ROM inside is listed as "ZIP:
    // <archive>| <entry>", and readme.txt is left out.
    if (zipSupport)
      app.Click("ZipSupport");
    QVERIFY(Drop(&app.Window(), {zip}));
    // The finish line is waited for, not a row count, since zero rows would already match the
    // unchecked case before the scan ran.
    QTRY_VERIFY(app.LogLines().contains("Files dragged Scan Finished."));
    const QStringList expected = zipSupport ? QStringList({QString::fromStdString("ZIP: " + zip + "| one.nds"),
                                                           QString::fromStdString("ZIP: " + zip + "| sub/two.gba")})
                                            : QStringList();
    QCOMPARE(app.ListRows(), expected);
  }

  // A drop while a run goes on is refused and changes nothing.
  void RefusedWhileBusy() {
    TempDir dir, more;
    for (int i = 0; i < 5; ++i)
      dir.Write("g" + std::to_string(i) + ".nds", DsImage(0x1000, 0x800));
    const std::string extra = more.Write("extra.nds", DsImage(0x1000, 0x800));
    AppWindow app({dir.Folder()});
    bool accepted = true;
    // The drop is sent at the first event pump after the trim starts, so it arrives while the run
    // is busy; accepted starts true so a drop never sent fails the check.
    app.AtNextPump([&] { accepted = Drop(&app.Window(), {extra}); });
    app.Click("TrimButton");
    QVERIFY(!accepted);
    // The pause gives a wrongly started scan time to add rows or log lines before they are
    // counted.
    QTest::qWait(50);
    QCOMPARE(app.ListRows().size(), 5);
    QVERIFY(!app.LogLines().contains("Dragged files Scan Started."));
  }
};

SNIPWELL_APP_TEST(DropTest);

#include "DropTest.moc"
