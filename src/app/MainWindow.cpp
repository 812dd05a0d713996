// The main window: start-up, the window layer for Qt, and the controls bound to the core.
#include "app/MainWindow.h"

#include "app/AboutWindow.h"
#include "app/AppDialogs.h"
#include "app/AppLook.h"
#include "app/BgWizard.h"
#include "app/LogWindow.h"
#include "app/RomInfo.h"
#include "app/RomsListModel.h"
#include "app/ScreenSnap.h"
#include "app/TopMostWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace snipwell::app {

namespace {

QString Text(const std::string &text) {
  return QString::fromUtf8(text);
}

// A gauge's position on a bar of 0 .. 1000: the core's positions are 64-bit byte counts.
int GaugeValue(const Gauge &gauge) {
  if (gauge.Maximum <= 0 || gauge.Position <= 0)
    return 0;
  if (gauge.Position >= gauge.Maximum)
    return 1000;
  return static_cast<int>(static_cast<long double>(gauge.Position) * 1000 / gauge.Maximum);
}

} // namespace

MainWindow::MainWindow(AppDialogs &dialogs, const std::vector<std::string> &arguments, SettingsStore *settings,
                       QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::REriz>()), dialogs_(dialogs), settings_(settings), snipwell_(*this) {
  EndProgram = [](int code) { QCoreApplication::exit(code); };
  ui_->setupUi(this);
  snipwell_.Window.PumpInterval = PumpInterval;
  snipwell_.Http = &http_;
  model_ = new RomsListModel(snipwell_.Window.State.RomsList, this);
  ui_->RomsList->setModel(model_);
  SetUpLook();
  TopMostWindow1 = new TTopMostWindow(*this);
  connect(TopMostWindow1, &TTopMostWindow::OnAfterChange, this,
          [this] { snipwell_.Window.State.Options.AlwaysOnTop = TopMostWindow1->AlwaysOnTop(); });
  Connect();
  scanTimer_.setParent(this);
  scanTimer_.setObjectName("ScanTimer");
  scanTimer_.setInterval(1000);
  connect(&scanTimer_, &QTimer::timeout, this, [this] { snipwell_.ScanTimerTimer(); });
  BgTimer.setParent(this);
  BgTimer.setObjectName("BgTimer");
  BgTimer.setInterval(100);
  connect(&BgTimer, &QTimer::timeout, this, &MainWindow::BgTimerTimer);
  snapTimer_.setParent(this);
  snapTimer_.setSingleShot(true);
  snapTimer_.setInterval(150);
  connect(&snapTimer_, &QTimer::timeout, this, &MainWindow::SnapToScreen);

  // Start-up: FormCreate (the log's first lines, the caption, the stored options, the command
  // line) ...
  setWindowTitle(Text(DUZodu::Caption));
  // The controls start in their designed state; the core's busy and idle states change them.
  ShowOptions();
  ShowLabels();
  ShowGauges();
  Run([&] { snipwell_.FormCreate(arguments, settings_); });
  // The maker's address as it reads (it may come from the settings): without the scheme and
  // the closing "/".
  QString maker = QString::fromStdString(snipwell_.Web.MakersSite);
  maker.remove(QRegularExpression("^https?://")).remove(QRegularExpression("/$"));
  ui_->Label6->setText(maker);
  ui_->Label6->setToolTip("Visit " + maker);

  // ... then the background picture behind every other control ...
  BackgroundImage = new QLabel(this);
  BackgroundImage->setObjectName("BackgroundImage");
  BackgroundImage->setGeometry(0, 0, 577, 432);
  BackgroundImage->setScaledContents(false);
  // A picture of another size is drawn at its own size from the top-left corner.
  BackgroundImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BackgroundImage->setPixmap(Picture("background.jpg"));
  BackgroundImage->lower();
  BackgroundImage->show();
  BackgroundImage->installEventFilter(this);

  // ... the drop targets, and the client height of the picture.
  setAcceptDrops(true);
  ui_->RomsList->viewport()->setAcceptDrops(true);
  ui_->RomsList->viewport()->installEventFilter(this);
  setFixedSize(568, BackgroundImage->height());
  ui_->Memo1->setFocus();
  CentreOnScreen(*this);

  // The icon in the notification area, where the desktop has one; no menu, no action.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    JvTrayIcon1 = new QSystemTrayIcon(QApplication::windowIcon(), this);
    JvTrayIcon1->setObjectName("JvTrayIcon1");
    JvTrayIcon1->setToolTip(Text(DUZodu::ApplicationTitle));
    JvTrayIcon1->show();
  }
}

