// The settings file: where it lives, what a close writes into it, every option back after a
// restart, values written by hand, broken files, a folder that cannot be written, a save that
// fails half-way, and two windows saving in turn.
#include "app/IniSettings.h"
#include "AppHarness.h"
#include "TestPictures.h"
#include "app/TopMostWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <csignal>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace snipwell;
using namespace snipwell::test;

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// The file as sections of name=value lines, read plainly (not through QSettings).
Ini ReadIni(const std::string &path) {
  Ini ini;
  std::string section, line;
  std::istringstream text(ReadText(path));
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']')
      section = line.substr(1, line.size() - 2);
    else if (const auto eq = line.find('='); eq != std::string::npos)
      ini[section][line.substr(0, eq)] = line.substr(eq + 1);
  }
  return ini;
}

// A configuration folder of the test's own, named by XDG_CONFIG_HOME while it lives.
class ConfigHome {
public:
  ConfigHome() : old_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir.Folder()));
  }
  ~ConfigHome() { qputenv("XDG_CONFIG_HOME", old_); }
  std::string Ini() const { return Dir / "snipwell/snipwell.ini"; }
  void Write(const std::string &text) const { Dir.Write("snipwell/snipwell.ini", Bytes(text.begin(), text.end())); }

  TempDir Dir;

private:
  QByteArray old_;
};

// The version check and the maker's link of these tests point at a closed local port.
const std::string WebSection = "[Web]\nVersionDocument=http://127.0.0.1:9/apps/Snipwell/service.txt\n"
                               "MakersSite=http://127.0.0.1:9/maker/\n";

void ClickOption(AppWindow &app, const char *name) {
  auto *box = app.Find<QAbstractButton>(name);
  const bool picture = qobject_cast<QToolButton *>(box) != nullptr;
  QTest::mouseClick(box, Qt::LeftButton, {}, picture ? box->rect().center() : QPoint(6, box->height() / 2));
}

bool Checked(AppWindow &app, const char *name) {
  return app.Find<QAbstractButton>(name)->isChecked();
}

std::map<std::string, std::string> DefaultValues() {
  return {{"FormVersion", "0"},
          {"Edit1_Text", ""},
          {"ModeOverwrite_Checked", "TRUE"},
          {"ModeBackup_Checked", "FALSE"},
          {"ModeFolder_Checked", "FALSE"},
          {"RecurseScan_Checked", "FALSE"},
          {"ZipSupport_Checked", "FALSE"},
          {"ProcessSelect_Checked", "FALSE"},
          {"inputfold_Caption", DefaultInputFolder()},
          {"TopWind_Down", "FALSE"},
          {"TopMostWindow1_AlwaysOnTop", "FALSE"},
          {"UseBackgrounds_Checked", "FALSE"},
          {"CheckNewVer_Checked", "FALSE"},
          {"RemoveNames_Checked", "FALSE"},
          {"DisableBackground_Checked", "FALSE"},
          {"BlendTrackBar_Position", "255"},
          {"SramP_Checked", "FALSE"},
          {"OnlyPatch_Checked", "FALSE"},
          {"notoverwrite_Checked", "FALSE"},
          {"VerifyFiller_Checked", "TRUE"}};
}

} // namespace

class IniSettingsTest : public QObject {
  Q_OBJECT
private slots:
  // First start: the design defaults, nothing written while the window runs; the close writes
  // FormVersion, the 18 options and the filler check into the file's [Snipwell] section.
  void FirstStartWritesEveryValueAtClose() {
    ConfigHome home;
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    QCOMPARE(store.Path(), QString::fromStdString(home.Ini()));
    AppWindow app({}, true, &store);
    QVERIFY(Checked(app, "ModeOverwrite"));
    QCOMPARE(app.Find<QSlider>("BlendTrackBar")->value(), 255);
    QVERIFY(!Exists(home.Ini()));
    QVERIFY(app.Window().close());
    const Ini ini = ReadIni(home.Ini());
    QCOMPARE(ini.at("Snipwell"), DefaultValues());
    QCOMPARE(ini.size(), size_t(1));
    QVERIFY(app.Dialogs.Messages.empty());
  }

