// The window's conveniences: always on top, opacity, dragging by any free spot with snapping to
// the screen's edges, the tray icon, the about window, the web links and the buttons not in
// use, and the log and output folder drawn over the background without traces.
#include "AppHarness.h"
#include "app/AboutWindow.h"
#include "app/ScreenSnap.h"
#include "app/TopMostWindow.h"
#include "support/RomImages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

using namespace snipwell;
using namespace snipwell::test;
using app::TTopMostWindow;

namespace {

// A press, a move with the button held and a release, as the platform delivers them.
void Drag(QWidget *target, QPoint from, QPoint by, Qt::MouseButton button) {
  QTest::mousePress(target, button, {}, from);
  const QPoint to = from + by;
  QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QTest::mouseRelease(target, button, {}, to);
}

// What the screen shows of widget (the window's backing store, as painted).
QImage OnScreen(QWidget &window, QWidget *widget) {
  const QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
  return window.screen()->grabWindow(window.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class ConveniencesTest : public QObject {
  Q_OBJECT
private slots:
  // "Switch Always On": the window goes into the band of windows on top and out of it, with an
  // event before and after each change and none when nothing changes; it neither moves nor
  // changes its size nor hides.
  void AlwaysOnTop() {
    AppWindow app;
    TTopMostWindow &top = app.Window().TopMostWindow();
    std::vector<std::string> events;
    QObject::connect(&top, &TTopMostWindow::OnBeforeChange, [&](TTopMostWindow *sender) {
      events.push_back(std::string("before ") + (sender->AlwaysOnTop() ? "on" : "off"));
    });
    QObject::connect(&top, &TTopMostWindow::OnAfterChange, [&](TTopMostWindow *sender) {
      events.push_back(std::string("after ") + (sender->AlwaysOnTop() ? "on" : "off"));
    });
    const QRect place = app.Window().geometry();
    auto *button = app.Find<QAbstractButton>("TopWind");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(events, (std::vector<std::string>{"before off", "after on"}));
    QVERIFY(app.Window().windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    QVERIFY(app.Window().windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(app.Window().isVisible());
    QCOMPARE(app.Window().geometry(), place);
    QVERIFY(app.State().Options.TopWind);
    QVERIFY(app.State().Options.AlwaysOnTop);

    top.SetAlwaysOnTop(true);
    QCOMPARE(events.size(), size_t(2));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(events, (std::vector<std::string>{"before off", "after on", "before on", "after off"}));
    QVERIFY(!(app.Window().windowHandle()->flags() & Qt::WindowStaysOnTopHint));
    QVERIFY(!app.State().Options.AlwaysOnTop);
    QCOMPARE(app.Window().geometry(), place);
    QVERIFY(app.Window().isVisible());
  }

  // The slider sets the window's opacity from 100 of 255 to opaque, never below.
  void Opacity_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("shown");
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("180") << 180 << 180;
    QTest::newRow("255") << 255 << 255;
    QTest::newRow("50 stops at 100") << 50 << 100;
  }

  void Opacity() {
    QFETCH(int, position);
    QFETCH(int, shown);
    AppWindow app;
    auto *slider = app.Find<QSlider>("BlendTrackBar");
    slider->setValue(255 - 1);
    slider->setValue(position);
    QCOMPARE(app.Window().windowOpacity(), shown / 255.0);
    QCOMPARE(app.State().Options.BlendTrackBar, shown);
  }

  void OpacityByKeyboard() {
    AppWindow app;
    auto *slider = app.Find<QSlider>("BlendTrackBar");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    QCOMPARE(app.Window().windowOpacity(), 100 / 255.0);
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(app.Window().windowOpacity(), 1.0);
  }

  // The left button moves the window from the background picture, from a spot of the window
  // that no control covers and from inside the list; the right button does not.
  void DragWindow_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("moves");
    for (const char *target : {"BackgroundImage", "RomsList", "free spot"}) {
      QTest::addRow("%s, left button", target) << target << true << true;
      QTest::addRow("%s, right button", target) << target << false << false;
    }
  }

  void DragWindow() {
    QFETCH(QString, target);
    QFETCH(bool, left);
    QFETCH(bool, moves);
    TempDir dir;
    dir.Write("a.nds", DsImage(0x1000, 0x800));
    AppWindow app({dir / "a.nds"});
    // Away from the screen's edges, so that no snapping comes in.
    const QRect screen = app.Window().screen()->availableGeometry();
    app.Window().move(screen.center() - QPoint(300, 230));
    const QPoint before = app.Window().pos();
    QWidget *on = target == "RomsList" ? app.RomsList()->viewport() : app.Find(qPrintable(target));
    if (target == "free spot") {
      // Without the picture, the window's own surface is what lies under the pointer.
      delete app.Find("BackgroundImage");
      on = &app.Window();
    }
    QVERIFY(on != nullptr);
    const QPoint from = target == "free spot" ? QPoint(250, 296) : QPoint(20, 20);
    Drag(on, from, {30, 20}, left ? Qt::LeftButton : Qt::RightButton);
    QCOMPARE(app.Window().pos(), moves ? before + QPoint(30, 20) : before);
    if (target == "RomsList")
      QCOMPARE(app.ListRows().size(), 1);
  }

  // A window brought within 20 pixels of the screen's edges sits on them.
  void SnapToScreenEdges_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("snapped");
    const QRect screen(0, 0, 1000, 800);
    QTest::newRow("far from the edges") << QRect(300, 200, 400, 300) << QPoint(300, 200);
    QTest::newRow("20 from the left") << QRect(20, 200, 400, 300) << QPoint(0, 200);
    QTest::newRow("21 from the left") << QRect(21, 200, 400, 300) << QPoint(21, 200);
    QTest::newRow("past the left") << QRect(-15, 200, 400, 300) << QPoint(0, 200);
    QTest::newRow("near the right") << QRect(590, 200, 400, 300) << QPoint(600, 200);
    QTest::newRow("near the top") << QRect(300, 7, 400, 300) << QPoint(300, 0);
    QTest::newRow("near the bottom") << QRect(300, 512, 400, 300) << QPoint(300, 500);
    QTest::newRow("a corner") << QRect(985, 790, 400, 300) << QPoint(985, 790);
    QTest::newRow("bottom right corner") << QRect(610, 495, 400, 300) << QPoint(600, 500);
    QTest::newRow("as wide as the screen") << QRect(10, 200, 1000, 300) << QPoint(0, 200);
  }

  void SnapToScreenEdges() {
    QFETCH(QRect, frame);
    QFETCH(QPoint, snapped);
    QCOMPARE(app::SnapToScreenEdges(frame, QRect(0, 0, 1000, 800)), snapped);
    // A work area that does not start at 0 (a panel on the left or at the top).
    QCOMPARE(app::SnapToScreenEdges(frame.translated(40, 30), QRect(40, 30, 1000, 800)), snapped + QPoint(40, 30));
  }

  void DragSnapsToTheEdge() {
    AppWindow app;
    const QRect screen = app.Window().screen()->availableGeometry();
    app.Window().move(screen.x() + 100, screen.y() + 100);
    Drag(app.Find("BackgroundImage"), {50, 50}, {-88, 30}, Qt::LeftButton);
    QCOMPARE(app.Window().pos(), QPoint(screen.x(), screen.y() + 130));
  }

  // The tray icon exists exactly where the desktop has a tray (none offscreen), and its
  // absence is no error.
  void TrayIcon() {
    AppWindow app;
    auto *tray = app.Window().findChild<QSystemTrayIcon *>("JvTrayIcon1");
    QCOMPARE(tray != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
    if (tray != nullptr) {
      QVERIFY(tray->isVisible());
      QVERIFY(tray->contextMenu() == nullptr);
    }
    QVERIFY(app.Dialogs.Messages.empty());
  }

  // "About": a modal window with the text and the two addresses as links that open through
  // the browser; closing it releases it.
  void AboutWindow() {
    AppWindow app;
    app.Click("AboutButton");
    auto *about = app.Open<app::TAboutWindow>();
    QVERIFY(about != nullptr);
    QVERIFY(about->isModal());
    QCOMPARE(about->windowTitle(), QString("About Snipwell"));
    QCOMPARE(about->size(), QSize(452, 252));
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QCOMPARE(about->font().pixelSize(), 11);
    auto *text = about->findChild<QTextBrowser *>("JvRichEdit1");
    QCOMPARE(text->geometry(), QRect(0, 0, 452, 252));
    const WebAddresses &web = app.Window().Core().Web;
    const QStringList lines = {"Snipwell 2.00",
                               "",
                               "Here goes some boring text about the app etc.. I'll do it someday!",
                               "",
                               "Feel free to leave a commnent about my app here:",
                               "",
                               QString::fromStdString(web.ForumThread),
                               "",
                               "My website: " + QString::fromStdString(web.MakersSite)};
    QCOMPARE(text->toPlainText().split('\n').mid(0, lines.size()), lines);

    // A click on each address, where it is drawn.
    for (const QString &before : {QString("here:\n\n"), QString("My website: ")}) {
      const int start = text->toPlainText().indexOf(before);
      QVERIFY(start >= 0);
      QTextCursor inside(text->document());
      inside.setPosition(start + before.size() + 3);
      const QPoint at = text->cursorRect(inside).center();
      QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(app.Dialogs.OpenedUrls, (std::vector<std::string>{web.ForumThread, web.MakersSite}));
    QPointer<app::TAboutWindow> watched(about);
    QVERIFY(about->close());
    QTRY_VERIFY(watched.isNull());
  }

  // The web links and the donation picture.
  void WebLinks() {
    AppWindow app;
    const WebAddresses &web = app.Window().Core().Web;
    QTest::mouseClick(app.Find("Label6"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(app.Find("BuyChipButton"), Qt::LeftButton);
    QTest::mouseClick(app.Find("Image1"), Qt::LeftButton, {}, QPoint(20, 15));
    QCOMPARE(app.Dialogs.Events, (std::vector<std::string>{"open: " + web.MakersSite, "open: " + web.Shop,
                                                           "message: Click on the Paypal button on my website",
                                                           "open: " + web.ProgramPage}));
    // The right button is no click.
    QTest::mouseClick(app.Find("Label6"), Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(app.Dialogs.OpenedUrls.size(), size_t(3));
  }

  // Only the program's own addresses are ever handed to the browser, whoever asks.
  void OnlyOurAddressesOpen() {
    AppWindow app;
    WindowLayer &layer = app.Window().Core().Window.Layer();
    layer.OpenUrl("http://elsewhere.example/");
    layer.OpenUrl("file:///etc/passwd");
    layer.OpenUrl("");
    layer.OpenUrl(app.Window().Core().Web.VersionDocument);
    QVERIFY(app.Dialogs.OpenedUrls.empty());
    layer.OpenUrl(app.Window().Core().Web.Shop);
    QCOMPARE(app.Dialogs.OpenedUrls, std::vector<std::string>{app.Window().Core().Web.Shop});
  }

  // The buttons not in use: invisible, and when clicked "Not yet implemented".
  void ButtonsNotInUse_data() {
    QTest::addColumn<QString>("name");
    for (const char *name : {"CheatsButton", "Arm7FixBut", "ThroughBrickCheckBut"})
      QTest::newRow(name) << name;
  }

  void ButtonsNotInUse() {
    QFETCH(QString, name);
    TempDir dir;
    dir.Write("a.nds", DsImage(0x1000, 0x800));
    AppWindow app({dir / "a.nds"}); // idle with an entry: the buttons are enabled
    auto *button = app.Find<QAbstractButton>(qPrintable(name));
    QVERIFY(!button->isVisible());
    QVERIFY(button->isEnabled());
    button->click();
    QCOMPARE(app.Dialogs.Messages, std::vector<std::string>{"Not yet implemented"});
  }

  // The log is drawn over the background: after typing, scrolling and deleting, what the
  // screen shows of it is the background alone, without traces of earlier text.
  void LogLeavesNoTraces() {
    AppWindow app;
    auto *memo = app.Find<QPlainTextEdit>("Memo1");
    auto *background = app.Find<QLabel>("BackgroundImage");
    memo->setFocus();
    for (int i = 0; i < 12; ++i) {
      QTest::keyClicks(memo, QString("typed line %1 with some words").arg(i));
      QTest::keyClick(memo, Qt::Key_Return);
    }
    QTest::qWait(50);
    memo->verticalScrollBar()->setValue(0);
    QTest::qWait(50);
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
    QTest::qWait(50);
    // The memo's part left of the log button, which lies over it.
    const QRect part(0, 0, app.Find("ShowLogButton")->x() - memo->x(), memo->height());
    const QImage typed = OnScreen(app.Window(), memo).copy(part);
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    memo->clearFocus(); // no caret
    app.Find("ScanButton")->setFocus();
    QTest::qWait(50);
    const QImage empty = OnScreen(app.Window(), memo).copy(part);
    const QImage picture =
        background->pixmap().toImage().copy(part.translated(memo->pos())).convertToFormat(QImage::Format_RGB32);
    QVERIFY(typed != picture); // the text was on the screen
    QCOMPARE(empty, picture);
  }

  // The output folder field shows the background through it.
  void OutputFolderFieldIsTransparent() {
    AppWindow app;
    auto *edit = app.Find<QLineEdit>("Edit1");
    auto *background = app.Find<QLabel>("BackgroundImage");
    QTest::qWait(50);
    const QRect inside(edit->mapTo(&app.Window(), QPoint(3, 3)), edit->size() - QSize(6, 6));
    const QImage shown = app.Window().screen()->grabWindow(app.Window().winId()).toImage().copy(inside);
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
             background->pixmap().toImage().copy(inside).convertToFormat(QImage::Format_RGB32));
  }
};

SNIPWELL_APP_TEST(ConveniencesTest);

#include "ConveniencesTest.moc"