MainWindow::~MainWindow() {
  scanTimer_.stop();
  BgTimer.stop();
  snapTimer_.stop();
}

void MainWindow::SetUpLook() {
  setFont(Tahoma());
  ui_->Label2->setFont(Tahoma(9));
  ui_->Label6->setFont(Arial(9));
  ui_->CheckNewVer->setFont(Tahoma(9));
  ui_->inputfold->setText(PathToQt(State().inputfold));

  const struct {
    QToolButton *button;
    const char *glyph;
  } glyphs[] = {{ui_->ShowLogButton, "log"},  {ui_->FlatButton4, "folder"},  {ui_->RomInfoBut, "info"},
                {ui_->BuyChipButton, "cart"}, {ui_->BgChangeBut, "picture"}, {ui_->CheatsButton, "key"}};
  for (const auto &g : glyphs) {
    g.button->setIcon(Glyph(g.glyph));
    g.button->setIconSize({18, 18});
  }
  QIcon pin;
  pin.addPixmap(Picture("pin-up.png"), QIcon::Normal, QIcon::Off);
  pin.addPixmap(Picture("pin-down.png"), QIcon::Normal, QIcon::On);
  pin.addPixmap(Picture("pin-up-disabled.png"), QIcon::Disabled, QIcon::Off);
  pin.addPixmap(Picture("pin-down-disabled.png"), QIcon::Disabled, QIcon::On);
  ui_->TopWind->setIcon(pin);
  ui_->TopWind->setIconSize({18, 18});
  ui_->Image1->setPixmap(Picture("donate.png"));

  // The busy cursor shows over the window's surface, its picture and its labels; every other
  // control keeps its own.
  for (QWidget *control : std::initializer_list<QWidget *>{
           ui_->ScanButton,    ui_->TrimButton,    ui_->AboutButton,    ui_->StopButton,     ui_->ClearButton,
           ui_->ZipSupport,    ui_->ProcessSelect, ui_->RecurseScan,    ui_->SramP,          ui_->OnlyPatch,
           ui_->FlatCheckBox1, ui_->VerifyFiller,  ui_->DryRun,         ui_->UseBackgrounds, ui_->DisableBackground,
           ui_->FlatGroupBox1, ui_->ModeOverwrite, ui_->ModeBackup,     ui_->ModeFolder,     ui_->notoverwrite,
           ui_->RemoveNames,   ui_->RomsList,      ui_->SingleProgress, ui_->ProgressBar1})
    control->setCursor(Qt::ArrowCursor);

  // The log and the list show plain text a run adds to all the time: laid out without
  // shaping where the script needs none.
  for (QWidget *text : std::initializer_list<QWidget *>{ui_->Memo1, ui_->RomsList}) {
    QFont font = text->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    text->setFont(font);
  }
  ui_->RomsList->setSelectionMode(QAbstractItemView::SingleSelection);
  ui_->RomsList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ui_->RomsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui_->Memo1->setUndoRedoEnabled(false);
}

