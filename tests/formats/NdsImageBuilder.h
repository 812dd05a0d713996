// Synthetic DS images for the format tests: a header (and optionally a banner) written byte by
// byte at the offsets of the published layout, a reference CRC-16 and a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace snipwell::test {

// CRC-16/MODBUS bit by bit (reflected polynomial 0xA001, initial 0xFFFF, no final xor),
// written independently of the table-driven code under test.
inline int32_t ReferenceCrc16(const uint8_t *bytes, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// An image of a given length (zero-filled) with little-endian writers.
class NdsImageBuilder {
public:
  explicit NdsImageBuilder(size_t length = 0x160) : bytes_(length, 0) {}

  NdsImageBuilder &Put8(size_t offset, uint8_t value) {
    Grow(offset + 1);
    bytes_[offset] = value;
    return *this;
  }
  NdsImageBuilder &Put16(size_t offset, uint16_t value) {
    Put8(offset, static_cast<uint8_t>(value));
    return Put8(offset + 1, static_cast<uint8_t>(value >> 8));
  }
  NdsImageBuilder &Put32(size_t offset, uint32_t value) {
    Put16(offset, static_cast<uint16_t>(value));
    return Put16(offset + 2, static_cast<uint16_t>(value >> 16));
  }
  // Raw bytes of text, no terminator.
  NdsImageBuilder &PutText(size_t offset, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i)
      Put8(offset + i, static_cast<uint8_t>(text[i]));
    return *this;
  }
  // Text as UTF-16LE code units, one per character code (Latin-1 and ASCII in the tests).
  NdsImageBuilder &PutUtf16(size_t offset, const std::u16string &text) {
    for (size_t i = 0; i < text.size(); ++i)
      Put16(offset + 2 * i, static_cast<uint16_t>(text[i]));
    return *this;
  }
  // Stores the CRC of bytes 0x000-0x15D at 0x15E, as a well-formed image has it.
  NdsImageBuilder &StoreHeaderCrc() {
    Grow(0x160);
    return Put16(0x15E, static_cast<uint16_t>(ReferenceCrc16(bytes_.data(), 0x15E)));
  }

  std::vector<uint8_t> &Bytes() { return bytes_; }
  const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
  void Grow(size_t length) {
    if (bytes_.size() < length)
      bytes_.resize(length, 0);
  }
  std::vector<uint8_t> bytes_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("snipwell-formats-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  // Writes bytes to a file of that name in the folder and returns its full path.
  std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  std::string Path() const { return path_.string(); }

private:
  std::filesystem::path path_;
};

// 256 bytes of UTF-16LE, zero-filled: a banner title field.
inline std::string Utf16Field(const std::u16string &text) {
  std::string field(256, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    field[2 * i] = static_cast<char>(text[i] & 0xFF);
    field[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return field;
}

} // namespace snipwell::test
