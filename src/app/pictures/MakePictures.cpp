// Draws the window's pictures at build time: the built-in background (a JPEG of 577 x 432),
// the window icon and the glyphs of the picture buttons. Everything is drawn from shapes, so
// the pictures need no font and no file from anywhere else.
//
// Usage: snipwell_pictures OUTPUT_FOLDER
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor Pink(248, 97, 168); // the gauge colours of the window
const QColor Lilac(251, 162, 242);
const QColor Ink(52, 48, 70); // glyph outlines
const QColor InkDisabled(150, 150, 160);

QImage NewImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The background: a pale pastel field, a soft band of light and rounded shapes that never get
// dark, so the labels, the log and the check boxes drawn over it stay legible.
QImage Background() {
  QImage image(577, 432, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient field(0, 0, 577, 432);
  field.setColorAt(0.0, QColor(253, 240, 248));
  field.setColorAt(0.55, QColor(244, 236, 252));
  field.setColorAt(1.0, QColor(234, 242, 252));
  p.fillRect(image.rect(), field);

  // Diagonal ribbons.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 7; ++i) {
    QColor c = i % 2 == 0 ? Pink : Lilac;
    c.setAlpha(18 + 4 * (i % 3));
    QPainterPath ribbon;
    const double x = -200 + i * 120;
    ribbon.moveTo(x, 432);
    ribbon.cubicTo(x + 120, 300, x + 260, 220, x + 420, 0);
    ribbon.lineTo(x + 470, 0);
    ribbon.cubicTo(x + 300, 230, x + 170, 310, x + 60, 432);
    ribbon.closeSubpath();
    p.fillPath(ribbon, c);
  }
  // Soft circles.
  const struct {
    double x, y, r;
    QColor c;
  } circles[] = {{520, 60, 140, Lilac}, {60, 380, 120, Pink}, {300, 210, 90, Lilac}, {450, 370, 70, Pink}};
  for (const auto &circle : circles) {
    QRadialGradient glow(circle.x, circle.y, circle.r);
    QColor inner = circle.c;
    inner.setAlpha(60);
    QColor outer = circle.c;
    outer.setAlpha(0);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    p.setBrush(glow);
    p.drawEllipse(QPointF(circle.x, circle.y), circle.r, circle.r);
  }
  // A light band behind the result labels and the log.
  QLinearGradient band(0, 290, 0, 404);
  band.setColorAt(0, QColor(255, 255, 255, 0));
  band.setColorAt(0.2, QColor(255, 255, 255, 110));
  band.setColorAt(0.8, QColor(255, 255, 255, 110));
  band.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRectF(0, 290, 577, 114), band);
  return image;
}

