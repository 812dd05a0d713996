// Writes the seed inputs of picture_fuzzer (four crop bytes followed by a JPEG file) into a
// folder: small pictures of several sizes, made by our own encoder.
#include "backgrounds/Picture.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace snipwell;

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture_seeds FOLDER\n");
    return 2;
  }
  const int sizes[][2] = {{1, 1}, {8, 8}, {17, 9}, {64, 48}, {120, 90}};
  int n = 0;
  for (const auto &size : sizes) {
    Picture p;
    p.Width = size[0];
    p.Height = size[1];
    for (int i = 0; i < p.Width * p.Height; ++i)
      p.Rgb.insert(p.Rgb.end(), {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i)});
    for (const int quality : {50, 100}) {
      const std::vector<uint8_t> jpeg = EncodeJpeg(p, quality);
      std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(n++), std::ios::binary);
      const char corners[4] = {30, 30, 40, 35};
      out.write(corners, 4);
      out.write(reinterpret_cast<const char *>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
  }
  return 0;
}
