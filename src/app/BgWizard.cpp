// The background wizard.
#include "app/BgWizard.h"

#include "app/AppDialogs.h"
#include "app/AppLook.h"
#include "app/CropWizard.h"
#include "io/FileSystem.h"
#include "shell/Settings.h"
#include "ui_BgWizard.h"

#include <new>

namespace snipwell::app {

namespace {

constexpr const char *WrongSize = "Picture must be 577 x 432. Use the stretch or cropping wizard";

// The extension is compared in lower case, so "a.JPG" passes and "a.jpeg" does not.
bool IsJpgName(const std::string &path) {
  return ToLowerAscii(FileExtension(path)) == ".jpg";
}

} // namespace

// settings may be null; then closing the wizard stores nothing.
TBgWizard::TBgWizard(AppDialogs &dialogs, const WizardChoice &choice, SettingsStore *settings, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TBgWizard>()), dialogs_(dialogs), settings_(settings) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(Tahoma());
  setFixedSize(577, 555);
  ui_->FlatButton4->setIcon(Glyph("folder"));
  ui_->FlatButton4->setIconSize({16, 16});
  // The picture lies under the buttons' row, clipped by the window when it is larger.
  ui_->Image1->lower();

  // FormCreate: the stored choice.
  ui_->BgsPath->setText(PathToQt(choice.BgsPath));
  ui_->FixedBgPath->setText(PathToQt(choice.FixedBgPath));
  // Both unchecked is a state a stored choice can have; a button group would not allow it.
  ui_->RandomBgs->setAutoExclusive(false);
  ui_->FixedBg->setAutoExclusive(false);
  ui_->RandomBgs->setChecked(choice.RandomBgs);
  ui_->FixedBg->setChecked(choice.FixedBg);
  // Exclusivity returns only after both states are set, so the stored states are kept as they are,
  // while the user's clicks from here on leave at most one checked.
  ui_->RandomBgs->setAutoExclusive(true);
  ui_->FixedBg->setAutoExclusive(true);

  connect(ui_->LoadPic, &QPushButton::clicked, this, &TBgWizard::LoadPicClick);
  connect(ui_->SavePic, &QPushButton::clicked, this, &TBgWizard::SavePicClick);
  connect(ui_->StretchPic, &QPushButton::clicked, this, &TBgWizard::StretchPicClick);
  connect(ui_->OpenCrop, &QPushButton::clicked, this, &TBgWizard::OpenCropClick);
  connect(ui_->FlatButton1, &QPushButton::clicked, this, &TBgWizard::FlatButton1Click);
  connect(ui_->FlatButton4, &QToolButton::clicked, this, &TBgWizard::FlatButton4Click);
  connect(ui_->Button1, &QPushButton::clicked, this, &TBgWizard::Button1Click);
  ui_->RandomBgs->setFocus();
  CentreOnScreen(*this);
}

TBgWizard::~TBgWizard() = default;

// Any std::exception from the handler becomes a message box and the wizard stays open; bad_alloc
// is caught first because it is also a std::exception and gets its own text; other thrown types
// pass through.
template <typename Handler> void TBgWizard::Guarded(Handler &&handler) {
  try {
    handler();
  } catch (const std::bad_alloc &) {
    dialogs_.ShowMessage(this, "Out of memory.");
  } catch (const std::exception &error) {
    dialogs_.ShowMessage(this, error.what());
  }
}

// Read from the widgets each time, so edits typed into the path fields are included.
WizardChoice TBgWizard::Choice() const {
  WizardChoice choice;
  choice.BgsPath = PathFromQt(ui_->BgsPath->text());
  choice.FixedBgPath = PathFromQt(ui_->FixedBgPath->text());
  choice.RandomBgs = ui_->RandomBgs->isChecked();
  choice.FixedBg = ui_->FixedBg->isChecked();
  return choice;
}

// Decoding comes before both assignments, so bytes that fail to decode throw and leave the
// previous picture and its bytes untouched; jpeg_ always holds the bytes that decode to picture_,
// and these are what SavePic writes.
void TBgWizard::SetWorkingPicture(std::vector<uint8_t> jpeg) {
  snipwell::Picture picture = DecodeJpeg(jpeg);
  jpeg_ = std::move(jpeg);
  picture_ = std::move(picture);
  ShowWorkingPicture();
}

