// Synthetic DS and GBA images for tests.
#pragma once

#include "support/TempDir.h"

#include <cstdint>

namespace snipwell::test {

// A DS image of length bytes whose header declares usedSize at 0x80. The header (the first
// 0x200 bytes) is zero but for a title and that size, so it declares no regions and is no DSi
// header; the bytes from 0x200 to the used size are a pattern (never all filler), those after
// it filler.
inline Bytes DsImage(uint32_t length, uint32_t usedSize, uint8_t filler = 0xFF) {
  Bytes image(length, filler);
  for (uint32_t i = 0; i < length && i < usedSize; ++i)
    image[i] = i < 0x200 ? 0 : static_cast<uint8_t>(i * 7 + 1);
  const char title[] = "SNIPWELLTEST";
  for (uint32_t i = 0; i < 12 && i < length && i < usedSize; ++i)
    image[i] = static_cast<uint8_t>(title[i]);
  if (length > 0x12)
    image[0x12] = 0x00; // a DS unit code, whatever the used size
  if (length >= 0x84)
    for (int b = 0; b < 4; ++b)
      image[0x80 + b] = static_cast<uint8_t>(usedSize >> (8 * b));
  return image;
}

// Writes a 32-bit little-endian value into the image at offset.
inline void PutLe32(Bytes &image, size_t offset, uint32_t value) {
  for (int b = 0; b < 4; ++b)
    image[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

// Fills the 136 bytes behind the used size with a download-play block.
inline void PutWifiBlock(Bytes &image, uint32_t usedSize) {
  const uint8_t magic[] = {0x61, 0x63, 0x01, 0x00};
  for (uint32_t i = 0; i < 136 && usedSize + i < image.size(); ++i)
    image[usedSize + i] = i < 4 ? magic[i] : static_cast<uint8_t>(i * 13 + 5);
}

// A GBA image: `content` bytes of pattern (never the filler, last one 0x5A) then filler.
inline Bytes GbaImage(uint32_t length, uint32_t content, uint8_t filler = 0xFF) {
  Bytes image(length, filler);
  for (uint32_t i = 0; i < content && i < length; ++i)
    image[i] = static_cast<uint8_t>(0x10 + i % 0x40);
  if (content > 0 && content <= length)
    image[content - 1] = 0x5A;
  return image;
}

} // namespace snipwell::test
