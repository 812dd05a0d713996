// Fuzzes the picture path of the background wizards: arbitrary bytes as a JPEG file through
// decoding, the stretch, a crop and encoding; whatever the bytes, a picture error at most.
#include "backgrounds/Picture.h"

#include <cstdio>
#include <cstdlib>

using namespace snipwell;

namespace {
void Check(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "picture_fuzzer: %s\n", what);
    std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  // The first four bytes choose the crop's corners; the rest is the file.
  const CropRect corners{data[0] * 4 - 100, data[1] * 4 - 100, data[2] * 4 - 100, data[3] * 4 - 100};
  const std::vector<uint8_t> file(data + 4, data + size);
  Picture picture;
  try {
    picture = DecodeJpeg(file);
  } catch (const PictureError &) {
    return 0;
  }
  Check(!picture.Empty() && picture.Rgb.size() == static_cast<size_t>(picture.Width) * picture.Height * 3,
        "a decoded picture has the wrong number of pixels");
  const Picture stretched = Stretch(picture, BackgroundWidth, BackgroundHeight);
  Check(stretched.Width == BackgroundWidth && stretched.Height == BackgroundHeight, "the stretch missed its size");
  const Picture cropped = Crop(picture, corners);
  const CropRect r = NormalizeCrop(corners, picture.Width, picture.Height);
  Check(cropped.Empty() == (r.Right <= r.Left || r.Bottom <= r.Top), "an empty crop was not empty");
  const std::vector<uint8_t> encoded = EncodeJpeg(stretched);
  const PictureSize back = ReadJpegSize(encoded);
  Check(back.Width == BackgroundWidth && back.Height == BackgroundHeight, "the encoded picture lost its size");
  if (!cropped.Empty()) {
    const Picture again = DecodeJpeg(EncodeJpeg(cropped));
    Check(again.Width == cropped.Width && again.Height == cropped.Height, "a cropped picture changed size");
  }
  return 0;
}
