// The crop wizard: the user clicks a region's top-left corner, a frame follows the pointer with
// the size beside it, a second click ends the selection, and "Accept" hands the region to the
// background wizard that opened the window.
#pragma once

#include "backgrounds/Picture.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class TCropWizard;
}

namespace snipwell::app {

// The drawing surface (Image1): the picture at its own size from the top-left corner, and over
// it the selection's frame and the live size. Positions are told in picture pixels, kept
// inside the picture's edges (0 .. width, 0 .. height); the surface fills the scroll box when
// the picture is smaller, so a click beside it reaches the edge.
class CropSurface final : public QWidget {
  Q_OBJECT
public:
  explicit CropSurface(QWidget *parent = nullptr);

  void SetPicture(QImage picture);
  const QImage &CleanPicture() const { return picture_; }
  // The frame of rect (drawn normalized) with text at textAt; nullopt: the clean picture.
  void ShowFrame(std::optional<CropRect> rect, const QString &text = {}, QPoint textAt = {});

  QSize sizeHint() const override { return picture_.size(); }
  QSize minimumSizeHint() const override { return picture_.size(); }

signals:
  void MouseDown(QPoint at);
  void MouseMove(QPoint at);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

private:
  QPoint Clamped(QPointF position) const;
  QRect OverlayArea() const;

  QImage picture_;
  std::optional<CropRect> frame_;
  QString text_;
  QPoint textAt_;
};

class TCropWizard final : public QDialog {
  Q_OBJECT
public:
  // picture: the background wizard's working picture. accepted receives the region, encoded
  // at quality 100, when "Accept" is pressed; nothing else passes anything back.
  TCropWizard(const snipwell::Picture &picture, std::function<void(std::vector<uint8_t>)> accepted,
              QWidget *parent = nullptr);
  ~TCropWizard() override;

  // The outer size of the window for a picture of w x h pixels.
  static QSize OuterSize(int w, int h);

  // 1: waiting for the top-left click, 2: the frame follows the pointer, 0: complete.
  int CropStage = 1;
  snipwell::CropRect CropRect;

  void Image1MouseDown(QPoint at);
  void Image1MouseMove(QPoint at);
  void FlatButton1Click(); // "Accept"
  void FlatButton3Click(); // "Reset"

private:
  std::unique_ptr<Ui::TCropWizard> ui_;
  snipwell::Picture CleanPicture;
  std::function<void(std::vector<uint8_t>)> accepted_;
};

} // namespace snipwell::app
