// Small Logiqx DAT files written by the tests, with checksums worked out by zlib and OpenSSL
// directly (not through the program's own loader), and the images the restore tests use.
#pragma once

#include "support/RomImages.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace snipwell::test {

inline uint32_t PlainCrc32(const Bytes &data) {
  return static_cast<uint32_t>(::crc32_z(0, data.data(), data.size()));
}

inline std::string Hex(const unsigned char *bytes, size_t count) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

inline std::string DigestHex(const Bytes &data, const EVP_MD *type) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, type, nullptr);
  return Hex(digest, size);
}
inline std::string Sha1Hex(const Bytes &data) {
  return DigestHex(data, EVP_sha1());
}
inline std::string Md5Hex(const Bytes &data) {
  return DigestHex(data, EVP_md5());
}

inline std::string XmlEscaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// One rom of a DAT: the checksums of Data, which only the DAT keeps.
struct DatRom {
  std::string Name;
  Bytes Data;
  bool WithSha1 = true;
  bool WithMd5 = true;
};

// A DAT in the Logiqx layout, with the DOCTYPE line the published ones carry (never fetched).
inline std::string DatXml(const std::vector<DatRom> &roms) {
  std::string xml = "<?xml version=\"1.0\"?>\n"
                    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
                    "<datafile>\n"
                    "\t<header>\n\t\t<name>Snipwell test set</name>\n\t</header>\n";
  char crc[9];
  for (const DatRom &rom : roms) {
    std::snprintf(crc, sizeof crc, "%08X", PlainCrc32(rom.Data));
    const std::string game = rom.Name.substr(0, rom.Name.rfind('.'));
    xml += "\t<game name=\"" + XmlEscaped(game) + "\">\n\t\t<description>" + XmlEscaped(game) +
           "</description>\n\t\t<rom name=\"" + XmlEscaped(rom.Name) + "\" size=\"" + std::to_string(rom.Data.size()) +
           "\" crc=\"" + crc + "\"";
    if (rom.WithMd5)
      xml += " md5=\"" + Md5Hex(rom.Data) + "\"";
    if (rom.WithSha1)
      xml += " sha1=\"" + Sha1Hex(rom.Data) + "\"";
    xml += "/>\n\t</game>\n";
  }
  return xml + "</datafile>\n";
}

inline Bytes AsBytes(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

// A DS image of the cartridge capacity 128 KiB << shift whose used size is usedSize, filler
// behind it.
inline Bytes FullDsImage(uint8_t shift, uint32_t usedSize, uint8_t filler) {
  Bytes image = DsImage(131072u << shift, usedSize, filler);
  image[0x14] = shift;
  return image;
}

// A DSi-enhanced image of 128 KiB << shift: classic used size 0x4000, DSi size and ARM9i code
// up to dsiEnd (GBATEK "DSi Cartridge Header": unit code 0x12, ARM9i 0x1C0/0x1CC, size 0x210).
inline Bytes FullDsiImage(uint8_t shift, uint32_t dsiEnd, uint8_t filler) {
  Bytes image = FullDsImage(shift, dsiEnd, filler);
  std::fill(image.begin() + 0x200, image.begin() + 0x230, 0);
  PutLe32(image, 0x80, 0x4000);
  image[0x12] = 0x02;
  PutLe32(image, 0x210, dsiEnd);
  PutLe32(image, 0x1C0, 0x4200);
  PutLe32(image, 0x1CC, dsiEnd - 0x4200);
  return image;
}

} // namespace snipwell::test
