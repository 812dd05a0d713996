// The stretch of the picture wizard as one command, for the benchmark: reads a JPEG, stretches
// it to the window's 577 x 432 and writes it at quality 100.
#include "backgrounds/Picture.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stretch_picture IN.jpg OUT.jpg\n");
    return 2;
  }
  try {
    using namespace snipwell;
    const Picture picture = DecodeJpeg(ReadPictureFile(argv[1]));
    WritePictureFile(argv[2], EncodeJpeg(Stretch(picture, BackgroundWidth, BackgroundHeight)));
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