  // Every stored option changed by clicks, the window closed and opened again on the same
  // file: all are back (the dry run is not), and the file reads as the table of values.
  void EveryOptionComesBackAfterARestart() {
    ConfigHome home;
    home.Write(WebSection);
    TempDir out, roms;
    roms.Write("a.nds", Bytes(0x200, 0));
    const std::string outFolder = out.Folder().substr(0, out.Folder().size() - 1);
    {
      app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
      AppWindow app({}, true, &store);
      for (const char *name : {"ZipSupport", "ProcessSelect", "RecurseScan", "SramP", "OnlyPatch", "RemoveNames",
                               "notoverwrite", "VerifyFiller", "DryRun", "UseBackgrounds", "CheckNewVer", "TopWind"})
        ClickOption(app, name);
      app.Dialogs.FolderAnswer = outFolder;
      ClickOption(app, "ModeFolder");
      app.Dialogs.FolderAnswer = roms.Folder();
      app.Click("ScanButton");
      app.Find<QSlider>("BlendTrackBar")->setValue(180);
      // The version check went to the address of the file's [Web] section (a closed port).
      QCOMPARE(app.LogLines().count("Checking for new version.."), 1);
      QCOMPARE(app.Find<QLabel>("Label6")->text(), QString("127.0.0.1:9/maker"));
      QVERIFY(app.Window().close());
    }
    const Ini ini = ReadIni(home.Ini());
    std::map<std::string, std::string> expected = DefaultValues();
    for (const char *name :
         {"ZipSupport_Checked", "ProcessSelect_Checked", "RecurseScan_Checked", "SramP_Checked", "OnlyPatch_Checked",
          "RemoveNames_Checked", "notoverwrite_Checked", "UseBackgrounds_Checked", "CheckNewVer_Checked",
          "TopWind_Down", "TopMostWindow1_AlwaysOnTop", "ModeFolder_Checked"})
      expected[name] = "TRUE";
    expected["ModeOverwrite_Checked"] = "FALSE";
    expected["VerifyFiller_Checked"] = "FALSE";
    expected["Edit1_Text"] = out.Folder();
    expected["inputfold_Caption"] = roms.Folder();
    expected["BlendTrackBar_Position"] = "180";
    QCOMPARE(ini.at("Snipwell"), expected);
    QCOMPARE(ini.at("Web").at("MakersSite"), std::string("http://127.0.0.1:9/maker/")); // kept by the save

    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    AppWindow app({}, true, &store);
    for (const char *name : {"ZipSupport", "ProcessSelect", "RecurseScan", "SramP", "OnlyPatch", "RemoveNames",
                             "notoverwrite", "UseBackgrounds", "CheckNewVer", "TopWind", "ModeFolder"})
      QVERIFY2(Checked(app, name), name);
    for (const char *name : {"VerifyFiller", "DryRun", "ModeOverwrite"})
      QVERIFY2(!Checked(app, name), name);
    QCOMPARE(app.Find<QLineEdit>("Edit1")->text(), QString::fromStdString(out.Folder()));
    QCOMPARE(app.State().inputfold, roms.Folder());
    QCOMPARE(app.Find<QSlider>("BlendTrackBar")->value(), 180);
    QCOMPARE(app.Window().windowOpacity(), 180 / 255.0);
    QVERIFY(app.Window().TopMostWindow().AlwaysOnTop());
    QVERIFY(app.Window().windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    QVERIFY(app.Dialogs.FolderRequests.empty());
  }

  // Values as people write them by hand.
  void HandWrittenValues_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("expected"); // check boxes: 0 / 1; the slider: its position
    QTest::newRow("yes") << "RecurseScan_Checked=yes"
                         << "RecurseScan" << 1;
    QTest::newRow("Y") << "RecurseScan_Checked=Y"
                       << "RecurseScan" << 1;
    QTest::newRow("1") << "RecurseScan_Checked=1"
                       << "RecurseScan" << 1;
    QTest::newRow("true") << "RecurseScan_Checked=true"
                          << "RecurseScan" << 1;
    QTest::newRow("no") << "VerifyFiller_Checked=no"
                        << "VerifyFiller" << 0;
    QTest::newRow("0") << "VerifyFiller_Checked=0"
                       << "VerifyFiller" << 0;
    QTest::newRow("unreadable keeps the default") << "VerifyFiller_Checked=perhaps"
                                                  << "VerifyFiller" << 1;
    QTest::newRow("position 50") << "BlendTrackBar_Position=50"
                                 << "BlendTrackBar" << 100;
    QTest::newRow("position 300") << "BlendTrackBar_Position=300"
                                  << "BlendTrackBar" << 255;
    QTest::newRow("position 120") << "BlendTrackBar_Position=120"
                                  << "BlendTrackBar" << 120;
    QTest::newRow("position not a number") << "BlendTrackBar_Position=dim"
                                           << "BlendTrackBar" << 255;
  }

