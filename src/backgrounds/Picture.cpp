// JPEG pictures over libjpeg-turbo's TurboJPEG API, with owned handles, and the stretch and
// crop of the picture wizards.
#include "backgrounds/Picture.h"

#include "engine/OutputTransaction.h"
#include "io/FileSystem.h"
#include "io/Stream.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace snipwell {

namespace {

// This deleter destroys a TurboJPEG handle on every path out of a function, throws included.
struct HandleFree {
  void operator()(void *handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, HandleFree>;

// This deleter frees the output buffer that tjCompress2 allocates, with the library's own free
// function.
struct BufferFree {
  void operator()(unsigned char *buffer) const { tjFree(buffer); }
};

// When the library gives a null or empty message, a fixed one is used instead, so a PictureError
// never ends in an empty reason.
std::string DecoderError(tjhandle handle) {
  const char *text = tjGetErrorStr2(handle);
  return text != nullptr && *text != '\0' ? text : "the picture cannot be decoded";
}

// Only the header is read here. Empty input is refused before the library sees it, and the pixel
// count is bounded before any buffer for the pixels is allocated.
PictureSize HeaderSize(tjhandle handle, const std::vector<uint8_t> &jpeg) {
  if (jpeg.empty())
    throw PictureError("The file is empty: it is no JPEG picture.");
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                          &colourspace) != 0)
    throw PictureError("Not a readable JPEG picture: " + DecoderError(handle));
  if (width <= 0 || height <= 0)
    throw PictureError("Not a readable JPEG picture: it has no pixels.");
  // The product is taken in 64 bits: 50000 x 50000 is 2,500,000,000, which would overflow int.
  if (static_cast<int64_t>(width) * height > MaximumPicturePixels)
    throw PictureError("The picture is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; pictures of more than 100 megapixels are not loaded.");
  return {width, height};
}

TurboHandle Decompressor() {
  TurboHandle handle(tjInitDecompress());
  if (!handle)
    throw PictureError("The JPEG decoder cannot start.");
  return handle;
}

} // namespace

// This gives the size without decoding pixels, so it is cheaper than DecodeJpeg but applies the
// same checks.
PictureSize ReadJpegSize(const std::vector<uint8_t> &jpeg) {
  TurboHandle handle = Decompressor();
  return HeaderSize(handle.get(), jpeg);
}

Picture DecodeJpeg(const std::vector<uint8_t> &jpeg) {
  TurboHandle handle = Decompressor();
  const PictureSize size = HeaderSize(handle.get(), jpeg);
  Picture picture;
  picture.Width = size.Width;
  picture.Height = size.Height;
  // Pixels are packed RGB at 3 bytes each, with no row padding. For example, 577 x 432 needs
  // 747,792 bytes, and the pitch passed below is Width * 3.
  picture.Rgb.resize(static_cast<size_t>(size.Width) * size.Height * 3);
  // TJFLAG_STOPONWARNING makes any decoder warning fail the call, so a partly decoded picture is
  // thrown rather than returned.
  if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), picture.Rgb.data(), size.Width,
                    size.Width * 3, size.Height, TJPF_RGB, TJFLAG_STOPONWARNING | TJFLAG_ACCURATEDCT) != 0)
    throw PictureError("The JPEG picture cannot be decoded: " + DecoderError(handle.get()));
  return picture;
}

