// Placeholder until the header readers land.
#include "formats/NdsHeader.h"
namespace snipwell {
HeaderInfo ReadHeaderInfo(Stream &) {
  return {};
}
BannerInfo ReadBannerInfo(Stream &, int64_t) {
  return {};
}
int32_t Crc16(const uint8_t *, size_t) {
  return 0;
}
std::string StripControlChars(const std::string &text) {
  return text;
}
} // namespace snipwell
