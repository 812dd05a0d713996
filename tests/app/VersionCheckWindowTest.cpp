// The version check from the window: the box acts on a left-button release once it has
// toggled, the label toggles it, the start-up check, the answers in the log and in message
// boxes, and the window staying live while the server takes its time. Every server here is a
// local one on 127.0.0.1.
#include "AppHarness.h"
#include "support/LocalHttpServer.h"

#include <QCheckBox>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace snipwell;
using namespace snipwell::test;

namespace {

const QString Checking = "Checking for new version..";

MemorySettingsStore Pointing(const LocalHttpServer &server, bool checkAtStart = false) {
  MemorySettingsStore store = OfflineSettings();
  store.Keys[WebSettingsKey]["VersionDocument"] = server.Url("/apps/Snipwell/service.txt");
  store.Keys[MainSettingsKey]["CheckNewVer_Checked"] = checkAtStart ? "TRUE" : "FALSE";
  return store;
}

void ClickBox(AppWindow &app, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(app.Find("CheckNewVer"), button, {}, QPoint(6, 8));
}

} // namespace

class VersionCheckWindowTest : public QObject {
  Q_OBJECT
private slots:
  // Switching the box on checks at once; what the document says goes to the log or a message
  // box.
  void Answers_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("logAfterChecking");
    QTest::addColumn<QStringList>("events"); // {site}: the maker's address
    QTest::newRow("latest") << QByteArray("enabled\r\n218\r\n") << QStringList{"You have the latest version"}
                            << QStringList{};
    QTest::newRow("latest, no final line break")
        << QByteArray("enabled\r\n218") << QStringList{"You have the latest version"} << QStringList{};
    QTest::newRow("219") << QByteArray("enabled\n219\n") << QStringList{}
                         << QStringList{"message: New version found! Build 219 is available", "open: {site}"};
    QTest::newRow("disabled with a notice") << QByteArray("disabled,The service rests today\r\n218\r\n")
                                            << QStringList{} << QStringList{"message: The service rests today"};
    QTest::newRow("one line") << QByteArray("enabled\r\n") << QStringList{"Couldn't check for new version"}
                              << QStringList{};
  }

  void Answers() {
    QFETCH(QByteArray, document);
    QFETCH(QStringList, logAfterChecking);
    QFETCH(QStringList, events);
    LocalHttpServer server(
        [document](const std::string &) { return LocalHttpServer::Response(200, document.toStdString()); });
    MemorySettingsStore store = Pointing(server);
    AppWindow app({}, true, &store);
    ClickBox(app);
    QVERIFY(app.Find<QCheckBox>("CheckNewVer")->isChecked());
    QCOMPARE(app.LogLines().mid(3), QStringList{Checking} + logAfterChecking);
    QCOMPARE(app.MemoLines(), app.LogLines());
    QStringList shown;
    for (const std::string &event : app.Dialogs.Events)
      shown << QString::fromStdString(event);
    QCOMPARE(shown, events.replaceInStrings("{site}", QString::fromStdString(app.Window().Core().Web.MakersSite)));
    const auto requests = server.Requests();
    QCOMPARE(requests.size(), size_t(1));
    QVERIFY(QString::fromStdString(requests[0]).startsWith("GET /apps/Snipwell/service.txt HTTP/1.0\r\n"));
  }

  // Only a left-button release over the box checks, and only when the box is then checked; the
  // keyboard and the right button never do.
  void WhenTheBoxChecks() {
    LocalHttpServer server([](const std::string &) { return LocalHttpServer::Response(200, "enabled\r\n218\r\n"); });
    MemorySettingsStore store = Pointing(server);
    AppWindow app({}, true, &store);
    auto *box = app.Find<QCheckBox>("CheckNewVer");
    ClickBox(app, Qt::RightButton);
    QVERIFY(!box->isChecked());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QVERIFY(app.State().Options.CheckNewVer);
    QVERIFY(server.Requests().empty());
    ClickBox(app); // off: no check
    QVERIFY(!box->isChecked());
    QVERIFY(server.Requests().empty());
    ClickBox(app); // on: a check
    QCOMPARE(server.Requests().size(), size_t(1));
    QVERIFY(!app.LogLines().mid(3).contains("Couldn't check for new version"));
    QCOMPARE(app.LogLines().mid(3), (QStringList{Checking, "You have the latest version"}));
  }

  // The label toggles the box: on, a check; off, none.
  void LabelTogglesTheBox() {
    LocalHttpServer server([](const std::string &) { return LocalHttpServer::Response(200, "enabled\r\n218\r\n"); });
    MemorySettingsStore store = Pointing(server);
    AppWindow app({}, true, &store);
    auto *box = app.Find<QCheckBox>("CheckNewVer");
    QTest::mouseClick(app.Find("Label2"), Qt::LeftButton, {}, QPoint(10, 5));
    QVERIFY(box->isChecked());
    QCOMPARE(server.Requests().size(), size_t(1));
    QTest::mouseClick(app.Find("Label2"), Qt::LeftButton, {}, QPoint(10, 5));
    QVERIFY(!box->isChecked());
    QVERIFY(!app.State().Options.CheckNewVer);
    QCOMPARE(server.Requests().size(), size_t(1));
  }

  // Stored as checked: the check runs when the window is first shown, and once only.
  void AtStartUp() {
    LocalHttpServer server([](const std::string &) { return LocalHttpServer::Response(200, "enabled\r\n218\r\n"); });
    MemorySettingsStore store = Pointing(server, true);
    AppWindow app({}, true, &store);
    QTRY_COMPARE(app.LogLines().mid(3), (QStringList{Checking, "You have the latest version"}));
    app.Window().hide();
    app.Window().show();
    QTest::qWait(100);
    QCOMPARE(server.Requests().size(), size_t(1));
  }

  // While the server takes its time the window repaints and takes clicks, which reach the core.
  void TheWindowStaysLive() {
    LocalHttpServer server([](const std::string &) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return LocalHttpServer::Response(200, "enabled\r\n218\r\n");
    });
    MemorySettingsStore store = Pointing(server);
    AppWindow app({}, true, &store);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool checkingWhenClicked = false;
    app.AtPump([&] { return app.LogLines().contains(Checking); },
               [&] {
                 checkingWhenClicked = !app.LogLines().contains("You have the latest version");
                 QTest::mouseClick(app.Find("SramP"), Qt::LeftButton, {}, QPoint(6, 7));
               });
    ClickBox(app);
    QVERIFY(checkingWhenClicked);
    QVERIFY(app.State().Options.SramP);
    QVERIFY2(ticks >= 10, qPrintable(QString("%1 ticks in half a second").arg(ticks)));
    QCOMPARE(app.LogLines().last(), QString("You have the latest version"));
  }

  // A server that never answers, and one that answers 404: the client's reason in a message
  // box, no further line in the log.
  void Failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer") << "/silent"
                               << "timed out";
    QTest::newRow("404") << "/missing"
                         << "404";
  }

  void Failures() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    LocalHttpServer server([](const std::string &head) {
      if (head.find("/silent") != std::string::npos)
        return std::string(); // holds the connection without a word
      return LocalHttpServer::Response(404, "not here");
    });
    MemorySettingsStore store = OfflineSettings();
    store.Keys[WebSettingsKey]["VersionDocument"] = server.Url(path.toStdString());
    AppWindow app({}, true, &store);
    app.Window().HttpClient().TotalTimeout = std::chrono::milliseconds(600);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    ClickBox(app);
    QCOMPARE(app.Dialogs.Messages.size(), size_t(1));
    QVERIFY2(QString::fromStdString(app.Dialogs.Messages[0]).contains(reason, Qt::CaseInsensitive),
             app.Dialogs.Messages[0].c_str());
    QCOMPARE(app.LogLines().last(), Checking);
    if (path == "/silent")
      QVERIFY(ticks >= 10);
  }
};

SNIPWELL_APP_TEST(VersionCheckWindowTest);

#include "VersionCheckWindowTest.moc"