  void HandWrittenValues() {
    QFETCH(QString, line);
    QFETCH(QString, control);
    QFETCH(int, expected);
    ConfigHome home;
    home.Write(WebSection + "[Snipwell]\n" + line.toStdString() + "\n");
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    AppWindow app({}, true, &store);
    if (auto *slider = app.Find<QSlider>(qPrintable(control))) {
      QCOMPARE(slider->value(), expected);
      QCOMPARE(app.State().Options.BlendTrackBar, expected);
      QCOMPARE(app.Window().windowOpacity(), expected / 255.0);
    } else {
      QCOMPARE(Checked(app, qPrintable(control)), expected == 1);
    }
  }

  // "Use a different output folder" as stored: its folder must exist; without one the picker
  // opens while the window is created, before it is shown.
  void OutputFolder_data() {
    QTest::addColumn<QString>("folder"); // {out}: an existing folder, {gone}: a missing one
    QTest::addColumn<QString>("pickerAnswer");
    QTest::addColumn<bool>("pickerOpens");
    QTest::addColumn<bool>("folderMode");
    QTest::addColumn<QString>("edit1");
    QTest::newRow("existing folder") << "{out}"
                                     << "" << false << true << "{out}";
    QTest::newRow("missing folder") << "{gone}"
                                    << "" << false << false << "";
    QTest::newRow("no folder, one picked") << ""
                                           << "{out}" << true << true << "{out}";
    QTest::newRow("no folder, picker cancelled") << ""
                                                 << "" << true << false << "";
  }

