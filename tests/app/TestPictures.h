// Pictures for the window tests, made by the tests: a pattern in which every region looks
// different, written as JPEG files through the core's encoder.
#pragma once

#include "backgrounds/Picture.h"
#include "support/TempDir.h"

#include <QImage>

#include <string>

namespace snipwell::test {

// Smooth colour ramps across the picture, so that a region of it is recognisable and a frame
// drawn over it is not mistaken for the picture.
inline Picture Pattern(int width, int height) {
  Picture p;
  p.Width = width;
  p.Height = height;
  p.Rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *px = p.Rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      px[0] = static_cast<uint8_t>(40 + x * 160 / width);
      px[1] = static_cast<uint8_t>(200 - y * 150 / height);
      px[2] = static_cast<uint8_t>(90 + (x + y) % 64);
    }
  return p;
}

inline std::string WriteJpeg(const TempDir &dir, const std::string &name, int width, int height) {
  return dir.Write(name, EncodeJpeg(Pattern(width, height), 100));
}

// The picture's pixels as Qt has them.
inline QImage AsImage(const Picture &picture) {
  return QImage(picture.Rgb.data(), picture.Width, picture.Height, picture.Width * 3, QImage::Format_RGB888)
      .convertToFormat(QImage::Format_RGB32);
}

} // namespace snipwell::test
