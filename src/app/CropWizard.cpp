// The crop wizard and its drawing surface.
#include "app/CropWizard.h"

#include "app/AppLook.h"
#include "ui_CropWizard.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace snipwell::app {

namespace {

const QColor FramePen(128, 0, 128);
const QString FirstCorner = "Left Click on Top-Left corner to crop";
const QString SecondCorner = "Left Click on Bottom-Right corner to crop";

// Right and Bottom are one past the region, while QRect's corners are inclusive: Left 10 and Right
// 20 give a QRect from x 10 to 19, 10 pixels wide.
QRect FrameRect(const CropRect &rect) {
  // The frame's outline covers the region's first and last rows and columns.
  return QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1));
}

} // namespace

// ---- The drawing surface ----

CropSurface::CropSurface(QWidget *parent) : QWidget(parent) {
  // Move events arrive without a button held, so the frame can follow the pointer during stage 2.
  setMouseTracking(true);
  // paintEvent fills every pixel it is asked for, first with the window colour and then with the
  // picture, so Qt need not erase beforehand.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// A new picture drops any frame, and the minimum size makes the scroll box scroll rather than
// shrink the surface.
void CropSurface::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  frame_.reset();
  setMinimumSize(picture_.size());
  updateGeometry();
  update();
}

// The area an overlay covers: the outline with a margin, united with the size text's measured box.
// It is empty without a frame, so text never shows without one.
QRect CropSurface::OverlayArea() const {
  if (!frame_)
    return {};
  const QRect text(textAt_, QFontMetrics(font()).size(0, text_));
  return FrameRect(*frame_).adjusted(-1, -1, 2, 2).united(text.adjusted(-2, -2, 2, 2));
}

// The old area is invalidated before the state changes and the new one after; without the first
// update, the previous frame would stay on screen.
void CropSurface::ShowFrame(std::optional<CropRect> rect, const QString &text, QPoint textAt) {
  update(OverlayArea());
  frame_ = rect;
  if (frame_)
    *frame_ = NormalizeCrop(*frame_, picture_.width(), picture_.height());
  text_ = text;
  textAt_ = textAt;
  update(OverlayArea());
}

// Only the exposed rectangle is drawn, taken from the same place in the picture, since the picture
// sits at (0, 0).
void CropSurface::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().window());
  painter.drawImage(event->rect().topLeft(), picture_, event->rect());
  if (!frame_)
    return;
  // A purple outline and a white diagonal cross-hatch whose gaps show the picture.
  painter.setPen(QPen(FramePen, 1));
  painter.setBrush(QBrush(Qt::white, Qt::DiagCrossPattern));
  const QRect frame = FrameRect(*frame_);
  // A stroked QRect covers its size plus the pen width, so shrinking it by one puts the outline on
  // FrameRect's last row and column.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  if (!text_.isEmpty()) {
    painter.setPen(Qt::black);
    painter.drawText(QRect(textAt_, QSize(1000, 100)), Qt::AlignLeft | Qt::AlignTop, text_);
  }
}

// Rounds to the nearest pixel and clamps to 0 .. width inclusive. On a 640-wide picture a click at
// x 700 gives 640, the exclusive right edge, so a region can reach the last column.
QPoint CropSurface::Clamped(QPointF position) const {
  const QPoint at = position.toPoint();
  return {std::clamp(at.x(), 0, picture_.width()), std::clamp(at.y(), 0, picture_.height())};
}

void CropSurface::mousePressEvent(QMouseEvent *event) {
  // Any button.
  emit MouseDown(Clamped(event->position()));
}

// Sent on every move; TCropWizard ignores it outside stage 2.
void CropSurface::mouseMoveEvent(QMouseEvent *event) {
  emit MouseMove(Clamped(event->position()));
}

// ---- The window ----

