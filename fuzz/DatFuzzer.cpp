// Fuzzes the DAT reader: arbitrary bytes as a DAT file must give entries or a DatError, never a
// crash, a hang or a sanitizer report.
#include "verify/DatFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace snipwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    std::string pattern = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                          "/dat-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    ::close(fd);
    return pattern;
  }();
  FILE *file = std::fopen(path.c_str(), "wb");
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    const DatFile dat = ReadDat(path);
    for (const DatEntry &entry : dat.Entries)
      if (entry.Name.empty() && entry.Size == 0 && entry.Crc == 0)
        std::abort(); // an entry with nothing at all must never be made
  } catch (const DatError &) {
  }
  return 0;
}