  void OutputFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, pickerAnswer);
    QFETCH(bool, pickerOpens);
    QFETCH(bool, folderMode);
    QFETCH(QString, edit1);
    ConfigHome home;
    TempDir out;
    const auto fill = [&](QString text) {
      return text.replace("{out}", QString::fromStdString(out.Folder()))
          .replace("{gone}", QString::fromStdString(out / "gone/"))
          .toStdString();
    };
    home.Write(WebSection + "[Snipwell]\nModeFolder_Checked=TRUE\nEdit1_Text=" + fill(folder) + "\n");
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    // The picker's answer has to be there before the window is created: a window of our own.
    TestDialogs dialogs;
    if (!pickerAnswer.isEmpty())
      dialogs.FolderAnswer = fill(pickerAnswer);
    app::MainWindow window(dialogs, {}, &store);
    QCOMPARE(dialogs.FolderRequests.size(), size_t(pickerOpens ? 1 : 0));
    if (pickerOpens)
      QCOMPARE(dialogs.FolderRequestsWhileShown, std::vector<bool>{false});
    QCOMPARE(window.State().Options.ModeFolder(), folderMode);
    QCOMPARE(window.findChild<QAbstractButton *>("ModeFolder")->isChecked(), folderMode);
    QCOMPARE(window.findChild<QAbstractButton *>("ModeOverwrite")->isChecked(), !folderMode);
    QCOMPARE(window.findChild<QLineEdit *>("Edit1")->text(), QString::fromStdString(fill(edit1)));
  }

  // Files that are not what they should be: what can be read is read, the rest keeps its
  // default, nothing crashes, and the next close leaves a file that reads back.
  void BadFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("removeNames"); // -1: not asserted
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
      garbage.append(static_cast<char>((i * 7919 + 13) % 256));
    const Bytes jpeg = EncodeJpeg(Pattern(40, 30));
    QTest::newRow("binary garbage") << garbage << 0;
    QTest::newRow("a JPEG picture") << QByteArray(reinterpret_cast<const char *>(jpeg.data()), jpeg.size()) << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("plain prose") << QByteArray("Dear user,\nthese are not settings.\n") << 0;
    QTest::newRow("unterminated section") << QByteArray("[Snipwell\nRemoveNames_Checked=TRUE\n") << -1;
    QTest::newRow("wrong types") << QByteArray("[Snipwell]\nRemoveNames_Checked=TRUE\nBlendTrackBar_Position=abc\n"
                                               "ZipSupport_Checked=maybe\nEdit1_Text=a,b\n"
                                               "RecurseScan_Checked=@Rect(1 2 3 4)\n"
                                               "SramP_Checked=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x9QString\\0\\xff)\n"
                                               "ModeBackup_Checked=\nOnlyPatch_Checked=@ByteArray(\\xff\\xfe)\n")
                                 << 1;
    QTest::newRow("a very long line") << (QByteArray("[Snipwell]\nRemoveNames_Checked=TRUE\ninputfold_Caption=") +
                                          QByteArray(1 << 20, 'x') + "\n")
                                      << 1;
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe[\0S\0n\0i\0p\0w\0e\0l\0l\0]\0\n\0", 24) << 0;
  }

  void BadFiles() {
    QFETCH(QByteArray, content);
    QFETCH(int, removeNames);
    ConfigHome home;
    home.Dir.Write("snipwell/snipwell.ini", Bytes(content.begin(), content.end()));
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    bool removeNamesRead = false;
    {
      AppWindow app({}, true, &store);
      removeNamesRead = Checked(app, "RemoveNames");
      if (removeNames >= 0)
        QCOMPARE(removeNamesRead, removeNames == 1);
      // What could not be read has its default.
      for (const char *name : {"ZipSupport", "RecurseScan", "SramP", "OnlyPatch", "ModeBackup"})
        QVERIFY2(!Checked(app, name), name);
      QCOMPARE(app.Find<QSlider>("BlendTrackBar")->value(), 255);
      QCOMPARE(app.Find<QLineEdit>("Edit1")->text(), QString());
      ClickOption(app, "SramP");
      QVERIFY(app.Window().close());
      QVERIFY(app.Dialogs.Messages.empty());
    }
    const auto values = ReadIni(home.Ini()).at("Snipwell");
    QCOMPARE(values.at("SramP_Checked"), std::string("TRUE"));
    QCOMPARE(values.at("RemoveNames_Checked"), std::string(removeNamesRead ? "TRUE" : "FALSE"));
    QCOMPARE(values.at("BlendTrackBar_Position"), std::string("255"));
    AppWindow again({}, true, &store);
    QVERIFY(Checked(again, "SramP"));
    QCOMPARE(Checked(again, "RemoveNames"), removeNamesRead);
  }

  // The configuration folder cannot be made (a file has its name): the close tells why and the
  // window closes all the same.
  void UnwritableFolder() {
    ConfigHome home;
    home.Dir.Write("snipwell", Bytes{'x'});
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    AppWindow app({}, true, &store);
    QVERIFY(app.Window().close());
    QVERIFY(!app.Window().isVisible());
    QCOMPARE(app.Dialogs.Messages.size(), size_t(1));
    const QString message = QString::fromStdString(app.Dialogs.Messages[0]);
    QVERIFY2(message.startsWith("Unable to save the settings to " + QString::fromStdString(home.Ini()) + ": "),
             qPrintable(message));
    QCOMPARE(ReadText(home.Dir / "snipwell"), std::string("x"));
  }

  // A save is a new file renamed over the old one: another inode, no file left beside it; and a
  // save that cannot be completed (here: a file-size limit hit while writing) leaves the old
  // file as it was.
  void SavesReplaceTheFileInOneStep() {
    ConfigHome home;
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    {
      AppWindow app({}, true, &store);
      QVERIFY(app.Window().close());
    }
    struct stat before {};
    QCOMPARE(::stat(home.Ini().c_str(), &before), 0);
    const std::string old = ReadText(home.Ini());
    {
      AppWindow app({}, true, &store);
      ClickOption(app, "SramP");
      QVERIFY(app.Window().close());
    }
    struct stat after {};
    QCOMPARE(::stat(home.Ini().c_str(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(home.Dir / "snipwell"))
      names.push_back(entry.path().filename().string());
    QCOMPARE(names, std::vector<std::string>{"snipwell.ini"});
    const std::string saved = ReadText(home.Ini());
    QVERIFY(saved != old);

    AppWindow app({}, true, &store);
    ClickOption(app, "ZipSupport");
    rlimit limit{}, small{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    small = limit;
    small.rlim_cur = 100;
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool closed = app.Window().close();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldSignal);
    QVERIFY(closed);
    QCOMPARE(app.Dialogs.Messages.size(), size_t(1));
    QVERIFY(app.Dialogs.Messages[0].rfind("Unable to save the settings to ", 0) == 0);
    QCOMPARE(ReadText(home.Ini()), saved);
  }

  // Two windows on one file: each save writes every value, so the last close wins whole.
  void TwoWindowsLastCloseWins() {
    ConfigHome home;
    app::IniSettingsStore storeA(app::IniSettingsStore::DefaultPath()), storeB(app::IniSettingsStore::DefaultPath());
    AppWindow a({}, true, &storeA);
    AppWindow b({}, true, &storeB);
    ClickOption(a, "SramP");
    ClickOption(b, "ZipSupport");
    QVERIFY(b.Window().close());
    auto values = ReadIni(home.Ini()).at("Snipwell");
    QCOMPARE(values.at("ZipSupport_Checked"), std::string("TRUE"));
    QCOMPARE(values.at("SramP_Checked"), std::string("FALSE"));
    QVERIFY(a.Window().close());
    values = ReadIni(home.Ini()).at("Snipwell");
    QCOMPARE(values.at("ZipSupport_Checked"), std::string("FALSE"));
    QCOMPARE(values.at("SramP_Checked"), std::string("TRUE"));
    QCOMPARE(values.size(), DefaultValues().size());
  }

  // Any text comes back as it was written: separators, quotes, escapes, a leading "@",
  // control characters, UTF-8, and bytes that are not UTF-8.
  void TextRoundTrip_data() {
    QTest::addColumn<QByteArray>("text");
    const char *const texts[] = {"",
                                 "/home/user/My Roms/",
                                 "a,b",
                                 " leading and trailing ",
                                 "quote\"inside",
                                 "back\\slash\\",
                                 "semi;colon",
                                 "eq=ual",
                                 "hash#mark",
                                 "@at the start",
                                 "@@two",
                                 "@ByteArray(not really)",
                                 "tab\tnew\nline\r",
                                 "\x01"
                                 "A then B",
                                 "\x7f"
                                 "f",
                                 "\\x41",
                                 "caf\xc3\xa9 \xe2\x82\xac",
                                 "latin-1 caf\xe9",
                                 "\xff\xfe\x80"
                                 "abc",
                                 "http://127.0.0.1:8000/apps/Snipwell/service.txt"};
    for (const char *text : texts)
      QTest::newRow(text) << QByteArray(text);
  }

  void TextRoundTrip() {
    QFETCH(QByteArray, text);
    ConfigHome home;
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    store.WriteText(MainSettingsKey, "Edit1_Text", text.toStdString());
    store.Commit();
    QCOMPARE(store.Read(MainSettingsKey, "Edit1_Text"), std::optional<std::string>(text.toStdString()));
  }

  // The store itself: sections per key, text that is not UTF-8 kept as its bytes, values that
  // are not text read as missing.
  void StoreValues() {
    ConfigHome home;
    app::IniSettingsStore store(app::IniSettingsStore::DefaultPath());
    const std::string latin1 = "/roms/caf\xe9/";
    store.WriteText(MainSettingsKey, "Edit1_Text", latin1);
    store.WriteText(BackgroundSettingsKey, "BgsPath_Text", "/pictures, old/");
    store.WriteNumber(MainSettingsKey, "BlendTrackBar_Position", 180);
    QVERIFY(!store.Read(MainSettingsKey, "Edit1_Text")); // not written before the commit
    store.Commit();
    QCOMPARE(store.Read(MainSettingsKey, "Edit1_Text"), std::optional<std::string>(latin1));
    QCOMPARE(store.Read(BackgroundSettingsKey, "BgsPath_Text"), std::optional<std::string>("/pictures, old/"));
    QCOMPARE(store.Read(MainSettingsKey, "BlendTrackBar_Position"), std::optional<std::string>("180"));
    QVERIFY(!store.Read(MainSettingsKey, "BgsPath_Text"));
    const Ini ini = ReadIni(home.Ini());
    QCOMPARE(ini.at("Snipwell").at("BlendTrackBar_Position"), std::string("180"));
    QCOMPARE(ini.at("Snipwell.Bgs").size(), size_t(1));
  }
};

SNIPWELL_APP_TEST(IniSettingsTest);

#include "IniSettingsTest.moc"
