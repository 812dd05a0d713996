// Writes the seed inputs of trim_fuzzer (an options byte followed by an image) into a folder.
#include "support/RomImages.h"

#include <cstdio>
#include <fstream>
#include <string>

using snipwell::test::Bytes;

namespace {
// Each seed is one flags byte, which trim_fuzzer reads as its options (low two bits the output
// mode, 0x04 GBA, 0x08 in memory, 0x40 dry run, 0x80 renaming), followed by the image bytes
// unchanged.
void Seed(const std::string &folder, const std::string &name, uint8_t flags, const Bytes &image) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(flags));
  out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
}
} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_trim_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  using namespace snipwell::test;
  Bytes wifi = DsImage(4096, 1024);
  PutWifiBlock(wifi, 1024);
  Bytes dsi = DsImage(4096, 3072);
  dsi[0x12] = 0x02;
  PutLe32(dsi, 0x80, 1024);
  PutLe32(dsi, 0x210, 3072);
  PutLe32(dsi, 0x1C0, 2048);
  PutLe32(dsi, 0x1CC, 1024);
  Bytes regions = DsImage(4096, 2048);
  PutLe32(regions, 0x20, 0x200);
  PutLe32(regions, 0x2C, 0x400);
  PutLe32(regions, 0x68, 0x600);
  regions[0x600] = 1;
  // Together the flags cover all four output modes: 0x82 is folder mode with renaming, 0x43 folder
  // mode without overwriting as a dry run, 0x0E a GBA image in memory in folder mode; no seed sets
  // both 0x30 bits, so each keeps filler verification on.
  Seed(folder, "ds-filler", 0x00, DsImage(4096, 1024));
  Seed(folder, "ds-backup", 0x01, DsImage(2048, 512 + 136));
  Seed(folder, "ds-wifi-folder", 0x02, wifi);
  Seed(folder, "ds-dsi", 0x82, dsi);
  Seed(folder, "ds-regions-memory", 0x08, regions);
  Seed(folder, "ds-trimmed", 0x43, DsImage(1024, 1024));
  Seed(folder, "gba-filler", 0x04, GbaImage(4096, 1000));
  Seed(folder, "gba-zeros-memory", 0x0E, GbaImage(2048, 700, 0x00));
  return 0;
}