// A DS-style cartridge with a dashed cut line and a pair of blades across its lower end.
void DrawCartridge(QPainter &p, double size) {
  const double s = size / 256.0;
  p.save();
  p.scale(s, s);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.moveTo(48, 28);
  body.lineTo(184, 28);
  body.lineTo(212, 56);
  body.lineTo(212, 228);
  body.lineTo(48, 228);
  body.closeSubpath();
  QLinearGradient fill(48, 28, 212, 228);
  fill.setColorAt(0, QColor(120, 112, 150));
  fill.setColorAt(1, QColor(70, 64, 96));
  p.setPen(QPen(Ink, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(fill);
  p.drawPath(body);
  // Label.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 255));
  p.drawRoundedRect(QRectF(72, 52, 116, 84), 10, 10);
  p.setBrush(Pink);
  p.drawRoundedRect(QRectF(84, 66, 92, 16), 6, 6);
  p.setBrush(Lilac);
  p.drawRoundedRect(QRectF(84, 94, 64, 12), 5, 5);
  p.drawRoundedRect(QRectF(84, 114, 80, 12), 5, 5);
  // Cut line.
  p.setPen(QPen(QColor(255, 255, 255), 8, Qt::DashLine, Qt::FlatCap));
  p.drawLine(QPointF(30, 176), QPointF(230, 176));
  // Blades of the scissors.
  p.setPen(QPen(Ink, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Pink);
  QPainterPath blade;
  blade.moveTo(150, 176);
  blade.lineTo(250, 150);
  blade.lineTo(250, 166);
  blade.closeSubpath();
  p.drawPath(blade);
  QPainterPath blade2;
  blade2.moveTo(150, 176);
  blade2.lineTo(250, 202);
  blade2.lineTo(250, 186);
  blade2.closeSubpath();
  p.drawPath(blade2);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(150, 176), 11, 11);
  p.restore();
}

QImage Icon(int size) {
  QImage image = NewImage(size, size);
  QPainter p(&image);
  DrawCartridge(p, size);
  return image;
}

// Glyphs are drawn on a 24 x 24 grid and scaled to the button's picture size.
using Glyph = std::function<void(QPainter &, const QColor &ink, const QColor &accent)>;

QImage DrawGlyph(int size, const Glyph &glyph, bool enabled) {
  QImage image = NewImage(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  glyph(p, enabled ? Ink : InkDisabled, enabled ? Pink : QColor(205, 200, 210));
  return image;
}

QPen Line(const QColor &c, double width = 1.6) {
  return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An open page with lines: the log in a window of its own.
void LogGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(Qt::white);
  QPainterPath page;
  page.moveTo(5, 2.5);
  page.lineTo(15, 2.5);
  page.lineTo(19.5, 7);
  page.lineTo(19.5, 21.5);
  page.lineTo(5, 21.5);
  page.closeSubpath();
  p.drawPath(page);
  p.drawLine(QPointF(15, 2.5), QPointF(15, 7));
  p.drawLine(QPointF(15, 7), QPointF(19.5, 7));
  p.setPen(Line(accent, 1.8));
  for (double y : {10.5, 13.5, 16.5})
    p.drawLine(QPointF(8, y), QPointF(16.5, y));
}

// A disk with an arrow into it: save.
void SaveGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(QColor(235, 235, 245));
  QPainterPath disk;
  disk.moveTo(3, 3);
  disk.lineTo(18, 3);
  disk.lineTo(21, 6);
  disk.lineTo(21, 21);
  disk.lineTo(3, 21);
  disk.closeSubpath();
  p.drawPath(disk);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 13, 11, 8));
  p.setBrush(accent);
  p.setPen(Line(accent, 2.2));
  p.drawLine(QPointF(12, 3.5), QPointF(12, 10));
  p.drawLine(QPointF(9, 7.5), QPointF(12, 10.5));
  p.drawLine(QPointF(15, 7.5), QPointF(12, 10.5));
}

// A folder: pick the output folder.
void FolderGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(accent.lighter(130));
  QPainterPath back;
  back.moveTo(2.5, 6);
  back.lineTo(9, 6);
  back.lineTo(11, 8);
  back.lineTo(21.5, 8);
  back.lineTo(21.5, 19.5);
  back.lineTo(2.5, 19.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(accent);
  QPainterPath front;
  front.moveTo(2.5, 19.5);
  front.lineTo(5, 11);
  front.lineTo(23, 11);
  front.lineTo(21.5, 19.5);
  front.closeSubpath();
  p.drawPath(front);
}

// "i" in a circle: the header report.
void InfoGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(accent);
  p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(12, 7.3), 1.7, 1.7);
  p.drawRoundedRect(QRectF(10.5, 10.2, 3, 8.3), 1.2, 1.2);
}

// A pin, standing (up) or pressed in (down): always on top.
void PinGlyph(QPainter &p, const QColor &ink, const QColor &accent, bool down) {
  p.setPen(Line(ink));
  if (!down) {
    p.translate(12, 12);
    p.rotate(35);
    p.translate(-12, -12);
  }
  p.drawLine(QPointF(12, 14), QPointF(12, down ? 21.5 : 22.5));
  p.setBrush(accent);
  p.drawRoundedRect(QRectF(8, 3, 8, 4), 1.5, 1.5);
  QPainterPath body;
  body.moveTo(9.5, 7);
  body.lineTo(14.5, 7);
  body.lineTo(17.5, 14);
  body.lineTo(6.5, 14);
  body.closeSubpath();
  p.drawPath(body);
}

// A shopping cart: the shop link.
void CartGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(accent);
  QPainterPath basket;
  basket.moveTo(6, 7);
  basket.lineTo(21, 7);
  basket.lineTo(19, 14.5);
  basket.lineTo(8, 14.5);
  basket.closeSubpath();
  p.drawPath(basket);
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(2, 3.5), QPointF(5, 3.5), QPointF(8, 14.5), QPointF(7, 18), QPointF(19, 18)}));
  p.setBrush(ink);
  p.drawEllipse(QPointF(9, 20.5), 1.4, 1.4);
  p.drawEllipse(QPointF(17, 20.5), 1.4, 1.4);
}