void MainWindow::Connect() {
  connect(ui_->ScanButton, &QPushButton::clicked, this, [this] { Run([this] { snipwell_.ScanButtonClick(); }); });
  connect(ui_->TrimButton, &QPushButton::clicked, this, [this] { Run([this] { snipwell_.TrimButtonClick(); }); });
  connect(ui_->StopButton, &QPushButton::clicked, this, [this] { Run([this] { snipwell_.StopButtonClick(); }); });
  connect(ui_->ClearButton, &QPushButton::clicked, this, [this] { Run([this] { snipwell_.ClearButtonClick(); }); });
  connect(ui_->ProcessSelect, &QCheckBox::clicked, this, [this] {
    OptionsEdited();
    Run([this] { snipwell_.ProcessSelectClick(); });
  });
  connect(ui_->FlatButton4, &QToolButton::clicked, this, [this] { Run([this] { snipwell_.FlatButton4Click(); }); });
  connect(ui_->ModeFolder, &QRadioButton::clicked, this, [this] {
    OptionsEdited();
    Run([this] { snipwell_.ModeFolderClick(); });
  });
  for (QAbstractButton *option : std::initializer_list<QAbstractButton *>{
           ui_->ZipSupport, ui_->RecurseScan, ui_->SramP, ui_->OnlyPatch, ui_->VerifyFiller, ui_->DryRun,
           ui_->ModeOverwrite, ui_->ModeBackup, ui_->ModeFolder, ui_->notoverwrite, ui_->RemoveNames,
           ui_->UseBackgrounds, ui_->DisableBackground, ui_->CheckNewVer, ui_->TopWind})
    connect(option, &QAbstractButton::toggled, this, [this] { OptionsEdited(); });
  connect(ui_->BlendTrackBar, &QSlider::valueChanged, this, [this] {
    OptionsEdited();
    BlendTrackBarChange();
  });
  connect(ui_->TopWind, &QToolButton::clicked, this, &MainWindow::TopWindClick);
  connect(ui_->DisableBackground, &QCheckBox::clicked, this, &MainWindow::DisableBackgroundClick);
  connect(ui_->BgChangeBut, &QToolButton::clicked, this, &MainWindow::BgChangeButClick);
  connect(ui_->AboutButton, &QPushButton::clicked, this, &MainWindow::AboutButtonClick);
  connect(ui_->BuyChipButton, &QToolButton::clicked, this, [this] { snipwell_.BuyChipButtonClick(); });
  for (QToolButton *hidden : {ui_->CheatsButton, ui_->Arm7FixBut, ui_->ThroughBrickCheckBut})
    connect(hidden, &QToolButton::clicked, this, [this] { snipwell_.NotYetImplementedClick(); });
  // Clicks on labels, and the version box's mouse release, are taken from their events.
  for (QWidget *w : std::initializer_list<QWidget *>{ui_->Label2, ui_->Label6, ui_->Image1, ui_->CheckNewVer})
    w->installEventFilter(this);

  connect(ui_->RomInfoBut, &QToolButton::clicked, this, [this] { RomInfo1Click(); });
  connect(ui_->RomsList, &QListView::customContextMenuRequested, this, &MainWindow::ShowRomsListMenu);
  connect(ui_->ShowLogButton, &QToolButton::clicked, this, [this] { ShowLogButtonClick(); });

  QItemSelectionModel *selection = ui_->RomsList->selectionModel();
  connect(selection, &QItemSelectionModel::selectionChanged, this, &MainWindow::SelectionEdited);
  connect(selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
    snipwell_.Window.State.RomsListBox.ItemIndex = current.isValid() ? current.row() : -1;
  });
}

template <typename Handler> void MainWindow::Run(Handler &&handler) {
  handler();
  if (snipwell_.CloseWhenIdle && !State().Busy)
    QTimer::singleShot(0, this, &QWidget::close);
}

// ---- The window layer ----

void MainWindow::Pump() {
  QCoreApplication::processEvents();
}

void MainWindow::ShowMessage(const std::string &text) {
  dialogs_.ShowMessage(this, text);
}

std::optional<std::string> MainWindow::PickFolder(const std::string &title, const std::string &startFolder) {
  return dialogs_.PickFolder(this, title, startFolder);
}

