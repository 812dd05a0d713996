// The main window as it opens and as it changes between idle and busy: its controls, the
// start-up log, the command line, the options bound to the core, and the ROM list's view.
#include "AppHarness.h"
#include "support/RomImages.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

using namespace snipwell;
using namespace snipwell::test;

namespace {

// The caption a control shows, whatever its kind.
QString CaptionOf(const QWidget *w) {
  // QAbstractButton covers push, tool, check and radio buttons alike, so it is tried first;
  // widgets of other kinds, such as lists, sliders and progress bars, have no caption.
  if (auto *button = qobject_cast<const QAbstractButton *>(w))
    return button->text();
  if (auto *label = qobject_cast<const QLabel *>(w))
    return label->text();
  if (auto *group = qobject_cast<const QGroupBox *>(w))
    return group->title();
  if (auto *edit = qobject_cast<const QLineEdit *>(w))
    return edit->text();
  return {};
}

// Whether the control's caption fits in its place in the window's font.
bool CaptionFits(const QWidget *w) {
  const QString caption = CaptionOf(w);
  // A control with no caption cannot be clipped.
  if (caption.isEmpty())
    return true;
  const QFontMetrics metrics(w->font());
  // These kinds report their needed width through sizeHint; the height check allows one pixel of
  // overflow.
  if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w) || qobject_cast<const QLabel *>(w))
    return w->sizeHint().width() <= w->width() && metrics.height() <= w->height() + 1;
  if (auto *group = qobject_cast<const QGroupBox *>(w))
    return metrics.horizontalAdvance(group->title()) + 12 <= w->width();
  // Buttons: the text inside the one-pixel frame.
  return metrics.horizontalAdvance(caption) + 2 <= w->width() - 2 && metrics.height() <= w->height() - 2;
}

