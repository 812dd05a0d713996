// Background pictures: JPEG decoding and encoding over libjpeg-turbo, and the two ways a
// picture is brought to the window's size (a nearest-neighbour stretch, a crop).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace snipwell {

// A picture file that cannot be read as a picture (the decoder's words), or one refused
// before decoding (too large).
class PictureError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The window's picture area.
inline constexpr int BackgroundWidth = 577;
inline constexpr int BackgroundHeight = 432;
// Pictures with more pixels than this are refused before any pixel memory is allocated: far
// above any photo a user would crop (a 100-megapixel picture takes 300 MB decoded), far below
// what a forged header can claim (65,535 x 65,535).
inline constexpr int64_t MaximumPicturePixels = 100'000'000;
// Picture files larger than this are not read at all.
inline constexpr int64_t MaximumPictureFile = 256ll << 20;

// 8-bit RGB pixels, row by row, no padding.
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;

  bool Empty() const { return Width == 0 || Height == 0; }
  const uint8_t *Pixel(int x, int y) const { return Rgb.data() + (static_cast<size_t>(y) * Width + x) * 3; }
};

struct PictureSize {
  int Width = 0;
  int Height = 0;
};

// The size a JPEG declares in its header. Throws PictureError.
PictureSize ReadJpegSize(const std::vector<uint8_t> &jpeg);
// Decodes a whole JPEG; a warning of the decoder (a truncated file) is an error. Throws
// PictureError, also for pictures above MaximumPicturePixels, before allocating their pixels.
Picture DecodeJpeg(const std::vector<uint8_t> &jpeg);
// Encodes at the given quality (the wizards use 100), without chroma subsampling.
std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality = 100);

// The picture drawn into width x height without keeping its proportions, by dropping or
// repeating whole rows and columns: pixel (x, y) of the result is pixel
// (x * W / width, y * H / height) of the source (integer division; W, H the source's size), so
// the first row and column are kept, the rest are sampled evenly, and every row and column of
// the result is filled.
Picture Stretch(const Picture &source, int width, int height);

struct CropRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The rectangle as a selection of two corners: corners given in either order are put in order,
// and every edge is kept inside the picture (0 .. Width, 0 .. Height).
CropRect NormalizeCrop(const CropRect &rect, int width, int height);
// The pixels from (Left, Top) to (Right, Bottom), right and bottom edges exclusive, of the
// normalized rectangle. An empty rectangle gives an empty picture.
Picture Crop(const Picture &source, const CropRect &rect);

// The bytes of a picture file. Throws PictureError (a file too large) or FileError.
std::vector<uint8_t> ReadPictureFile(const std::string &path);
// Writes JPEG data to path: a new file under a temporary name, renamed over path only when
// complete. Throws FileError.
void WritePictureFile(const std::string &path, const std::vector<uint8_t> &jpeg);

} // namespace snipwell