void MainWindow::OpenUrl(const std::string &url) {
  // Only the program's own pages are ever handed to the browser (the version document is
  // fetched, never shown).
  const WebAddresses &web = snipwell_.Web;
  for (const std::string *ours : {&web.MakersSite, &web.ForumThread, &web.Shop, &web.ProgramPage})
    if (url == *ours && (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)) {
      dialogs_.OpenUrl(url);
      return;
    }
}

void MainWindow::SetScanTimer(bool enabled) {
  if (enabled)
    scanTimer_.start();
  else
    scanTimer_.stop();
}

void MainWindow::StateChanged(const Change &change) {
  switch (change.Kind) {
  case ChangeKind::LogCleared:
    ui_->Memo1->clear();
    break;
  case ChangeKind::LogAppended:
    AppendLog(change.First, change.Count);
    break;
  case ChangeKind::ListReset:
    model_->Reset();
    if (!State().RomsList.empty())
      ShowSelection(0, State().RomsList.size() - 1);
    ShowListMode();
    break;
  case ChangeKind::EntriesAppended:
    model_->Appended(change.First, change.Count);
    break;
  case ChangeKind::EntriesChanged:
    // Only selection marks change after an entry is listed: the view's selection shows them,
    // the rows' text stays (announcing it changed would make the view lay itself out again).
    if (change.Count > 0)
      ShowSelection(change.First, change.First + change.Count - 1);
    break;
  case ChangeKind::ListMode:
    ShowListMode();
    break;
  case ChangeKind::Labels:
    ShowLabels();
    break;
  case ChangeKind::Gauges:
    ShowGauges();
    break;
  case ChangeKind::Controls:
    ShowControls();
    break;
  case ChangeKind::Options:
    ShowOptions();
    break;
  }
}