TCropWizard::TCropWizard(const snipwell::Picture &picture, std::function<void(std::vector<uint8_t>)> accepted,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TCropWizard>()), CleanPicture(picture), accepted_(std::move(accepted)) {
  ui_->setupUi(this);
  // The window deletes itself once closed, whether by Accept, Cancel or the title bar.
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(Tahoma());
  ui_->Label2->setFont(Tahoma(8));
  // The surface shows a copy, and CleanPicture stays separate as the source of the crop.
  ui_->Image1->SetPicture(ImageOf(CleanPicture));
  ui_->Label1->adjustSize();

  connect(ui_->Image1, &CropSurface::MouseDown, this, &TCropWizard::Image1MouseDown);
  connect(ui_->Image1, &CropSurface::MouseMove, this, &TCropWizard::Image1MouseMove);
  connect(ui_->FlatButton1, &QPushButton::clicked, this, &TCropWizard::FlatButton1Click);
  connect(ui_->FlatButton2, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->FlatButton3, &QPushButton::clicked, this, &TCropWizard::FlatButton3Click);

  // The outer size follows the picture; the frame is taken to be as wide as the opener's.
  QSize margins;
  // setFixedSize sets the client size, so the opener's frame thickness is taken off the outer
  // size. Without an opener the outer size is used as the client size.
  if (parent != nullptr)
    margins = parent->window()->frameGeometry().size() - parent->window()->geometry().size();
  setFixedSize(OuterSize(CleanPicture.Width, CleanPicture.Height) - margins);
  CentreOnScreen(*this);
}

TCropWizard::~TCropWizard() = default;

// The picture plus 30 by 70 for the controls, clamped to 430 .. 1000 wide and 200 .. 740 high. For
// example, 800x600 gives 830x670, and 2000x100 gives 1000x200.
QSize TCropWizard::OuterSize(int w, int h) {
  int width = w + 30, height = h + 70;
  if (height < 200)
    height = 200;
  if (width < 430)
    width = 430;
  if (width > 1000)
    width = 1000;
  if (height > 740)
    height = 740;
  return {width, height};
}

// Clicks in stage 0 do nothing until Reset.
void TCropWizard::Image1MouseDown(QPoint at) {
  switch (CropStage) {
  case 1:
    CropRect.Left = at.x();
    CropRect.Top = at.y();
    CropStage = 2;
    ui_->Label1->setText(SecondCorner);
    break;
  case 2: {
    CropRect.Right = at.x();
    CropRect.Bottom = at.y();
    // The corners may come in any order. For example, a first click at (50,40) and a second at
    // (10,40) give 40x0, which is empty, so stage 2 goes on.
    const snipwell::CropRect region = NormalizeCrop(CropRect, CleanPicture.Width, CleanPicture.Height);
    const int w = region.Right - region.Left, h = region.Bottom - region.Top;
    if (w == 0 || h == 0) {
      // Nothing to cut out: the selection goes on until the corner gives a region.
      ui_->Label1->setText(QString("Empty region (%1x%2) - ").arg(w).arg(h) + SecondCorner);
      break;
    }
    ui_->FlatButton1->setEnabled(true);
    CropStage = 0;
    // No text is passed, so the live size disappears from the surface.
    ui_->Image1->ShowFrame(CropRect);
    ui_->Label1->setText(QString("Ready - %1x%2").arg(w).arg(h));
    break;
  }
  default:
    break;
  }
  ui_->Label1->adjustSize();
}

void TCropWizard::Image1MouseMove(QPoint at) {
  if (CropStage != 2)
    return;
  // The size whichever way the pointer lies from the first corner.
  ui_->Label2->setText(QString("%1x%2").arg(std::abs(at.x() - CropRect.Left)).arg(std::abs(at.y() - CropRect.Top)));
  ui_->Label2->adjustSize();
  CropRect.Right = at.x();
  CropRect.Bottom = at.y();
  // The size text is drawn 20 pixels left of and 5 below the pointer.
  ui_->Image1->ShowFrame(CropRect, ui_->Label2->text(), at + QPoint(-20, 5));
}

// Reset starts over: the first-corner prompt, no frame, and Accept disabled.
void TCropWizard::FlatButton3Click() {
  ui_->Label1->setText(FirstCorner);
  ui_->Label1->adjustSize();
  CropStage = 1;
  ui_->Image1->ShowFrame(std::nullopt);
  ui_->FlatButton1->setEnabled(false);
}

// Only a completed, non-empty selection is accepted; the callback runs before the window closes
// and deletes itself.
void TCropWizard::FlatButton1Click() {
  if (CropStage != 0)
    return;
  // Cut from the untouched picture: the frame is never part of the result.
  const snipwell::Picture region = Crop(CleanPicture, CropRect);
  accepted_(EncodeJpeg(region, 100));
  close();
}

} // namespace snipwell::app