// quality goes to tjCompress2 unchecked. TJSAMP_444 keeps full colour resolution, with no chroma
// subsampling.
std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality) {
  if (picture.Empty())
    throw PictureError("There is no picture to encode.");
  TurboHandle handle(tjInitCompress());
  if (!handle)
    throw PictureError("The JPEG encoder cannot start.");
  unsigned char *output = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(handle.get(), picture.Rgb.data(), picture.Width, picture.Width * 3, picture.Height,
                                 TJPF_RGB, &output, &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
  // The buffer is owned before the failure test, so it is freed whether the call failed or
  // succeeded. The returned vector is a copy made before that free.
  const std::unique_ptr<unsigned char, BufferFree> owned(output);
  if (failed != 0)
    throw PictureError("The picture cannot be encoded: " + DecoderError(handle.get()));
  return std::vector<uint8_t>(output, output + size);
}

// This is a nearest-neighbour scale. It returns an empty picture for an empty source or a
// non-positive target size.
Picture Stretch(const Picture &source, int width, int height) {
  Picture result;
  if (source.Empty() || width <= 0 || height <= 0)
    return result;
  result.Width = width;
  result.Height = height;
  result.Rgb.resize(static_cast<size_t>(width) * height * 3);
  std::vector<int> columns(static_cast<size_t>(width));
  // Each source column is computed once and reused by every row. Halving 1154 to 577 maps x to 2x;
  // doubling 577 to 1154 maps x=3 to 1.
  for (int x = 0; x < width; ++x)
    columns[static_cast<size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * source.Width / width);
  uint8_t *out = result.Rgb.data();
  for (int y = 0; y < height; ++y) {
    // The product is taken in 64 bits so that large heights do not overflow int before the
    // division.
    const int sourceRow = static_cast<int>(static_cast<int64_t>(y) * source.Height / height);
    const uint8_t *row = source.Pixel(0, sourceRow);
    for (int x = 0; x < width; ++x, out += 3)
      std::memcpy(out, row + static_cast<size_t>(columns[static_cast<size_t>(x)]) * 3, 3);
  }
  return result;
}

// The corners are ordered first, then clamped to the picture. For example, Left 700 and Right 100
// on a width of 577 become 100 and 577. A rectangle wholly outside collapses to zero width or
// height.
CropRect NormalizeCrop(const CropRect &rect, int width, int height) {
  CropRect r{std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom), std::max(rect.Left, rect.Right),
             std::max(rect.Top, rect.Bottom)};
  r.Left = std::clamp(r.Left, 0, width);
  r.Right = std::clamp(r.Right, 0, width);
  r.Top = std::clamp(r.Top, 0, height);
  r.Bottom = std::clamp(r.Bottom, 0, height);
  return r;
}

Picture Crop(const Picture &source, const CropRect &rect) {
  const CropRect r = NormalizeCrop(rect, source.Width, source.Height);
  Picture result;
  // A rectangle with no area gives an empty picture rather than an error.
  if (r.Right <= r.Left || r.Bottom <= r.Top)
    return result;
  result.Width = r.Right - r.Left;
  result.Height = r.Bottom - r.Top;
  result.Rgb.resize(static_cast<size_t>(result.Width) * result.Height * 3);
  // Each source row is contiguous, so a crop row is one copy of Width * 3 bytes starting at (Left,
  // Top + y).
  for (int y = 0; y < result.Height; ++y)
    std::memcpy(result.Rgb.data() + static_cast<size_t>(y) * result.Width * 3, source.Pixel(r.Left, r.Top + y),
                static_cast<size_t>(result.Width) * 3);
  return result;
}

std::vector<uint8_t> ReadPictureFile(const std::string &path) {
  auto file = FileStream::Open(path, FileMode::Read);
  const int64_t size = file->Size();
  // The size is checked before the buffer is allocated, so an oversized file never reserves its
  // length in memory.
  if (size > MaximumPictureFile)
    throw PictureError("The file \"" + FileNamePart(path) + "\" is too large for a picture.");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file->ReadExact(bytes.data(), bytes.size());
  return bytes;
}

void WritePictureFile(const std::string &path, const std::vector<uint8_t> &jpeg) {
  // The bytes and permissions are set on the transaction's file first. CommitOutput comes last,
  // with the Replace mode chosen here.
  auto output = OutputTransaction::NewFile(path, OutputTransaction::Commit::Replace);
  output->File().Write(jpeg.data(), jpeg.size());
  output->File().SetPermissions(NewFilePermissions());
  output->CommitOutput();
}

} // namespace snipwell
