// The background on the window: the choice made at the first show (and the version check only
// after it), the wizard button's three answers, "Disable Background" ending the program, the
// background wizard and the crop wizard.
#include "AppHarness.h"
#include "TestPictures.h"
#include "app/AppLook.h"
#include "app/BgWizard.h"
#include "app/CropWizard.h"
#include "support/LocalHttpServer.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace snipwell;
using namespace snipwell::test;
using app::TBgWizard;
using app::TCropWizard;

namespace {

const char *const WrongSize = "Picture must be 577 x 432. Use the stretch or cropping wizard";
// Kept as a std::string so it can index the store's key map directly, as in store.Keys[BgsKey].
const std::string BgsKey = BackgroundSettingsKey;

// The label's pixmap is converted to RGB32 so that comparing it with an expected QImage does not
// depend on the format the pixmap happened to be stored in.
QImage Shown(const QLabel *label) {
  return label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Decoded(const std::string &path) {
  return AsImage(DecodeJpeg(ReadAll(path)));
}

// Settings that turn the alternate backgrounds on, with the wizard's choice.
MemorySettingsStore Backgrounds(const WizardChoice &choice) {
  // Starts from OfflineSettings and turns the backgrounds on in the main section; the wizard's own
  // section is then filled by SaveWizardChoice from the given choice.
  MemorySettingsStore store = OfflineSettings();
  store.Keys[MainSettingsKey]["UseBackgrounds_Checked"] = "TRUE";
  SaveWizardChoice(store, choice);
  return store;
}

TBgWizard *OpenWizard(AppWindow &app) {
  // After the click, Open returns the wizard if one is showing; WizardButton expects nullptr when
  // the window refuses with a message instead.
  app.Click("BgChangeBut");
  return app.Open<TBgWizard>();
}

void Click(QWidget *parent, const char *name) {
  // QVERIFY2 returns from this helper on a missing button, so the click is never attempted on null
  // and the test is marked failed.
  auto *button = parent->findChild<QAbstractButton *>(name);
  QVERIFY2(button != nullptr, name);
  QTest::mouseClick(button, Qt::LeftButton);
}

QString LabelText(QWidget *parent, const char *name) {
  return parent->findChild<QLabel *>(name)->text();
}

// The wizard with a picture of width x height loaded through "Load Base Picture".
void Load(AppWindow &app, TBgWizard *wizard, const std::string &path) {
  // The harness's picture dialog answers with this path, so the click loads that file without a
  // real file dialog.
  app.Dialogs.PictureAnswer = path;
  Click(wizard, "LoadPic");
}

TCropWizard *OpenCrop(TBgWizard *wizard) {
  Click(wizard, "OpenCrop");
  // Only a visible crop wizard counts, so a closed one that is still a child of the background
  // wizard is skipped; CropAndAccept relies on this to see that a fresh crop wizard opened.
  for (TCropWizard *crop : wizard->findChildren<TCropWizard *>())
    if (crop->isVisible())
      return crop;
  return nullptr;
}

app::CropSurface *Surface(TCropWizard *crop) {
  return crop->findChild<app::CropSurface *>("Image1");
}

void PressOn(app::CropSurface *surface, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  // A single press and release at the given surface point; the crop wizard counts each such click
  // as one corner.
  QTest::mouseClick(surface, button, {}, at);
}

void MoveOn(app::CropSurface *surface, QPoint at) {
  // A plain move with no button held, sent straight to the surface, because the frame and its size
  // readout follow the pointer between the two corner clicks.
  QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &move);
}

} // namespace

class BackgroundWindowTest : public QObject {
  Q_OBJECT
private slots:
  // The start-up choice reaches the window's picture.
  void StartUpBackground_data() {
    QTest::addColumn<QString>("row");
    QTest::newRow("built-in") << "built-in";
    QTest::newRow("disabled") << "disabled";
    QTest::newRow("fixed picture") << "fixed";
    QTest::newRow("picked from the folder") << "random";
    QTest::newRow("fixed picture of a wrong size") << "wrong size";
  }

  // Each row writes its own settings before the window is created, so the first show already has
  // to honour them.
  void StartUpBackground() {
    QFETCH(QString, row);
    TempDir dir;
    // The good picture sits alone in the pictures subfolder, while the wrong-size one is written
    // beside it, so the random row can only pick the good one.
    const std::string good = WriteJpeg(dir, "pictures/good.jpg", 577, 432);
    // One pixel wider than the required 577 x 432, the smallest size that should still be refused.
    const std::string wide = WriteJpeg(dir, "wide.jpg", 578, 432);
    QVERIFY(ReadAll(good).size() >= 15000);
    MemorySettingsStore store = OfflineSettings();
    if (row == "disabled")
      store.Keys[MainSettingsKey]["DisableBackground_Checked"] = "TRUE";
    if (row == "fixed")
      store = Backgrounds({"", good, false, true});
    if (row == "wrong size")
      store = Backgrounds({"", wide, false, true});
    if (row == "random")
      store = Backgrounds({dir / "pictures", "", true, false});
    AppWindow app({}, true, &store);
    // With the background disabled no BackgroundImage label exists at all, so the row ends once
    // that absence is confirmed.
    if (row == "disabled") {
      QTRY_VERIFY(app.Find("BackgroundImage") == nullptr);
      return;
    }
    auto *background = app.Find<QLabel>("BackgroundImage");
    QVERIFY(background != nullptr);
    // Both the fixed and the random rows end with the good picture; the built-in and wrong-size
    // rows fall back to the bundled background.jpg.
    const QImage expected = row == "fixed" || row == "random"
                                ? Decoded(good)
                                : app::Picture("background.jpg").toImage().convertToFormat(QImage::Format_RGB32);
    QTRY_COMPARE(Shown(background), expected);
    // The refusal of the 578-pixel picture is only visible as a log line, since the window
    // silently shows the built-in picture instead.
    if (row == "wrong size")
      QTRY_VERIFY(app.LogLines().contains(QString::fromStdString(BackgroundRefusal)));
  }