void MainWindow::AppendLog(size_t first, size_t count) {
  const auto &lines = State().Memo1.Lines;
  const size_t end = std::min(first + count, lines.size());
  if (first >= end)
    return;
  QString text;
  for (size_t i = first; i < end; ++i) {
    if (i > first)
      text += '\n';
    text += Text(lines[i]);
  }
  ui_->Memo1->appendPlainText(text);
  // As a page-down after each line would: the newest lines in view.
  QScrollBar *bar = ui_->Memo1->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MainWindow::ShowLabels() {
  const LabelTexts &labels = State().Labels;
  ui_->Label4->setText(Text(labels.Label4));
  ui_->Label3->setText(Text(labels.Label3));
  ui_->Label5->setText(Text(labels.Label5));
  ui_->LabelComplete->setText(Text(labels.LabelComplete));
  ui_->LabelSavings->setText(Text(labels.LabelSavings));
}

void MainWindow::ShowGauges() {
  ui_->SingleProgress->setValue(GaugeValue(State().SingleProgress));
  ui_->ProgressBar1->setValue(GaugeValue(State().ProgressBar1));
}

void MainWindow::ShowControls() {
  const ControlStates &c = State().Controls;
  ui_->ScanButton->setEnabled(c.ScanButton);
  ui_->TrimButton->setEnabled(c.TrimButton);
  ui_->ClearButton->setEnabled(c.ClearButton);
  ui_->StopButton->setEnabled(c.StopButton);
  for (QWidget *w : {static_cast<QWidget *>(ui_->ZipSupport), static_cast<QWidget *>(ui_->ProcessSelect),
                     static_cast<QWidget *>(ui_->RecurseScan)})
    w->setEnabled(c.ScanOptions);
  ui_->ShowLogButton->setEnabled(c.ShowLogButton);
  ui_->FlatGroupBox1->setEnabled(c.FileOptions);
  // Our safety options go with the file options.
  ui_->VerifyFiller->setEnabled(c.FileOptions);
  ui_->DryRun->setEnabled(c.FileOptions);
  ui_->RomInfoBut->setEnabled(c.RomInfoBut);
  ui_->CheatsButton->setEnabled(c.HiddenButtons);
  ui_->Arm7FixBut->setEnabled(c.HiddenButtons);
  ui_->ThroughBrickCheckBut->setEnabled(c.HiddenButtons);
  setCursor(c.BusyCursor ? Qt::WaitCursor : Qt::ArrowCursor);
}

void MainWindow::ShowOptions() {
  const MainOptions &o = State().Options;
  showingOptions_ = true;
  ui_->ModeOverwrite->setChecked(o.ModeOverwrite());
  ui_->ModeBackup->setChecked(o.ModeBackup());
  ui_->ModeFolder->setChecked(o.ModeFolder());
  ui_->notoverwrite->setChecked(o.notoverwrite);
  ui_->Edit1->setText(PathToQt(o.Edit1));
  ui_->RemoveNames->setChecked(o.RemoveNames);
  ui_->ProcessSelect->setChecked(o.ProcessSelect);
  ui_->SramP->setChecked(o.SramP);
  ui_->OnlyPatch->setChecked(o.OnlyPatch);
  ui_->RecurseScan->setChecked(o.RecurseScan);
  ui_->ZipSupport->setChecked(o.ZipSupport);
  ui_->VerifyFiller->setChecked(o.VerifyFiller);
  ui_->DryRun->setChecked(o.DryRun);
  ui_->UseBackgrounds->setChecked(o.UseBackgrounds);
  ui_->DisableBackground->setChecked(o.DisableBackground);
  ui_->CheckNewVer->setChecked(o.CheckNewVer);
  ui_->TopWind->setChecked(o.TopWind);
  ui_->BlendTrackBar->setValue(o.BlendTrackBar);
  ui_->inputfold->setText(PathToQt(State().inputfold));
  showingOptions_ = false;
  // What a restored option sets off at once: the band of windows on top, the opacity.
  if (TopMostWindow1 != nullptr)
    TopMostWindow1->SetAlwaysOnTop(o.AlwaysOnTop);
  BlendTrackBarChange();
}

void MainWindow::OptionsEdited() {
  if (showingOptions_)
    return;
  MainOptions &o = snipwell_.Window.State.Options;
  o.Mode = ui_->ModeFolder->isChecked()   ? OutputMode::Folder
           : ui_->ModeBackup->isChecked() ? OutputMode::Backup
                                          : OutputMode::Overwrite;
  o.notoverwrite = ui_->notoverwrite->isChecked();
  o.RemoveNames = ui_->RemoveNames->isChecked();
  o.ProcessSelect = ui_->ProcessSelect->isChecked();
  o.SramP = ui_->SramP->isChecked();
  o.OnlyPatch = ui_->OnlyPatch->isChecked();
  o.RecurseScan = ui_->RecurseScan->isChecked();
  o.ZipSupport = ui_->ZipSupport->isChecked();
  o.VerifyFiller = ui_->VerifyFiller->isChecked();
  o.DryRun = ui_->DryRun->isChecked();
  o.UseBackgrounds = ui_->UseBackgrounds->isChecked();
  o.DisableBackground = ui_->DisableBackground->isChecked();
  o.CheckNewVer = ui_->CheckNewVer->isChecked();
  o.TopWind = ui_->TopWind->isChecked();
  o.BlendTrackBar = ui_->BlendTrackBar->value();
}

void MainWindow::ShowListMode() {
  const RomsListMode &mode = State().RomsListBox;
  QListView *view = ui_->RomsList;
  view->setSelectionMode(mode.MultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  view->setVerticalScrollBarPolicy(mode.ScrollButtons ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  showingSelection_ = true;
  const QModelIndex current = view->currentIndex();
  if (mode.ItemIndex < 0 || mode.ItemIndex >= model_->rowCount()) {
    if (current.isValid())
      view->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
  } else if (!current.isValid() || current.row() != mode.ItemIndex) {
    view->selectionModel()->setCurrentIndex(model_->index(static_cast<int>(mode.ItemIndex)),
                                            QItemSelectionModel::NoUpdate);
  }
  showingSelection_ = false;
  if (model_->rowCount() > 0)
    ShowSelection(0, static_cast<size_t>(model_->rowCount()) - 1);
}

void MainWindow::ShowSelection(size_t first, size_t last) {
  const auto &entries = State().RomsList;
  const size_t rows = static_cast<size_t>(model_->rowCount());
  last = std::min({last, rows == 0 ? 0 : rows - 1, entries.empty() ? 0 : entries.size() - 1});
  if (rows == 0 || entries.empty() || first > last)
    return;
  QItemSelectionModel *selection = ui_->RomsList->selectionModel();
  showingSelection_ = true;
  QItemSelection marked, unmarked;
  int lastMarked = -1;
  for (size_t i = first; i <= last;) {
    const bool on = entries[i].Selected;
    size_t j = i;
    while (j + 1 <= last && entries[j + 1].Selected == on)
      ++j;
    (on ? marked : unmarked).select(model_->index(static_cast<int>(i)), model_->index(static_cast<int>(j)));
    if (on)
      lastMarked = static_cast<int>(j);
    i = j + 1;
  }
  if (ui_->RomsList->selectionMode() == QAbstractItemView::SingleSelection) {
    // One entry shows as selected: the latest one marked (the run marks each entry it takes).
    if (lastMarked >= 0) {
      const QModelIndex index = model_->index(lastMarked);
      selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      ui_->RomsList->scrollTo(index);
    } else {
      selection->select(unmarked, QItemSelectionModel::Deselect);
    }
  } else {
    selection->select(unmarked, QItemSelectionModel::Deselect);
    selection->select(marked, QItemSelectionModel::Select);
  }
  showingSelection_ = false;
}

void MainWindow::SelectionEdited(const QItemSelection &selected, const QItemSelection &deselected) {
  if (showingSelection_)
    return;
  WindowCore &window = snipwell_.Window;
  for (const QItemSelectionRange &range : deselected)
    for (int row = range.top(); row <= range.bottom(); ++row)
      window.SetSelected(static_cast<size_t>(row), false);
  for (const QItemSelectionRange &range : selected)
    for (int row = range.top(); row <= range.bottom(); ++row)
      window.SetSelected(static_cast<size_t>(row), true);
}

// ---- Rom Info, the log window ----

void MainWindow::RomInfo1Click() {
  const RomInfoRequest request = snipwell_.RomInfo1Click();
  switch (request.What) {
  case RomInfoRequest::Action::Nothing:
    break;
  case RomInfoRequest::Action::Message:
    ShowMessage(request.Message);
    break;
  case RomInfoRequest::Action::Report: {
    auto *report = new TRomInfo(request, this);
    report->show();
    break;
  }
  }
}

void MainWindow::ShowRomsListMenu(const QPoint &at) {
  QMenu *menu = new QMenu(this);
  menu->setObjectName("PopupMenu1");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction *info = menu->addAction("Rom Info");
  info->setObjectName("RomInfo1");
  connect(info, &QAction::triggered, this, [this] { RomInfo1Click(); });
  menu->popup(ui_->RomsList->viewport()->mapToGlobal(at));
}

void MainWindow::ShowLogButtonClick() {
  auto *log = new TLogWindow(dialogs_, snipwell_.LogSnapshot(), this);
  log->setWindowModality(Qt::ApplicationModal);
  log->show();
}

// ---- The background ----

void MainWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (formShown_)
    return;
  formShown_ = true;
  // Once the window is on the screen: the version check at the end waits for the network
  // while the window stays live.
  QTimer::singleShot(0, this, &MainWindow::FormShow);
}

void MainWindow::FormShow() {
  Run([this] { snipwell_.FormShow([this](const BackgroundDecision &decision) { ShowBackground(decision); }); });
}

void MainWindow::ShowBackground(const BackgroundDecision &decision) {
  if (BackgroundImage == nullptr)
    return;
  switch (decision.Show) {
  case BackgroundShown::None:
    // The plain colour of the window.
    delete BackgroundImage;
    BackgroundImage = nullptr;
    break;
  case BackgroundShown::BuiltIn:
    break;
  case BackgroundShown::File:
    BackgroundImage->setPixmap(QPixmap::fromImage(ImageOf(decision.Image)));
    break;
  }
}

void MainWindow::BgChangeButClick() {
  const auto choice = snipwell_.BgChangeButClick(PathFromQt(QCoreApplication::applicationDirPath()));
  if (!choice)
    return;
  auto *wizard = new TBgWizard(dialogs_, *choice, snipwell_.Settings, this);
  connect(wizard, &TBgWizard::TryBackground, this, &MainWindow::TryBackground);
  wizard->setWindowModality(Qt::ApplicationModal);
  wizard->show();
}

void MainWindow::TryBackground(const QImage &picture) {
  if (BackgroundImage != nullptr)
    BackgroundImage->setPixmap(QPixmap::fromImage(picture));
}

void MainWindow::DisableBackgroundClick() {
  // Restoring the option while the window is created clicks nothing; a click once it is shown
  // ends the program so that the change applies at the next start.
  if (isVisible())
    BgTimer.start();
}

void MainWindow::BgTimerTimer() {
  BgTimer.stop();
  ShowMessage("Restart required");
  SaveSettings();
  // A run or a scan under way is stopped at its next step (its output is never left half
  // written) and the program ends once control is back in the event loop.
  if (State().Busy && !State().HaltRequested)
    snipwell_.StopButtonClick();
  EndProgram(0);
}

void MainWindow::SaveSettings() {
  if (settings_ == nullptr)
    return;
  try {
    snipwell_.SaveSettings(*settings_);
  } catch (const std::exception &error) {
    ShowMessage(error.what());
  }
}

// ---- The conveniences ----

void MainWindow::TopWindClick() {
  TopMostWindow1->SetAlwaysOnTop(ui_->TopWind->isChecked());
}

void MainWindow::BlendTrackBarChange() {
  // The slider's range keeps the window between 100 of 255 and opaque.
  setWindowOpacity(ui_->BlendTrackBar->value() / 255.0);
}

void MainWindow::AboutButtonClick() {
  auto *about = new TAboutWindow(
      snipwell_.Web, [this](const std::string &url) { OpenUrl(url); }, this);
  about->setWindowModality(Qt::ApplicationModal);
  about->show();
}

void MainWindow::DragStart(const QMouseEvent &event) {
  dragArmed_ = event.button() == Qt::LeftButton;
  dragMoved_ = false;
  systemMove_ = false;
  dragFrom_ = event.globalPosition().toPoint();
  windowFrom_ = pos();
}

bool MainWindow::DragWindow(const QMouseEvent &event) {
  if (!(event.buttons() & Qt::LeftButton) || !dragArmed_)
    return false;
  if (systemMove_)
    return true;
  if (!dragMoved_) {
    dragMoved_ = true;
    // The platform moves the window with the mouse until the button is released.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
      systemMove_ = true;
      return true;
    }
  }
  // No such move here: the window follows the mouse, snapping to the screen's edges.
  const QPoint to = windowFrom_ + (event.globalPosition().toPoint() - dragFrom_);
  QScreen *screen = this->screen();
  movingItself_ = true;
  move(screen != nullptr ? SnapToScreenEdges(QRect(to, frameGeometry().size()), screen->availableGeometry()) : to);
  movingItself_ = false;
  return true;
}

void MainWindow::SnapToScreen() {
  QScreen *screen = this->screen();
  if (screen == nullptr || !isVisible())
    return;
  const QPoint to = SnapToScreenEdges(frameGeometry(), screen->availableGeometry());
  if (to != pos()) {
    movingItself_ = true;
    move(to);
    movingItself_ = false;
  }
}

void MainWindow::moveEvent(QMoveEvent *event) {
  QWidget::moveEvent(event);
  // A move the platform made (a drag it carries out, the keyboard): snap once it has rested.
  if (!movingItself_ && isVisible())
    snapTimer_.start();
}

void MainWindow::mousePressEvent(QMouseEvent *event) {
  DragStart(*event);
  QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event) {
  if (!DragWindow(*event))
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event) {
  dragArmed_ = false;
  QWidget::mouseReleaseEvent(event);
}

// ---- Closing, drops ----

void MainWindow::closeEvent(QCloseEvent *event) {
  if (snipwell_.FormCloseQuery()) {
    scanTimer_.stop();
    BgTimer.stop();
    SaveSettings();
    event->accept();
    return;
  }
  // Busy: Stop was pressed; the window closes once the loop has honoured it.
  event->ignore();
}

bool MainWindow::AcceptsDrop(const QMimeData *mime) const {
  return mime != nullptr && mime->hasUrls() && State().Controls.ScanButton;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
  if (AcceptsDrop(event->mimeData()))
    event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event) {
  if (AcceptsDrop(event->mimeData()))
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event) {
  TakeDrop(event);
}

bool MainWindow::MouseFilter(QObject *watched, QMouseEvent *mouse) {
  const bool leftRelease = mouse->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton;
  if (watched == ui_->CheckNewVer && leftRelease) {
    // The box toggles first; the check then acts on its new state. Other buttons and the
    // keyboard toggle it without a check.
    static_cast<QObject *>(ui_->CheckNewVer)->event(mouse);
    Run([this] { snipwell_.CheckNewVerMouseUp(); });
    return true;
  }
  const bool actingLabel = watched == ui_->Label2 || watched == ui_->Label6 || watched == ui_->Image1;
  if (actingLabel && mouse->type() == QEvent::MouseButtonPress)
    DragStart(*mouse); // the press goes on to the window's surface
  if (actingLabel && leftRelease && !dragMoved_ &&
      static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint())) {
    // A click on one of the labels that act (and not the end of a drag that began on one).
    if (watched == ui_->Label2)
      Run([this] { snipwell_.Label2Click(); });
    else if (watched == ui_->Label6)
      snipwell_.Label6Click();
    else
      snipwell_.Image1Click();
    return true;
  }
  if (watched == BackgroundImage || watched == ui_->RomsList->viewport()) {
    // The picture and the list move the window as its free surface does.
    if (mouse->type() == QEvent::MouseButtonPress)
      DragStart(*mouse);
    else if (mouse->type() == QEvent::MouseMove && DragWindow(*mouse))
      return true;
    else if (mouse->type() == QEvent::MouseButtonRelease)
      dragArmed_ = false;
  }
  return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseMove:
    if (MouseFilter(watched, static_cast<QMouseEvent *>(event)))
      return true;
    break;
  default:
    break;
  }
  if (watched == ui_->RomsList->viewport()) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto *drag = static_cast<QDragMoveEvent *>(event);
      if (AcceptsDrop(drag->mimeData()))
        drag->acceptProposedAction();
      else
        drag->ignore();
      return true;
    }
    case QEvent::Drop:
      TakeDrop(static_cast<QDropEvent *>(event));
      return true;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::TakeDrop(QDropEvent *event) {
  std::vector<std::string> paths;
  if (event->mimeData() != nullptr)
    for (const QUrl &url : event->mimeData()->urls())
      if (url.isLocalFile())
        paths.push_back(PathFromQt(url.toLocalFile()));
  if (DropPaths(paths))
    event->acceptProposedAction();
  else
    event->ignore();
}

bool MainWindow::DropPaths(const std::vector<std::string> &paths) {
  if (paths.empty() || State().Busy || !State().Controls.ScanButton)
    return false;
  // Handled from the event loop: a drop scans folders and pumps for a long time, and the
  // platform's drop protocol waits for the drop event to return.
  QTimer::singleShot(0, this, [this, paths] { Run([&] { snipwell_.JvAppEvents1Message(paths); }); });
  return true;
}

} // namespace snipwell::app