// A framed landscape: background pictures.
void PictureGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  QPainterPath hills;
  hills.moveTo(3.5, 18.5);
  hills.lineTo(9, 11);
  hills.lineTo(13, 15);
  hills.lineTo(16, 12);
  hills.lineTo(20.5, 18.5);
  hills.closeSubpath();
  p.drawPath(hills);
  p.setBrush(QColor(255, 196, 60));
  p.drawEllipse(QPointF(16.5, 8.5), 1.8, 1.8);
}

// A key: the cheats editor (a hidden button).
void KeyGlyph(QPainter &p, const QColor &ink, const QColor &accent) {
  p.setPen(Line(ink));
  p.setBrush(accent);
  p.drawEllipse(QPointF(7.5, 12), 4.5, 4.5);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(7.5, 12), 1.5, 1.5);
  p.drawLine(QPointF(12, 12), QPointF(21.5, 12));
  p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
  p.drawLine(QPointF(21, 12), QPointF(21, 15));
}

// The donation picture (62 x 31): a coin dropping into a heart-shaped box.
QImage Donation() {
  QImage image = NewImage(62, 31);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, 31);
  fill.setColorAt(0, QColor(255, 236, 246));
  fill.setColorAt(1, QColor(250, 200, 228));
  p.setPen(Line(Ink, 1.2));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, 61, 30), 8, 8);
  // Heart.
  QPainterPath heart;
  heart.moveTo(22, 25);
  heart.cubicTo(10, 17, 9, 9, 15, 7.5);
  heart.cubicTo(18.5, 6.7, 21, 9, 22, 11);
  heart.cubicTo(23, 9, 25.5, 6.7, 29, 7.5);
  heart.cubicTo(35, 9, 34, 17, 22, 25);
  p.setBrush(Pink);
  p.drawPath(heart);
  // Coin with a slot line.
  QRadialGradient gold(44, 13, 9);
  gold.setColorAt(0, QColor(255, 230, 120));
  gold.setColorAt(1, QColor(220, 160, 30));
  p.setBrush(gold);
  p.drawEllipse(QPointF(44, 15.5), 8, 8);
  p.setPen(Line(QColor(160, 110, 20), 1.6));
  p.drawLine(QPointF(44, 11), QPointF(44, 20));
  return image;
}

bool Save(const QImage &image, const QString &path, const char *format, int quality = -1) {
  if (image.save(path, format, quality))
    return true;
  std::fprintf(stderr, "snipwell_pictures: cannot write %s\n", qPrintable(path));
  return false;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv); // for the image format plugins
  if (argc != 2) {
    std::fprintf(stderr, "usage: snipwell_pictures OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(".")) {
    std::fprintf(stderr, "snipwell_pictures: cannot make %s\n", argv[1]);
    return 1;
  }
  bool ok = Save(Background(), out.filePath("background.jpg"), "JPG", 92);
  ok = Save(Icon(256), out.filePath("snipwell.png"), "PNG") && ok;
  ok = Save(Icon(48), out.filePath("snipwell-48.png"), "PNG") && ok;
  ok = Save(Donation(), out.filePath("donate.png"), "PNG") && ok;

  const struct {
    const char *name;
    Glyph glyph;
  } glyphs[] = {
      {"log", LogGlyph},
      {"save", SaveGlyph},
      {"folder", FolderGlyph},
      {"info", InfoGlyph},
      {"pin-up", [](QPainter &p, const QColor &i, const QColor &a) { PinGlyph(p, i, a, false); }},
      {"pin-down", [](QPainter &p, const QColor &i, const QColor &a) { PinGlyph(p, i, a, true); }},
      {"cart", CartGlyph},
      {"picture", PictureGlyph},
      {"key", KeyGlyph},
  };
  // Drawn at 2x so the glyphs stay sharp on screens that scale.
  for (const auto &g : glyphs) {
    ok = Save(DrawGlyph(36, g.glyph, true), out.filePath(QString("%1.png").arg(g.name)), "PNG") && ok;
    ok = Save(DrawGlyph(36, g.glyph, false), out.filePath(QString("%1-disabled.png").arg(g.name)), "PNG") && ok;
  }
  return ok ? 0 : 1;
}