// Writes game0.nds up to game<count-1>.nds, all with the same image.
void WriteImages(const TempDir &dir, int count) {
  for (int i = 0; i < count; ++i)
    dir.Write("game" + std::to_string(i) + ".nds", DsImage(0x4000, 0x2000));
}

} // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  // The inventory of the window's controls: one row per control, checked against the widgets.
  void Inventory_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place"); // relative to the control's parent (the group for its members)
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    // 1 and 0 give the expected checked state.
    QTest::addColumn<int>("checked"); // -1: not a check box or radio button

    const QString sramHint = "SRAM Patcher for GBA roms\nWARNING: set this option off if you get corrupted GBA roms";
    struct Row {
      const char *name, *kind;
      QRect place;
      QString caption, hint;
      bool enabled, visible;
      int checked;
    };
    const Row rows[] = {
        // Buttons
        {"ScanButton", "QPushButton", {2, 2, 72, 31}, "Scan Folders", "", true, true, -1},
        {"TrimButton", "QPushButton", {75, 2, 32, 31}, "Trim!", "", false, true, -1},
        {"AboutButton", "QPushButton", {306, 2, 36, 20}, "About", "", true, true, -1},
        {"StopButton", "QPushButton", {343, 2, 36, 35}, "Stop", "", false, true, -1},
        {"ClearButton", "QPushButton", {299, 101, 80, 20}, "Clear Searches", "", false, true, -1},
        {"ShowLogButton", "QToolButton", {517, 304, 25, 26}, "", "Open log in a new window", true, true, -1},
        {"FlatButton4", "QToolButton", {153, 65, 25, 25}, "", "", true, true, -1},
        {"RomInfoBut", "QToolButton", {295, 78, 22, 22}, "", "Rom Header Info", true, true, -1},
        {"TopWind", "QToolButton", {318, 79, 22, 22}, "", "Switch Always On", true, true, 0},
        {"BuyChipButton", "QToolButton", {340, 79, 22, 22}, "", "Buy R4 and other carts online", true, true, -1},
        {"BgChangeBut", "QToolButton", {359, 79, 22, 22}, "", "Background Pictures Wizard", true, true, -1},
        {"CheatsButton", "QToolButton", {278, 8, 22, 22}, "", "Cheats Editor", false, false, -1},
        {"Arm7FixBut", "QToolButton", {203, 94, 22, 22}, "7", "Arm7 Fix", false, false, -1},
        {"ThroughBrickCheckBut", "QToolButton", {175, 94, 22, 22}, "B", "Through check for Bricker", false, false, -1},
        // Options
        {"ZipSupport",
         "QCheckBox",
         {2, 33, 138, 14},
         "Scan inside Zip/Rar/7zip",
         "Scan inside zip and rar files (much slower)",
         true,
         true,
         0},
        {"ProcessSelect",
         "QCheckBox",
         {2, 47, 136, 14},
         "Process only selected",
         "Process only selected files",
         true,
         true,
         0},
        {"RecurseScan", "QCheckBox", {2, 61, 136, 14}, "Recursive Scan", "Scan all subfolders for roms", true, true, 0},
        {"SramP", "QCheckBox", {2, 75, 150, 14}, "Patch SRAM for GBA roms", sramHint, true, true, 0},
        {"OnlyPatch",
         "QCheckBox",
         {18, 89, 134, 14},
         "Only Patch, don't trim",
         "Skip trimming, just patch for SRAM",
         true,
         true,
         0},
        {"FlatCheckBox1",
         "QCheckBox",
         {140, 33, 150, 14},
         "Check for bricker",
         "Process only selected files",
         false,
         true,
         1},
        {"UseBackgrounds", "QCheckBox", {108, 2, 130, 14}, "Alternate Backgrounds", "Restart required", true, true, 0},
        {"DisableBackground", "QCheckBox", {108, 16, 130, 14}, "Disable Background", "", true, true, 0},
        {"CheckNewVer",
         "QCheckBox",
         {350, 385, 13, 17},
         "",
         "Check for new version at start-up or when you enable the box",
         true,
         true,
         0},
        {"FlatGroupBox1", "QGroupBox", {381, 2, 186, 118}, " File Options ", "", true, true, -1},
        {"ModeOverwrite", "QRadioButton", {6, 11, 172, 13}, "Overwrite original file", "", true, true, 1},
        {"ModeBackup", "QRadioButton", {6, 24, 172, 13}, "Backup original file (x.nds.bak)", "", true, true, 0},
        {"ModeFolder", "QRadioButton", {6, 38, 172, 13}, "Use a different output folder", "", true, true, 0},
        {"notoverwrite", "QCheckBox", {18, 52, 120, 13}, "Don't overwrite", "Don't overwrite files", true, true, 0},
        {"Edit1", "QLineEdit", {4, 70, 145, 21}, "", "", true, true, -1},
        {"RemoveNames",
         "QCheckBox",
         {6, 97, 172, 14},
         "Remove scene numbers",
         "Remove scene numbers, like \"0123 - abc.nds\" -> \"abc.nds\"",
         true,
         true,
         0},
        {"BlendTrackBar", "QSlider", {557, 128, 20, 150}, "", "", true, true, -1},
        {"inputfold", "QLabel", {182, 75, 100, 14}, QString::fromStdString(DefaultInputFolder()), "", true, false, -1},
        // Our safety options, where they overlap nothing
        {"VerifyFiller",
         "QCheckBox",
         {140, 47, 150, 14},
         "Check filler before cutting",
         "Cut a DS image only when every byte the cut removes is 0xFF or 0x00 filler;\nan image with other bytes "
         "there is left as it is and logged",
         true,
         true,
         1},
        {"DryRun",
         "QCheckBox",
         {140, 61, 150, 14},
         "Dry run - change nothing",
         "Decide, log and count everything as a run would,\nbut write, rename and patch nothing",
         true,
         true,
         0},
        // Display controls
        {"Label1", "QLabel", {2, 103, 100, 16}, "Roms Found", "", true, true, -1},
        {"RomsList", "QListView", {2, 122, 554, 156}, "", "", true, true, -1},
        {"Label4", "QLabel", {8, 314, 270, 14}, "Wifi games:", "", true, true, -1},
        {"Label3", "QLabel", {8, 329, 270, 14}, "Errors:", "", true, true, -1},
        {"Label5", "QLabel", {8, 358, 270, 14}, "Files skipped:", "", true, true, -1},
        {"LabelComplete", "QLabel", {8, 373, 270, 14}, "Files Processed:", "", true, true, -1},
        {"LabelSavings", "QLabel", {8, 388, 270, 14}, "Total Savings:", "", true, true, -1},
        {"Memo1", "QPlainTextEdit", {285, 301, 275, 78}, "", "", true, true, -1},
        {"Label2", "QLabel", {369, 388, 118, 12}, "Check for new version", "", true, true, -1},
        {"Label6", "QLabel", {489, 388, 79, 12}, "snipwell.example", "Visit snipwell.example", true, true, -1},
        {"Image1", "QLabel", {315, 41, 62, 31}, "", "Please donate to help support this application", true, true, -1},
        {"SingleProgress", "QProgressBar", {0, 405, 570, 15}, "", "", true, true, -1},
        {"ProgressBar1", "QProgressBar", {0, 419, 571, 15}, "", "", true, true, -1},
        {"BackgroundImage", "QLabel", {0, 0, 577, 432}, "", "", true, true, -1},
    };
    // Each row's name is its data tag, which Inventory then uses as the object name to look up.
    for (const Row &row : rows)
      QTest::newRow(row.name) << row.kind << row.place << row.caption << row.hint << row.enabled << row.visible
                              << row.checked;
  }

  void Inventory() {
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(int, checked);
    AppWindow app;
    // The data tag is the control's object name.
    QWidget *w = app.Find(QTest::currentDataTag());
    QVERIFY2(w != nullptr, QTest::currentDataTag());
    // The class name must match exactly, so a subclass of the expected kind fails.
    QCOMPARE(QString(w->metaObject()->className()), kind);
    // Geometry is relative to the parent, so the radio buttons, notoverwrite, Edit1 and
    // RemoveNames are placed inside FlatGroupBox1.
    QCOMPARE(w->geometry(), place);
    QCOMPARE(CaptionOf(w), caption);
    QCOMPARE(w->toolTip(), hint);
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(w->isVisible(), visible);
    // Run only for rows whose checked column is 0 or 1.
    if (checked >= 0)
      QCOMPARE(qobject_cast<QAbstractButton *>(w)->isChecked(), checked == 1);
    // Picture buttons are named by their hint for screen readers.
    if (qobject_cast<QToolButton *>(w) != nullptr && !hint.isEmpty())
      QCOMPARE(w->accessibleName(), hint);
    // The failure message names the caption and the size it did not fit in.
    QVERIFY2(CaptionFits(w),
             qPrintable(QString("%1 is clipped in %2 x %3").arg(caption).arg(w->width()).arg(w->height())));
  }

  void WindowAtStart() {
    AppWindow app;
    app::MainWindow &window = app.Window();
    QCOMPARE(window.windowTitle(), QString(DUZodu::Caption));
    QCOMPARE(window.size(), QSize(568, 432));
    // Equal minimum and maximum sizes fix the window's size.
    QCOMPARE(window.minimumSize(), window.maximumSize()); // no resizing
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(QFontInfo(window.font()).family(), QString("Tahoma"));
    QCOMPARE(window.font().pixelSize(), 11);
    QCOMPARE(app.Find("Label2")->font().pixelSize(), 9);
    // The background picture is ours, the window's size, and behind every other control.
    auto *background = app.Find<QLabel>("BackgroundImage");
    QCOMPARE(background->pixmap().size(), QSize(577, 432));
    // The first child is stacked beneath its later siblings unless it is raised.
    QCOMPARE(window.children().indexOf(background), 0);
    QVERIFY(!app.Find<QLabel>("Image1")->pixmap().isNull());
    QVERIFY(!app.Find<QToolButton>("RomInfoBut")->icon().isNull());
    QVERIFY(!window.windowIcon().isNull());
    // The log's first lines, in the core and in the memo; the memo has the focus.
    QCOMPARE(app.LogLines(), QStringList({"Log", "", ""}));
    QCOMPARE(app.MemoLines(), app.LogLines());
    QCOMPARE(QApplication::focusWidget(), app.Find("Memo1"));
    QVERIFY(app.ListRows().isEmpty());
  }

  // Which controls each state enables (the list holds entries, so the idle state enables all
  // that it can), read from the widgets during a run and after it.
  void BusyAndIdle() {
    // Three images give the list entries, so the idle state after the run may enable Trim and
    // Clear.
    TempDir dir;
    WriteImages(dir, 3);
    AppWindow app({dir.Folder()});
    const std::map<std::string, std::pair<bool, bool>> table = {
        // control: idle, busy
        {"ScanButton", {true, false}},
        {"TrimButton", {true, false}},
        {"ClearButton", {true, false}},
        {"StopButton", {false, true}},
        {"ZipSupport", {true, false}},
        {"ProcessSelect", {true, false}},
        {"RecurseScan", {true, false}},
        {"ShowLogButton", {true, false}},
        {"FlatGroupBox1", {true, false}},
        {"ModeOverwrite", {true, false}},
        {"ModeBackup", {true, false}},
        {"ModeFolder", {true, false}},
        {"notoverwrite", {true, false}},
        {"Edit1", {true, false}},
        {"FlatButton4", {true, false}},
        {"RemoveNames", {true, false}},
        {"RomInfoBut", {true, false}},
        {"CheatsButton", {true, false}},
        {"Arm7FixBut", {true, false}},
        {"ThroughBrickCheckBut", {true, false}},
        {"VerifyFiller", {true, false}},
        {"DryRun", {true, false}},
        // Untouched by either state.
        {"SramP", {true, true}},
        {"OnlyPatch", {true, true}},
        {"UseBackgrounds", {true, true}},
        {"DisableBackground", {true, true}},
        {"CheckNewVer", {true, true}},
        {"FlatCheckBox1", {false, false}},
        {"BlendTrackBar", {true, true}},
        {"TopWind", {true, true}},
        {"BuyChipButton", {true, true}},
        {"BgChangeBut", {true, true}},
        {"AboutButton", {true, true}},
        {"RomsList", {true, true}},
        {"Memo1", {true, true}},
        {"Label2", {true, true}},
        {"Label6", {true, true}},
        {"Image1", {true, true}},
    };
    // Filled by the callback while the run is under way; the size check below proves the callback
    // ran.
    std::map<std::string, bool> busy;
    // Each starts at the value opposite to the one expected, so a callback that never stored it
    // fails the checks below.
    Qt::CursorShape busyCursor = Qt::ArrowCursor, busyLabelCursor = Qt::ArrowCursor, busyCheckCursor = Qt::WaitCursor;
    app.AtNextPump([&] {
      for (const auto &[name, states] : table)
        busy[name] = app.Find(name.c_str())->isEnabled();
      busyCursor = app.Window().cursor().shape();
      busyLabelCursor = app.Find("Label4")->cursor().shape();
      busyCheckCursor = app.Find("ZipSupport")->cursor().shape();
    });
    // Starts a run; once Click returns the run is over, so the widgets read below show the idle
    // state.
    app.Click("TrimButton");
    QCOMPARE(busy.size(), table.size());
    for (const auto &[name, states] : table) {
      QVERIFY2(busy[name] == states.second, (name + " while busy").c_str());
      QVERIFY2(app.Find(name.c_str())->isEnabled() == states.first, (name + " when idle").c_str());
    }
    QCOMPARE(busyCursor, Qt::WaitCursor);
    QCOMPARE(busyLabelCursor, Qt::WaitCursor);
    // The check box keeps an arrow while the window and its labels show the wait cursor.
    QCOMPARE(busyCheckCursor, Qt::ArrowCursor);
    QCOMPARE(app.Window().cursor().shape(), Qt::ArrowCursor);
  }

  void IdleWithEmptyList() {
    TempDir dir;
    WriteImages(dir, 2);
    AppWindow app({dir.Folder()});
    QVERIFY(app.Find("TrimButton")->isEnabled());
    // Clearing empties the list; the idle state then disables Trim, Clear and Stop but leaves Scan
    // enabled.
    app.Click("ClearButton");
    QVERIFY(app.ListRows().isEmpty());
    for (const char *name : {"TrimButton", "ClearButton", "StopButton"})
      QVERIFY2(!app.Find(name)->isEnabled(), name);
    QVERIFY(app.Find("ScanButton")->isEnabled());
  }

  // The program's single argument; {dir} stands for the test's folder.
  void CommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rows");
    // Expected lines after the three start-up lines; only a folder argument starts a logged scan.
    QTest::addColumn<QStringList>("logAfterStart"); // lines after "Log", "", ""
    QTest::addColumn<bool>("trimEnabled");
    // The scan lists the three top-level images; sub/a.nds is left out because recursion is off,
    // and notes.txt and set.zip are not listed.
    QTest::newRow("folder without trailing separator")
        << QStringList{"{dir}"} << QStringList{"{dir}/GAME.NDS", "{dir}/a.nds", "{dir}/b.gba"}
        << QStringList{"File Scan Started.", "File Scan Finished.", "3 roms found"} << true;
    QTest::newRow("DS image with capital extension")
        << QStringList{"{dir}/GAME.NDS"} << QStringList{"{dir}/GAME.NDS"} << QStringList{} << true;
    QTest::newRow("archive while ZipSupport is off")
        << QStringList{"{dir}/set.zip"} << QStringList{} << QStringList{} << false;
    QTest::newRow("two arguments") << QStringList{"{dir}/a.nds", "{dir}/b.gba"} << QStringList{} << QStringList{}
                                   << false;
    QTest::newRow("missing path") << QStringList{"{dir}/gone.nds"} << QStringList{} << QStringList{} << false;
    QTest::newRow("file of another kind") << QStringList{"{dir}/notes.txt"} << QStringList{} << QStringList{} << false;
    // With no argument the list stays empty and Trim stays disabled.
    QTest::newRow("no argument") << QStringList{} << QStringList{} << QStringList{} << false;
  }

  void CommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, logAfterStart);
    QFETCH(bool, trimEnabled);
    TempDir dir;
    // Folder() ends with a separator; cutting its last character gives the folder without one, as
    // the first data row needs.
    const std::string folder = dir.Folder().substr(0, dir.Folder().size() - 1);
    dir.Write("sub/a.nds", DsImage(0x1000, 0x800)); // not listed: no recursion
    dir.Write("a.nds", DsImage(0x1000, 0x800));
    dir.Write("b.gba", GbaImage(0x1000, 0x800));
    dir.Write("GAME.NDS", DsImage(0x1000, 0x800));
    dir.Write("notes.txt", {'x'});
    dir.Write("set.zip", {'P', 'K', 5, 6});
    const QString q = QString::fromStdString(folder);
    // A scan lists in the walk's order; the set of its rows is compared.
    std::vector<std::string> args;
    // Taken by value, so arguments keeps its {dir} form for the check further down.
    for (QString a : arguments)
      args.push_back(a.replace("{dir}", q).toStdString());
    // Taken by reference, so rows is rewritten in place.
    for (QString &r : rows)
      r.replace("{dir}", q);
    AppWindow app(args);
    QStringList shown = app.ListRows();
    // Only the folder scan depends on the walk order; its sorted rows put "GAME.NDS" before
    // "a.nds", since uppercase letters sort first.
    if (arguments.size() == 1 && arguments[0] == "{dir}")
      shown.sort();
    QCOMPARE(shown, rows);
    QCOMPARE(app.LogLines(), QStringList({"Log", "", ""}) + logAfterStart);
    QCOMPARE(app.MemoLines(), app.LogLines());
    QCOMPARE(app.Find("TrimButton")->isEnabled(), trimEnabled);
    QCOMPARE(app.Find("ClearButton")->isEnabled(), trimEnabled);
    QVERIFY(!app.Find("StopButton")->isEnabled());
    // Only the folder row logs a scan, and its three rows give the total in the label.
    if (!logAfterStart.isEmpty())
      QCOMPARE(app.Find<QLabel>("LabelComplete")->text(), QString("Files Trimmed: 0/3"));
  }

  // Each option writes its state into the core when clicked; the core's change of Edit1 shows.
  void OptionsReachTheCore_data() {
    QTest::addColumn<int>("option");
    const char *names[] = {"ZipSupport",        "ProcessSelect", "RecurseScan",  "SramP",  "OnlyPatch",
                           "notoverwrite",      "RemoveNames",   "VerifyFiller", "DryRun", "UseBackgrounds",
                           "DisableBackground", "CheckNewVer",   "TopWind"};
    // The index picks the matching member pointer in OptionsReachTheCore, so both lists must keep
    // the same order and count.
    for (int i = 0; i < 13; ++i)
      QTest::newRow(names[i]) << i;
  }

  void OptionsReachTheCore() {
    QFETCH(int, option);
    // Parallel to the names in OptionsReachTheCore_data; the row's index selects the core field
    // that belongs to its control.
    bool MainOptions::*const fields[] = {
        &MainOptions::ZipSupport,     &MainOptions::ProcessSelect,     &MainOptions::RecurseScan,
        &MainOptions::SramP,          &MainOptions::OnlyPatch,         &MainOptions::notoverwrite,
        &MainOptions::RemoveNames,    &MainOptions::VerifyFiller,      &MainOptions::DryRun,
        &MainOptions::UseBackgrounds, &MainOptions::DisableBackground, &MainOptions::CheckNewVer,
        &MainOptions::TopWind};
    AppWindow app;
    // The data tag is the control's object name.
    auto *box = app.Find<QAbstractButton>(QTest::currentDataTag());
    const bool before = app.State().Options.*fields[option];
    QCOMPARE(box->isChecked(), before);
    const bool picture = qobject_cast<QToolButton *>(box) != nullptr;
    // TopWind, a picture button, is clicked at its centre; the check boxes are clicked six pixels
    // from the left edge, halfway down.
    QTest::mouseClick(box, Qt::LeftButton, {}, picture ? box->rect().center() : QPoint(6, box->height() / 2));
    QCOMPARE(box->isChecked(), !before);
    QCOMPARE(app.State().Options.*fields[option], !before);
  }

  void OutputModeAndFolder() {
    TempDir out;
    AppWindow app;
    // "Use a different output folder" with no folder yet asks for one.
    app.Dialogs.FolderAnswer = out.Folder().substr(0, out.Folder().size() - 1);
    // Picking folder mode with no folder set asks for one straight away.
    QTest::mouseClick(app.Find("ModeFolder"), Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(app.State().Options.Mode, OutputMode::Folder);
    QCOMPARE(app.Dialogs.FolderRequests.size(), size_t(1));
    QCOMPARE(app.Dialogs.FolderRequests[0].first, std::string("Pick output folder"));
    QCOMPARE(app.State().Options.Edit1, out.Folder());
    QCOMPARE(app.Find<QLineEdit>("Edit1")->text(), QString::fromStdString(out.Folder()));
    // Cancelling the picker keeps the folder.
    app.Dialogs.FolderAnswer.reset();
    // FlatButton4 opens the folder picker again; with no answer set it returns as cancelled.
    app.Click("FlatButton4");
    QCOMPARE(app.Dialogs.FolderRequests.size(), size_t(2));
    QCOMPARE(app.State().Options.Edit1, out.Folder());
    // Moving to backup mode changes the mode and leaves the stored folder as it is.
    QTest::mouseClick(app.Find("ModeBackup"), Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(app.State().Options.Mode, OutputMode::Backup);
  }

  // "Scan Folders": the picker, the scan replacing the list, the view growing by rows, and
  // the memo mirroring the log.
  void ScanButton() {
    TempDir dir;
    WriteImages(dir, 5);
    dir.Write("deep/more.gba", GbaImage(0x1000, 0x800));
    AppWindow app;
    app.Dialogs.FolderAnswer = dir.Folder();
    // With recursion on, deep/more.gba is found too: five images plus one gives six rows.
    QTest::mouseClick(app.Find("RecurseScan"), Qt::LeftButton, {}, QPoint(6, 6));
    app.Click("ScanButton");
    QCOMPARE(app.Dialogs.FolderRequests.size(), size_t(1));
    QCOMPARE(app.Dialogs.FolderRequests[0].first, std::string("Pick a folder"));
    QCOMPARE(app.ListRows().size(), 6);
    // mid(3) skips the three start-up lines.
    QCOMPARE(app.LogLines().mid(3), QStringList({"File Scan Started.", "File Scan Finished.", "6 roms found"}));
    QCOMPARE(app.MemoLines(), app.LogLines());
    QCOMPARE(app.Find<QLabel>("LabelComplete")->text(), QString("Files Trimmed: 0/6"));
    // Cancelled: nothing changes.
    app.Dialogs.FolderAnswer.reset();
    app.Click("ScanButton");
    QCOMPARE(app.ListRows().size(), 6);
    // Three start-up lines plus three scan lines; a cancelled pick adds none.
    QCOMPARE(app.LogLines().size(), 6);
  }

  // The scan timer runs only while a scan runs, and its tick carries Stop into the scan.
  void StopDuringScan() {
    TempDir dir;
    // Three hundred subfolders, each with one image, make a recursive scan long enough to be
    // stopped partway.
    for (int i = 0; i < 300; ++i)
      dir.Write("f" + std::to_string(i) + "/game.nds", DsImage(0x1000, 0x800));
    AppWindow app;
    app.Click("RecurseScan");
    app.Dialogs.FolderAnswer = dir.Folder();
    auto *timer = app.Find<QTimer>("ScanTimer");
    QVERIFY(timer != nullptr);
    QVERIFY(!timer->isActive());
    bool activeDuringScan = false;
    int interval = 0;
    // Runs while the scan is under way: it reads the timer, asks for a stop, and shortens the
    // interval so the next tick comes at once.
    app.AtNextPump([&] {
      activeDuringScan = timer->isActive();
      interval = timer->interval();
      app.Click("StopButton");
      timer->setInterval(1); // the next tick now, not in a second
    });
    app.Click("ScanButton");
    QVERIFY(activeDuringScan);
    // Read before the callback set the interval to 1.
    QCOMPARE(interval, 1000);
    QVERIFY(!timer->isActive());
    const QStringList log = app.LogLines();
    QCOMPARE(log.count("Halt Requested. Stopping Operations..."), 1);
    QCOMPARE(log.count("Operations Halted"), 1);
    // A halted scan still ends its log with "File Scan Finished." and the count of roms found.
    QCOMPARE(log.at(log.size() - 2), QString("File Scan Finished."));
    const int found = app.ListRows().size();
    // Finding fewer than all 300 images shows the stop took effect.
    QVERIFY2(found < 300, "the scan was not stopped");
    QCOMPARE(log.last(), QString("%1 roms found").arg(found));
    QVERIFY(app.Find("ScanButton")->isEnabled());
  }

  // The view's selection is the core's: what the user selects is what "Process only selected"
  // processes and what "Rom Info" reports on.
  void SelectionReachesTheCore() {
    TempDir dir;
    WriteImages(dir, 4);
    AppWindow app({dir.Folder()});
    QListView *view = app.RomsList();
    // Clicks the centre of a row's rectangle on the viewport, which takes the view's mouse events.
    auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
      const QRect rect = view->visualRect(view->model()->index(row, 0));
      QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
    };
    clickRow(2);
    // A plain click on row 2 makes it the core's item index and selects it.
    QCOMPARE(app.State().RomsListBox.ItemIndex, 2);
    QVERIFY(app.State().RomsList[2].Selected);
    // Multiple selection while "Process only selected" is checked.
    app.Click("ProcessSelect");
    QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // With extended selection a Ctrl-click on row 0 adds it and keeps row 2, giving {true, false,
    // true, false}.
    clickRow(0, Qt::ControlModifier);
    std::vector<bool> marks;
    for (const RomListItem &item : app.State().RomsList)
      marks.push_back(item.Selected);
    QCOMPARE(marks, std::vector<bool>({true, false, true, false}));
    // With "Process only selected" checked, the run should touch rows 0 and 2 only.
    app.Click("TrimButton");
    // Each processed entry logs its saving as "name: bytes".
    QStringList processed;
    for (const QString &line : app.LogLines()) {
      // Matches a name with no spaces ending in .nds, then a colon, a space and digits; the names
      // game0.nds to game3.nds qualify.
      const auto match = QRegularExpression("^(\\S+\\.nds): \\d+$").match(line);
      if (match.hasMatch())
        processed << match.captured(1);
    }
    // A row shows a full path; only its file name appears in the log.
    auto nameOf = [&](int row) { return QFileInfo(view->model()->index(row, 0).data().toString()).fileName(); };
    // The order is checked as well: row 0 first, then row 2.
    QCOMPARE(processed, QStringList({nameOf(0), nameOf(2)}));
    // Back to single selection: only the focused entry stays selected.
    app.Click("ProcessSelect");
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    // Turning the option off leaves a single selected row.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
  }

  // A drop appends rows to the view without rebuilding it, and the memo only grows.
  void ListAndLogGrowByWhatChanged() {
    // Three images are listed at start; the two in the other folder are added by the drop.
    TempDir dir, more;
    WriteImages(dir, 3);
    more.Write("x.nds", DsImage(0x1000, 0x800));
    more.Write("y.gba", GbaImage(0x1000, 0x800));
    AppWindow app({dir.Folder()});
    QAbstractItemModel *model = app.RomsList()->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    const QString firstLines = app.Find<QPlainTextEdit>("Memo1")->toPlainText();
    QVERIFY(app.Window().DropPaths({more / "x.nds", more / "y.gba"}));
    // Polled, since the new rows may appear only after pending events run.
    QTRY_COMPARE(model->rowCount(), 5);
    // No reset means the view was not rebuilt.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 1);
    // rowsInserted passes the parent, the first and the last row, so the drop added rows 3 and 4
    // after the three already listed, in one insertion.
    QCOMPARE(inserted[0][1].toInt(), 3);
    QCOMPARE(inserted[0][2].toInt(), 4);
    // The memo's earlier text is kept whole, so new lines were only appended.
    QVERIFY(app.Find<QPlainTextEdit>("Memo1")->toPlainText().startsWith(firstLines));
    QCOMPARE(app.MemoLines(), app.LogLines());
  }
};

SNIPWELL_APP_TEST(MainWindowTest);

#include "MainWindowTest.moc"