  // The start-up version check runs once the background is on the window, and not at all when
  // the background is disabled.
  void VersionCheckAfterTheBackground() {
    // The 300 ms delay keeps the version request open long enough for the watch timer below to
    // sample the window while the check is still waiting.
    LocalHttpServer server([](const std::string &) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return LocalHttpServer::Response(200, "enabled\r\n218\r\n");
    });
    TempDir dir;
    const std::string good = WriteJpeg(dir, "good.jpg", 577, 432);
    // The same server serves both passes, so request counts are compared with the count taken just
    // before each window is made, not with zero.
    for (const bool disabled : {false, true}) {
      MemorySettingsStore store = Backgrounds({"", good, false, true});
      store.Keys[WebSettingsKey]["VersionDocument"] = server.Url("/apps/Snipwell/service.txt");
      store.Keys[MainSettingsKey]["CheckNewVer_Checked"] = "TRUE";
      store.Keys[MainSettingsKey]["DisableBackground_Checked"] = disabled ? "TRUE" : "FALSE";
      // Watches from the event loop, which the check's wait keeps running: once the check is
      // logged, is the picture already on the window?
      bool seenDuringCheck = false, pictureThen = false;
      QTimer watch;
      // A zero interval fires on every pass of the event loop, which keeps turning while the
      // version check waits for the slow server.
      watch.setInterval(0);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
          if (auto *window = qobject_cast<app::MainWindow *>(top))
            if (!seenDuringCheck && !window->State().Memo1.Lines.empty() &&
                window->State().Memo1.Lines.back() == "Checking for new version..") {
              seenDuringCheck = true;
              auto *background = window->findChild<QLabel *>("BackgroundImage");
              pictureThen = background != nullptr && Shown(background) == Decoded(good);
            }
      });
      watch.start();
      const size_t requestsBefore = server.Requests().size();
      AppWindow app({}, true, &store);
      if (disabled) {
        QTRY_VERIFY(app.Find("BackgroundImage") == nullptr);
        // A short wait gives a check that should not happen time to reach the server before the
        // request count is compared.
        QTest::qWait(100);
        QCOMPARE(server.Requests().size(), requestsBefore);
        QVERIFY(!app.LogLines().contains("Checking for new version.."));
        continue;
      }
      // The server's answer leads to this log line; it also marks the check as finished, so the
      // flags read below are final.
      QTRY_VERIFY(app.LogLines().contains("You have the latest version"));
      QVERIFY(seenDuringCheck);
      QVERIFY(pictureThen);
      // Exactly one request per shown window: the check ran once and only after the picture was
      // already shown.
      QCOMPARE(server.Requests().size(), requestsBefore + 1);
    }
  }

  // "Background Pictures Wizard": two refusals, or the wizard with the pictures folder preset.
  void WizardButton_data() {
    QTest::addColumn<bool>("disable");
    QTest::addColumn<bool>("use");
    // {dir} is replaced by the test's temporary folder, and {program} by the application's folder
    // with a trailing slash; fill below does both.
    QTest::addColumn<QString>("storedFolder"); // {dir}: an existing folder
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("folderShown"); // {program}: the program's own folder
    QTest::newRow("background disabled") << true << true << ""
                                         << "Background is disabled"
                                         << "";
    QTest::newRow("backgrounds off") << false << false << ""
                                     << "Backgrounds are disabled"
                                     << "";
    QTest::newRow("no folder yet") << false << true << ""
                                   << ""
                                   << "{program}";
    QTest::newRow("a stored folder") << false << true << "{dir}"
                                     << ""
                                     << "{dir}";
    // A subfolder of the temporary folder that is never created, so the stored path names
    // something that does not exist and the wizard falls back to the program's folder.
    QTest::newRow("a folder that is gone") << false << true << "{dir}gone/"
                                           << ""
                                           << "{program}";
  }

  void WizardButton() {
    QFETCH(bool, disable);
    QFETCH(bool, use);
    QFETCH(QString, storedFolder);
    QFETCH(QString, message);
    QFETCH(QString, folderShown);
    TempDir dir;
    // The text is taken by value so replace can change it in place and return the filled string;
    // "{dir}gone/" becomes the temporary folder followed by gone/.
    const auto fill = [&](QString text) {
      return text.replace("{dir}", QString::fromStdString(dir.Folder()))
          .replace("{program}", QCoreApplication::applicationDirPath() + "/");
    };
    MemorySettingsStore store = Backgrounds({fill(storedFolder).toStdString(), "", true, false});
    // These two overrides come after Backgrounds, which sets UseBackgrounds to TRUE, so each row
    // decides both flags for itself.
    store.Keys[MainSettingsKey]["UseBackgrounds_Checked"] = use ? "TRUE" : "FALSE";
    store.Keys[MainSettingsKey]["DisableBackground_Checked"] = disable ? "TRUE" : "FALSE";
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    // Refusing rows expect no wizard and exactly one message, the row's text, shown by the harness
    // dialogs.
    if (!message.isEmpty()) {
      QVERIFY(wizard == nullptr);
      QCOMPARE(app.Dialogs.Messages, std::vector<std::string>{message.toStdString()});
      return;
    }
    QVERIFY(wizard != nullptr);
    QVERIFY(wizard->isModal());
    QVERIFY(app.Dialogs.Messages.empty());
    QCOMPARE(wizard->findChild<QLineEdit *>("BgsPath")->text(), fill(folderShown));
  }

  // Opened and closed once: the wizard's section holds FormVersion and its four values, the
  // pictures folder preset to the program's own.
  void OpeningAndClosingTheWizardStoresItsChoice() {
    // No wizard section is saved beforehand, so every value checked afterwards is one the wizard
    // wrote on its first close.
    MemorySettingsStore store = OfflineSettings();
    store.Keys[MainSettingsKey]["UseBackgrounds_Checked"] = "TRUE";
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    QVERIFY(wizard != nullptr);
    QVERIFY(wizard->close());
    const std::map<std::string, std::string> expected = {
        {"FormVersion", "0"},
        {"BgsPath_Text", (QCoreApplication::applicationDirPath() + "/").toStdString()},
        {"FixedBgPath_Text", ""},
        {"RandomBgs_Checked", "TRUE"},
        {"FixedBg_Checked", "FALSE"}};
    // The whole section is compared, so any extra or missing key in the wizard's saved section
    // fails the test.
    QCOMPARE(store.Keys[BgsKey], expected);
    // Every way of closing keeps the current choice: here Escape, after choosing the fixed
    // picture.
    TempDir dir;
    const std::string good = WriteJpeg(dir, "good.jpg", 577, 432);
    wizard = OpenWizard(app);
    // The click lands inside the radio button's own rectangle so that it selects FixedBg.
    QTest::mouseClick(wizard->findChild<QRadioButton *>("FixedBg"), Qt::LeftButton, {}, QPoint(6, 7));
    app.Dialogs.PictureAnswer = good;
    Click(wizard, "FlatButton1");
    // The commit count is taken just before Escape, so the check below proves that closing with
    // Escape commits the store exactly once.
    const int commits = store.Commits;
    QTest::keyClick(wizard, Qt::Key_Escape);
    // QTRY waits until no background wizard is open any more, so the store is read only after the
    // close has finished.
    QTRY_VERIFY(app.Open<TBgWizard>() == nullptr);
    QCOMPARE(store.Commits, commits + 1);
    QCOMPARE(store.Keys[BgsKey]["FixedBgPath_Text"], good);
    QCOMPARE(store.Keys[BgsKey]["FixedBg_Checked"], std::string("TRUE"));
    QCOMPARE(store.Keys[BgsKey]["RandomBgs_Checked"], std::string("FALSE"));
  }

  // The wizard's controls where they belong, with their captions and states.
  void WizardInventory() {
    // An empty choice is enough here; the inventory checks the wizard's own defaults, among them
    // RandomBgs checked and FixedBg not.
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    QVERIFY(wizard != nullptr);
    QCOMPARE(wizard->windowTitle(), QString("Jpeg Picture Processing Wizard - Only JPG pictures allowed"));
    QCOMPARE(wizard->size(), QSize(577, 555));
    // Equal minimum and maximum sizes mean the wizard cannot be resized.
    QCOMPARE(wizard->minimumSize(), wizard->maximumSize());
    QCOMPARE(wizard->font().pixelSize(), 11);
    QCOMPARE(wizard->focusWidget(), wizard->findChild<QWidget *>("RandomBgs"));
    const struct {
      const char *name;
      QRect place;
      QString caption;
      bool enabled;
    } rows[] = {
        {"LoadPic", {0, 0, 97, 25}, "Load Base Picture", true},
        {"SavePic", {0, 26, 97, 25}, "Save Picture", false},
        {"OpenCrop", {0, 65, 97, 25}, "Crop Wizard", false},
        {"StretchPic", {0, 91, 97, 25}, "Stretch Picture", false},
        {"FlatGroupBox1", {101, 1, 250, 115}, "Picture Selection", true},
        {"RandomBgs", {5, 13, 240, 15}, "Randomly pick a background from this folder", true},
        {"BgsPath", {5, 30, 191, 21}, "", true},
        {"FlatButton4", {201, 30, 25, 21}, "", true},
        {"FixedBg", {5, 53, 240, 15}, "Select a default fixed background", true},
        {"FlatButton1", {5, 71, 112, 20}, "Set Default Picture", true},
        {"FixedBgPath", {5, 95, 240, 15}, "", true},
        {"Label2", {368, 8, 200, 14}, "The picture must be 577x432", true},
        {"Label3", {368, 24, 200, 14}, "Current Size:", true},
        {"Button1", {357, 91, 92, 25}, "Try Background", true},
    };
    for (const auto &row : rows) {
      QWidget *w = wizard->findChild<QWidget *>(row.name);
      QVERIFY2(w != nullptr, row.name);
      QCOMPARE(w->geometry(), row.place);
      QString caption;
      // The caption is read from whichever kind of widget it is; line edits fall through all three
      // casts and keep an empty caption, which is why their rows expect "".
      if (auto *b = qobject_cast<QAbstractButton *>(w))
        caption = b->text();
      else if (auto *l = qobject_cast<QLabel *>(w))
        caption = l->text();
      else if (auto *g = qobject_cast<QGroupBox *>(w))
        caption = g->title();
      QCOMPARE(caption, row.caption);
      QCOMPARE(w->isEnabled(), row.enabled);
    }
    QVERIFY(wizard->findChild<QRadioButton *>("RandomBgs")->isChecked());
    QVERIFY(!wizard->findChild<QRadioButton *>("FixedBg")->isChecked());
    // The window's colour, the labels' colours.
    const QImage look = wizard->grab().toImage();
    // The point 520, 70 lies to the right of Button1 and below the two labels, so it shows the
    // window's own background colour.
    QCOMPARE(look.pixelColor(520, 70), QColor(255, 221, 238));
    QCOMPARE(wizard->findChild<QLabel *>("Label2")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(wizard->findChild<QLabel *>("Label3")->palette().color(QPalette::WindowText), QColor(0, 128, 64));
  }

  // 800 x 600: shown with its size, refused by "Save Picture", stretched, then saved as a JPEG of
  // 577 x 432 that is the stretch of the picture; a name without ".jpg" writes nothing.
  void LoadStretchAndSave() {
    TempDir dir, out;
    // 800 x 600 is larger than 577 x 432 in both directions, so the picture must be stretched
    // before it may be saved.
    const std::string big = WriteJpeg(dir, "big.jpg", 800, 600);
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, big);
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 800x600"));
    // The picture label is placed below the button row at y 122 and takes the picture's full size,
    // even where that is larger than the 577-pixel-wide wizard.
    QCOMPARE(wizard->findChild<QLabel *>("Image1")->geometry(), QRect(0, 122, 800, 600));
    for (const char *name : {"SavePic", "OpenCrop", "StretchPic"})
      QVERIFY2(wizard->findChild<QWidget *>(name)->isEnabled(), name);
    app.Dialogs.PictureSaveAnswer = out / "saved.jpg";
    Click(wizard, "SavePic");
    QCOMPARE(app.Dialogs.Messages, std::vector<std::string>{WrongSize});
    // The refusal comes before any save dialog: the harness records no save request at all.
    QCOMPARE(app.Dialogs.PictureSaveRequests, 0);

    Click(wizard, "StretchPic");
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 577x432"));
    QCOMPARE(wizard->findChild<QLabel *>("Image1")->size(), QSize(577, 432));
    // The expected bytes come from stretching the decoded file to 577 x 432 and encoding at
    // quality 100, so the wizard has to produce exactly this encoding.
    const Bytes stretched = EncodeJpeg(Stretch(DecodeJpeg(ReadAll(big)), 577, 432), 100);
    QCOMPARE(wizard->WorkingJpeg(), stretched);

    app.Dialogs.PictureSaveAnswer = out / "typed-without-extension";
    Click(wizard, "SavePic");
    // The answer without an extension writes no file, so the output folder stays empty.
    QVERIFY(std::filesystem::is_empty(out.Folder()));
    // An upper-case .JPG extension is accepted for the save.
    app.Dialogs.PictureSaveAnswer = out / "saved.JPG";
    Click(wizard, "SavePic");
    QCOMPARE(ReadAll(out / "saved.JPG"), stretched);
    const snipwell::Picture saved = DecodeJpeg(ReadAll(out / "saved.JPG"));
    QCOMPARE(saved.Width, 577);
    QCOMPARE(saved.Height, 432);
    // Only the earlier wrong-size message was shown; neither of the later saves produced a
    // message.
    QCOMPARE(app.Dialogs.Messages.size(), size_t(1));
  }

  // A picture loaded and not changed is saved with its bytes as they were read.
  void UnchangedPictureSavedAsLoaded() {
    TempDir dir, out;
    const std::string good = WriteJpeg(dir, "good.jpg", 577, 432);
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, good);
    app.Dialogs.PictureSaveAnswer = out / "copy.jpg";
    Click(wizard, "SavePic");
    // A byte-for-byte match: the untouched picture is written out as it was read and not
    // re-encoded.
    QCOMPARE(ReadAll(out / "copy.jpg"), ReadAll(good));
  }

  // Files that are no picture to load: told (except a name that is not ".jpg"), and nothing
  // changes.
  void LoadRefusals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("told");
    const Bytes small = EncodeJpeg(Pattern(64, 48), 90);
    // A copy of the small picture whose frame header will claim an enormous size while its data
    // stays small.
    Bytes huge = small;
    // The frame header's height and width (after FF C0, its length and the precision).
    for (size_t i = 0; i + 8 < huge.size(); ++i)
      if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
        huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60; // 60000 x 60000
        break;
      }
    const QByteArray smallBytes(reinterpret_cast<const char *>(small.data()), small.size());
    // The only row with told false: a name without .jpg is ignored without any message.
    QTest::newRow("not .jpg") << "picture.png" << smallBytes << false;
    // Cutting the valid picture at half its length leaves a start that looks like a JPEG but has
    // no complete data.
    QTest::newRow("truncated") << "cut.jpg" << smallBytes.left(smallBytes.size() / 2) << true;
    QTest::newRow("text") << "text.jpg" << QByteArray("not a picture at all\n") << true;
    QTest::newRow("PNG named .jpg") << "png.jpg" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
    QTest::newRow("60000 x 60000 declared")
        << "huge.jpg" << QByteArray(reinterpret_cast<const char *>(huge.data()), huge.size()) << true;
    QTest::newRow("empty") << "empty.jpg" << QByteArray() << true;
  }

  void LoadRefusals() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, told);
    TempDir dir;
    // A valid 100 x 80 picture is loaded first, so each refusal can be seen to leave that picture
    // and its size label untouched.
    const std::string first = WriteJpeg(dir, "first.jpg", 100, 80);
    const std::string bad = dir.Write(name.toStdString(), Bytes(content.begin(), content.end()));
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, first);
    const Bytes before = wizard->WorkingJpeg();
    Load(app, wizard, bad);
    // Refused names that end in .jpg give exactly one message with some text, whatever its
    // wording; the .png name gives none.
    QCOMPARE(app.Dialogs.Messages.size(), size_t(told ? 1 : 0));
    if (told)
      QVERIFY(!app.Dialogs.Messages[0].empty());
    QCOMPARE(wizard->WorkingJpeg(), before);
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 100x80"));
  }

  // "Set Default Picture": a 577 x 432 picture becomes the fixed picture, the radio buttons stay
  // as they were; another size is refused and the path stays.
  void SetDefaultPicture() {
    TempDir dir;
    const std::string good = WriteJpeg(dir, "good.jpg", 577, 432);
    const std::string big = WriteJpeg(dir, "big.jpg", 800, 600);
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    app.Dialogs.PictureAnswer = good;
    // "Set Default Picture" answers through the same picture dialog as "Load Base Picture", so the
    // harness answer is set first.
    Click(wizard, "FlatButton1");
    QCOMPARE(wizard->findChild<QLineEdit *>("FixedBgPath")->text(), QString::fromStdString(good));
    QVERIFY(wizard->findChild<QRadioButton *>("RandomBgs")->isChecked());
    QVERIFY(!wizard->findChild<QRadioButton *>("FixedBg")->isChecked());
    // Setting the default picture does not make it the working picture: "Save Picture" stays off
    // even though the size label shows 577x432.
    QVERIFY(!wizard->findChild<QWidget *>("SavePic")->isEnabled());
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 577x432"));
    app.Dialogs.PictureAnswer = big;
    Click(wizard, "FlatButton1");
    QCOMPARE(app.Dialogs.Messages, std::vector<std::string>{WrongSize});
    QCOMPARE(wizard->findChild<QLineEdit *>("FixedBgPath")->text(), QString::fromStdString(good));
    // The size label still reports the refused picture's size, while the fixed path keeps the good
    // one.
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 800x600"));
  }

  // The pictures folder: an existing folder is taken with its separator, anything else not.
  void PicturesFolder() {
    TempDir dir;
    // Starting from the temporary folder lets the first request be checked for its starting folder
    // as well as its caption.
    MemorySettingsStore store = Backgrounds({dir.Folder(), "", true, false});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    auto *path = wizard->findChild<QLineEdit *>("BgsPath");
    std::filesystem::create_directories(dir / "more");
    app.Dialogs.FolderAnswer = dir / "more";
    Click(wizard, "FlatButton4");
    QCOMPARE(app.Dialogs.FolderRequests.back(), std::make_pair(std::string("Pick pictures folder"), dir.Folder()));
    // The picked folder is shown with a trailing separator added.
    QCOMPARE(path->text(), QString::fromStdString(dir / "more/"));
    app.Dialogs.FolderAnswer = dir / "missing";
    Click(wizard, "FlatButton4");
    // With the answer reset, the folder dialog is taken as cancelled; like the missing folder
    // before it, this leaves the path shown as it was.
    app.Dialogs.FolderAnswer.reset();
    Click(wizard, "FlatButton4");
    QCOMPARE(path->text(), QString::fromStdString(dir / "more/"));
  }

  // "Try Background": the working picture on the main window at once, at its own size from the
  // top-left corner; with no picture, an empty background.
  void TryBackground() {
    TempDir dir;
    const std::string big = WriteJpeg(dir, "big.jpg", 800, 600);
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    auto *background = app.Find<QLabel>("BackgroundImage");
    TBgWizard *wizard = OpenWizard(app);
    // Tried before any picture is loaded, so the main window's background is left with an empty
    // pixmap.
    Click(wizard, "Button1");
    QVERIFY(background->pixmap().isNull());
    Load(app, wizard, big);
    Click(wizard, "Button1");
    QCOMPARE(Shown(background), Decoded(big));
    QCOMPARE(background->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // A spot that no control covers shows the tried picture.
    QCOMPARE(app.Window().grab().toImage().pixelColor(250, 296), Decoded(big).pixelColor(250, 296));
  }

  // The crop wizard's outer size follows the picture within 430 x 200 .. 1000 x 740, with scroll
  // bars when the picture is larger; clicks in a scrolled picture are picture coordinates.
  void CropWindowSize_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<bool>("scrollBars");
    // 300 x 100 is below the minimum, so the outer size is held at 430 x 200.
    QTest::newRow("300 x 100") << QSize(300, 100) << QSize(430, 200) << false;
    // 500 x 300 fits within the limits, and the outer size is the picture plus 30 across and 70
    // down, giving 530 x 370.
    QTest::newRow("500 x 300") << QSize(500, 300) << QSize(530, 370) << false;
    // 2000 x 1500 passes both limits, so the outer size stops at 1000 x 740 and the scroll box
    // needs scroll bars.
    QTest::newRow("2000 x 1500") << QSize(2000, 1500) << QSize(1000, 740) << true;
  }

  void CropWindowSize() {
    QFETCH(QSize, picture);
    QFETCH(QSize, outer);
    QFETCH(bool, scrollBars);
    TempDir dir;
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, WriteJpeg(dir, "p.jpg", picture.width(), picture.height()));
    TCropWizard *crop = OpenCrop(wizard);
    QVERIFY(crop != nullptr);
    QVERIFY(crop->isModal());
    QCOMPARE(crop->windowTitle(), QString("Cropping Wizard"));
    QCOMPARE(crop->frameGeometry().size(), outer);
    // The static OuterSize must give the same answer as the window actually shown, so the size
    // rule lives in one place.
    QCOMPARE(TCropWizard::OuterSize(picture.width(), picture.height()), outer);
    auto *box = crop->findChild<QScrollArea *>("ScrollBox1");
    // Scroll bar visibility can change after layout, so QTRY keeps checking until it settles.
    QTRY_COMPARE(box->horizontalScrollBar()->isVisible(), scrollBars);
    QTRY_COMPARE(box->verticalScrollBar()->isVisible(), scrollBars);
    QCOMPARE(crop->findChild<QWidget *>("FlatPanel1")->height(), 65);
    QCOMPARE(LabelText(crop, "Label1"), QString("Left click on Top-Left corner to crop"));
    QCOMPARE(LabelText(crop, "Label2"), QString("0x0"));
    // The crop wizard's labels in the window's own colours, not in those of the wizard's labels
    // of the same names.
    for (const char *name : {"Label1", "Label2", "Label3"})
      QCOMPARE(crop->findChild<QLabel *>(name)->palette().color(QPalette::WindowText),
               crop->palette().color(QPalette::WindowText));
    QVERIFY(!crop->findChild<QWidget *>("FlatButton1")->isEnabled());
    if (scrollBars) {
      box->horizontalScrollBar()->setValue(500);
      box->verticalScrollBar()->setValue(400);
      QCOMPARE(box->horizontalScrollBar()->value(), 500);
      // The user clicks 10, 20 into the box's visible part.
      app::CropSurface *surface = Surface(crop);
      // The viewport point 10, 20 is mapped into the surface, so the click arrives at the picture
      // point it covers when scrolled.
      QTest::mouseClick(surface, Qt::LeftButton, {}, surface->mapFrom(box->viewport(), QPoint(10, 20)));
      // With the box scrolled to 500, 400, the click at 10, 20 of the visible part is the picture
      // point 510, 420.
      QCOMPARE(crop->CropRect.Left, 510);
      QCOMPARE(crop->CropRect.Top, 420);
      // After one corner the wizard is at stage 2, waiting for the bottom-right corner.
      QCOMPARE(crop->CropStage, 2);
    }
  }

  // (10, 20) then (587, 452): the frame follows the pointer with the size beside it, the
  // selection reads "Ready - 577x432", and "Accept" gives the background wizard exactly that
  // region of the picture, without a trace of the frame.
  void CropAndAccept() {
    TempDir dir;
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, WriteJpeg(dir, "p.jpg", 700, 500));
    const snipwell::Picture original = wizard->WorkingPicture();
    TCropWizard *crop = OpenCrop(wizard);
    app::CropSurface *surface = Surface(crop);
    // A grab of the surface before any click; it must equal the loaded picture exactly and serves
    // as the unmarked reference for the pixels checked below.
    const QImage clean = surface->grab(QRect(0, 0, 700, 500)).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(clean, AsImage(original));

    PressOn(surface, {10, 20});
    QCOMPARE(LabelText(crop, "Label1"), QString("Left Click on Bottom-Right corner to crop"));
    MoveOn(surface, {300, 200});
    // The live size is the pointer minus the first corner: 300 - 10 by 200 - 20, giving 290x180.
    QCOMPARE(LabelText(crop, "Label2"), QString("290x180"));
    const QImage mid = surface->grab(QRect(0, 0, 700, 500)).toImage().convertToFormat(QImage::Format_RGB32);
    // The frame's corners are drawn in purple from the first corner to one pixel short of the
    // pointer, so 299, 199 and not 300, 200.
    for (const QPoint corner : {QPoint(10, 20), QPoint(299, 20), QPoint(10, 199), QPoint(299, 199)})
      QCOMPARE(mid.pixelColor(corner), QColor(128, 0, 128));
    QVERIFY(mid.pixelColor(9, 19) == clean.pixelColor(9, 19)); // outside the frame
    // The live size is written beside the pointer, below the frame.
    QVERIFY(mid.copy(280, 205, 40, 14) != clean.copy(280, 205, 40, 14));

    PressOn(surface, {587, 452});
    // Stage 0 after the second corner marks a finished selection; 587 - 10 by 452 - 20 gives the
    // 577x432 shown below.
    QCOMPARE(crop->CropStage, 0);
    QCOMPARE(LabelText(crop, "Label1"), QString("Ready - 577x432"));
    QVERIFY(crop->findChild<QWidget *>("FlatButton1")->isEnabled());
    Click(crop, "FlatButton1");
    // OpenCrop clicks "Crop Wizard" again; getting a different wizard, or none, proves the
    // accepted one closed.
    QTRY_VERIFY(OpenCrop(wizard) != crop); // closed (a new one opens on the new picture)
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 577x432"));
    QCOMPARE(wizard->findChild<QLabel *>("Image1")->size(), QSize(577, 432));
    // The expected bytes crop the original picture, not the framed surface, so no frame pixel can
    // appear in the result.
    QCOMPARE(wizard->WorkingJpeg(), EncodeJpeg(Crop(original, {10, 20, 587, 452}), 100));
  }

  // "Reset" after a complete selection: "Accept" off, the design's instruction, the picture
  // without the frame.
  void CropReset() {
    TempDir dir;
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, WriteJpeg(dir, "p.jpg", 400, 300));
    TCropWizard *crop = OpenCrop(wizard);
    app::CropSurface *surface = Surface(crop);
    PressOn(surface, {10, 10});
    // The move makes the size label read 90x80 before the second click completes the selection.
    MoveOn(surface, {100, 90});
    PressOn(surface, {100, 90});
    QVERIFY(crop->findChild<QWidget *>("FlatButton1")->isEnabled());
    Click(crop, "FlatButton3");
    QVERIFY(!crop->findChild<QWidget *>("FlatButton1")->isEnabled());
    // Reset returns to stage 1 with "Accept" off, but the size label keeps the last value, 100 -
    // 10 by 90 - 10.
    QCOMPARE(crop->CropStage, 1);
    QCOMPARE(LabelText(crop, "Label1"), QString("Left Click on Top-Left corner to crop"));
    QCOMPARE(LabelText(crop, "Label2"), QString("90x80"));
    // After Reset the surface must again match the working picture exactly, so the frame drawn
    // earlier is gone.
    QCOMPARE(surface->grab(QRect(0, 0, 400, 300)).toImage().convertToFormat(QImage::Format_RGB32),
             AsImage(wizard->WorkingPicture()));
  }

  // Closing the crop wizard without "Accept" leaves the background wizard's picture as it was.
  void CropClosedWithoutAccept_data() {
    QTest::addColumn<bool>("cancelButton");
    QTest::newRow("Cancel") << true;
    QTest::newRow("title-bar close") << false;
  }

  void CropClosedWithoutAccept() {
    QFETCH(bool, cancelButton);
    TempDir dir;
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, WriteJpeg(dir, "p.jpg", 400, 300));
    const Bytes before = wizard->WorkingJpeg();
    TCropWizard *crop = OpenCrop(wizard);
    // A full two-click selection is made before closing, so a finished selection must also be
    // discarded.
    PressOn(Surface(crop), {10, 10});
    PressOn(Surface(crop), {200, 200});
    // The QPointer becomes null once the crop wizard is deleted, so QTRY waits for its actual
    // destruction and not only for it to be hidden.
    QPointer<TCropWizard> watched(crop);
    if (cancelButton)
      Click(crop, "FlatButton2");
    else
      QVERIFY(crop->close());
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(wizard->WorkingJpeg(), before);
    QCOMPARE(LabelText(wizard, "Label3"), QString("Current Size: 400x300"));
  }

  // Selections the two-click rule leaves open: any button counts, corners in either order
  // make the same rectangle, no width or no height keeps "Accept" off and says so, and clicks
  // beside the picture reach its edge.
  void CropOddSelections_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QList<QPoint>>("clicks");
    QTest::addColumn<bool>("rightButton");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<bool>("accept");
    const QSize picture(700, 500);
    // The right button selects corners just as the left does: 110 - 10 by 70 - 20 gives 100x50.
    QTest::newRow("right button") << picture << QList<QPoint>{{10, 20}, {110, 70}} << true << "Ready - 100x50" << true;
    // The bottom-right corner clicked first still gives the same 577x432 rectangle as in
    // CropAndAccept.
    QTest::newRow("corners swapped") << picture << QList<QPoint>{{587, 452}, {10, 20}} << false << "Ready - 577x432"
                                     << true;
    // Both clicks share x 50, so the width is 0 and the height 200 - 50 = 150; the wizard stays
    // waiting for the second corner.
    QTest::newRow("no width") << picture << QList<QPoint>{{50, 50}, {50, 200}} << false
                              << "Empty region (0x150) - Left Click on Bottom-Right corner to crop" << false;
    QTest::newRow("no height, then a corner")
        << picture << QList<QPoint>{{50, 50}, {90, 50}, {150, 200}} << false << "Ready - 100x150" << true;
    // The surface is larger than the 300 x 100 picture, so 420, 130 lies beside it and is held to
    // the edge: 300 - 10 by 100 - 10 gives 290x90.
    QTest::newRow("beside the picture") << QSize(300, 100) << QList<QPoint>{{10, 10}, {420, 130}} << false
                                        << "Ready - 290x90" << true;
  }

  void CropOddSelections() {
    QFETCH(QSize, picture);
    QFETCH(QList<QPoint>, clicks);
    QFETCH(bool, rightButton);
    QFETCH(QString, label1);
    QFETCH(bool, accept);
    TempDir dir;
    MemorySettingsStore store = Backgrounds({});
    AppWindow app({}, true, &store);
    TBgWizard *wizard = OpenWizard(app);
    Load(app, wizard, WriteJpeg(dir, "p.jpg", picture.width(), picture.height()));
    const snipwell::Picture original = wizard->WorkingPicture();
    TCropWizard *crop = OpenCrop(wizard);
    for (const QPoint &at : clicks) {
      // Guards the beside-the-picture row: the click must reach the surface itself, not fall
      // outside it.
      QVERIFY2(Surface(crop)->rect().contains(at), "the click lies on the surface");
      PressOn(Surface(crop), at, rightButton ? Qt::RightButton : Qt::LeftButton);
    }
    QCOMPARE(LabelText(crop, "Label1"), label1);
    QCOMPARE(crop->findChild<QWidget *>("FlatButton1")->isEnabled(), accept);
    // A refused selection leaves the wizard at stage 2, still waiting for a second corner; an
    // accepted one is at stage 0.
    QCOMPARE(crop->CropStage, accept ? 0 : 2);
    if (!accept)
      return;
    // The expected region is the wizard's own rectangle passed through NormalizeCrop with the
    // picture's size, so swapped or clamped corners are compared in the same form.
    const snipwell::CropRect region = NormalizeCrop(crop->CropRect, picture.width(), picture.height());
    Click(crop, "FlatButton1");
    QCOMPARE(wizard->WorkingJpeg(), EncodeJpeg(Crop(original, region), 100));
  }

  // "Disable Background" clicked while the window is shown: "Restart required", the options
  // saved with the new state, the program ended with 0. Restoring it at creation does nothing.
  void DisableBackgroundEndsTheProgram_data() {
    QTest::addColumn<bool>("storedDisabled");
    QTest::newRow("checking it") << false;
    QTest::newRow("unchecking it") << true;
  }

  void DisableBackgroundEndsTheProgram() {
    QFETCH(bool, storedDisabled);
    MemorySettingsStore store = OfflineSettings();
    // Each row stores the opposite state to the one the click will produce, so the final check can
    // see the saved value flip.
    store.Keys[MainSettingsKey]["DisableBackground_Checked"] = storedDisabled ? "TRUE" : "FALSE";
    AppWindow app({}, true, &store);
    // The wait lets start-up finish; applying the stored state while the window is created must
    // not end the program.
    QTest::qWait(250);
    QVERIFY(app.ExitCodes.empty());
    const int commits = store.Commits;
    auto *timer = app.Find<QTimer>("BgTimer");
    // The click does not end the program at once; it starts this 100 ms timer, and the exit
    // follows when the timer fires.
    QCOMPARE(timer->interval(), 100);
    QTest::mouseClick(app.Find("DisableBackground"), Qt::LeftButton, {}, QPoint(6, 7));
    QVERIFY(timer->isActive());
    QVERIFY(app.ExitCodes.empty());
    // QTRY waits for the timer to fire; exactly one exit code, 0, is recorded, and the timer is
    // stopped by then.
    QTRY_COMPARE(app.ExitCodes, std::vector<int>{0});
    QVERIFY(!timer->isActive());
    QCOMPARE(app.Dialogs.Messages, std::vector<std::string>{"Restart required"});
    // The settings are committed exactly once, with the new disabled state, before the program
    // ends.
    QCOMPARE(store.Commits, commits + 1);
    QCOMPARE(store.Keys[MainSettingsKey]["DisableBackground_Checked"], std::string(storedDisabled ? "FALSE" : "TRUE"));
  }
};

SNIPWELL_APP_TEST(BackgroundWindowTest);

#include "BackgroundWindowTest.moc"
