// The look shared by the windows: fonts, the flat style and the pictures.
#pragma once

#include "backgrounds/Picture.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

class QApplication;
class QWidget;

namespace snipwell::app {

// Tahoma at the given pixel height (the windows' font is 11 pixels). Where the system has no
// Tahoma, the Tahoma-compatible font of Debian's fonts-wine is loaded from its folder.
QFont Tahoma(int pixelHeight = 11);
// Arial at the given pixel height (fontconfig maps it to a metric-compatible font).
QFont Arial(int pixelHeight);
// Loads the fonts, the style and the tooltip font once per application.
void SetUpApplication(QApplication &app);

// A picture of our own from the resources (":/pictures/NAME.png"); glyphs come with their
// disabled state.
QIcon Glyph(const QString &name);
QPixmap Picture(const QString &file);

// A picture of the core as Qt draws it (a copy of its pixels).
QImage ImageOf(const snipwell::Picture &picture);

// Centres a window on the screen it is on (or the primary one).
void CentreOnScreen(QWidget &window);

} // namespace snipwell::app