// False both for a name that is not ".jpg" (no message shown) and when reading or decoding throws
// (after Guarded's message).
bool TBgWizard::LoadWorkingPicture(const std::string &path) {
  if (!IsJpgName(path))
    return false;
  bool loaded = false;
  Guarded([&] {
    SetWorkingPicture(ReadPictureFile(path));
    loaded = true;
  });
  return loaded;
}

// The label takes the picture's own size, so a picture larger than the window is clipped rather
// than scaled.
void TBgWizard::ShowWorkingPicture() {
  ui_->Image1->setPixmap(QPixmap::fromImage(ImageOf(picture_)));
  ui_->Image1->resize(picture_.Width, picture_.Height);
  ui_->Label3->setText(QString("Current Size: %1x%2").arg(picture_.Width).arg(picture_.Height));
  ui_->Label3->adjustSize();
}

// The save, crop and stretch buttons are enabled only by a successful load; a later failed load
// keeps the previous picture and the buttons as they were.
void TBgWizard::LoadPicClick() {
  const auto path = dialogs_.PickPicture(this);
  if (!path || !LoadWorkingPicture(*path))
    return;
  ui_->SavePic->setEnabled(true);
  ui_->OpenCrop->setEnabled(true);
  ui_->StretchPic->setEnabled(true);
}

// Either way the loaded file is now the working picture; only a picture of the background size has
// its absolute path stored.
void TBgWizard::FlatButton1Click() {
  const auto path = dialogs_.PickPicture(this);
  if (!path || !LoadWorkingPicture(*path))
    return;
  // Neither the choice between the radio buttons nor the file's length is looked at here:
  // the start-up test does that.
  if (picture_.Width == BackgroundWidth && picture_.Height == BackgroundHeight)
    ui_->FixedBgPath->setText(PathToQt(AbsolutePath(*path)));
  else
    dialogs_.ShowMessage(this, WrongSize);
}

// A folder that does not exist is ignored; an accepted one is stored with a trailing separator.
void TBgWizard::FlatButton4Click() {
  const auto folder = dialogs_.PickFolder(this, "Pick pictures folder", PathFromQt(ui_->BgsPath->text()));
  if (folder && DirectoryExists(*folder))
    ui_->BgsPath->setText(PathToQt(WithTrailingSeparator(*folder)));
}

// The stretched picture is encoded at quality 100 and decoded again through SetWorkingPicture, so
// picture_ shows the JPEG that would be saved, with its losses.
void TBgWizard::StretchPicClick() {
  Guarded([&] { SetWorkingPicture(EncodeJpeg(Stretch(picture_, BackgroundWidth, BackgroundHeight), 100)); });
}

// The crop wizard is application-modal but not run in a loop: this returns at once, and the
// callback later replaces the working picture, with any failure shown by Guarded.
void TBgWizard::OpenCropClick() {
  if (picture_.Empty())
    return;
  auto *crop = new TCropWizard(
      picture_, [this](std::vector<uint8_t> jpeg) { Guarded([&] { SetWorkingPicture(std::move(jpeg)); }); }, this);
  crop->setWindowModality(Qt::ApplicationModal);
  crop->show();
}

// The size is checked before any dialog opens, so a wrongly sized picture never reaches the save
// dialog.
void TBgWizard::SavePicClick() {
  if (picture_.Width != BackgroundWidth || picture_.Height != BackgroundHeight) {
    dialogs_.ShowMessage(this, WrongSize);
    return;
  }
  const auto path = dialogs_.PickPictureSaveFile(this);
  // The dialog adds no extension: a name without ".jpg" writes nothing.
  if (!path || !IsJpgName(*path))
    return;
  Guarded([&] { WritePictureFile(*path, jpeg_); });
}

// An empty working picture is sent as a null image.
void TBgWizard::Button1Click() {
  // No test of size or length: a trial shows whatever the wizard holds.
  emit TryBackground(ImageOf(picture_));
}

// Runs on accept, reject and close alike; the choice is stored first, and a failure to store it
// shows a message but the wizard still closes.
void TBgWizard::done(int result) {
  if (settings_ != nullptr)
    Guarded([&] { SaveWizardChoice(*settings_, Choice()); });
  QDialog::done(result);
}

} // namespace snipwell::app
