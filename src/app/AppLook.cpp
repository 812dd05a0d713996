// Fonts, style and pictures of the windows.
#include "app/AppLook.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QScreen>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace snipwell::app {

namespace {

// Where Debian's fonts-wine keeps its Tahoma-compatible font (not in fontconfig's folders).
const char *const TahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};

// Nothing is loaded when some installed family is already named Tahoma in any case; otherwise each
// of the two files that exists is registered, and missing ones are skipped without a message.
void LoadTahoma() {
  if (QFontDatabase::families().contains("Tahoma", Qt::CaseInsensitive))
    return;
  for (const char *file : TahomaFiles)
    if (QFile::exists(file))
      QFontDatabase::addApplicationFont(file);
}

// The flat look: buttons drawn as thin frames over the background, transparent options,
// labels and memo, and the gauges in their colours with a white border.
const char *const StyleSheet = R"(
QPushButton {
  border: 1px solid #8c7f9c; border-radius: 2px; padding: 0px 1px;
  background: rgba(255, 255, 255, 150); color: #202020;
}
QPushButton:hover { background: rgba(255, 255, 255, 215); border-color: #6a5a80; }
QPushButton:pressed { background: rgba(230, 215, 240, 230); }
QPushButton:disabled { color: #8a8a8a; border-color: #b9b2c2; background: rgba(255, 255, 255, 90); }
QCheckBox, QRadioButton { spacing: 4px; }
QCheckBox::indicator, QRadioButton::indicator { width: 13px; height: 13px; }
QGroupBox#FlatGroupBox1 {
  border: 1px solid #a89cb8; border-radius: 2px; margin-top: 6px; background: transparent;
}
QGroupBox#FlatGroupBox1::title { subcontrol-origin: margin; left: 6px; padding: 0px; }
#FlatGroupBox1 > QLineEdit#Edit1 { background: transparent; border: 1px solid #a89cb8; }
#REriz > QPlainTextEdit#Memo1 { background: transparent; border: none; }
QListView#RomsList { border: 1px solid #8c7f9c; background: white; }
QProgressBar { border: 1px solid white; background: rgba(255, 255, 255, 120); }
QProgressBar#SingleProgress::chunk { background: rgb(248, 97, 168); }
QProgressBar#ProgressBar1::chunk { background: rgb(251, 162, 242); }
QToolButton { border: 1px solid transparent; border-radius: 2px; background: transparent; }
QToolButton:hover { border-color: #8c7f9c; background: rgba(255, 255, 255, 150); }
QToolButton:checked { border-color: #6a5a80; background: rgba(230, 215, 240, 200); }
)";

} // namespace

// Pixel size rather than point size, so the text keeps its height in pixels whatever the screen's
// DPI.
QFont Tahoma(int pixelHeight) {
  QFont font("Tahoma");
  font.setPixelSize(pixelHeight);
  return font;
}

// The sans-serif hint steers Qt's fallback when no Arial or alias is found.
QFont Arial(int pixelHeight) {
  QFont font("Arial");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

// Tahoma is loaded before it is set as the application and tooltip font, so the family exists when
// those fonts are matched; the style sheet is applied over the Fusion style.
void SetUpApplication(QApplication &app) {
  LoadTahoma();
  app.setStyle(QStyleFactory::create("Fusion"));
  app.setFont(Tahoma());
  QToolTip::setFont(Tahoma());
  app.setStyleSheet(StyleSheet);
  app.setWindowIcon(QIcon(Picture("snipwell.png")));
}

// A file missing from the resources gives a null pixmap, not an error.
QPixmap Picture(const QString &file) {
  return QPixmap(":/pictures/" + file);
}

// "folder" gives folder.png for the normal state and folder-disabled.png, which Qt draws while the
// widget is disabled.
QIcon Glyph(const QString &name) {
  QIcon icon;
  icon.addPixmap(Picture(name + ".png"), QIcon::Normal);
  icon.addPixmap(Picture(name + "-disabled.png"), QIcon::Disabled);
  return icon;
}

// frameGeometry includes the window frame, so the whole outer window is centred on the screen's
// available area; with no screen at all the window is left where it is.
void CentreOnScreen(QWidget &window) {
  QScreen *screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

// The view wraps the picture's bytes without copying, with rows of Width * 3 bytes (1731 for a
// 577-wide picture); copy() gives the returned image its own pixels, so it stays valid after the
// picture is gone. An empty picture gives a null image.
QImage ImageOf(const snipwell::Picture &picture) {
  if (picture.Empty())
    return {};
  const QImage view(picture.Rgb.data(), picture.Width, picture.Height, picture.Width * 3, QImage::Format_RGB888);
  return view.copy();
}

} // namespace snipwell::app
