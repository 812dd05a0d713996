// Placeholder until the header report lands.
#include "formats/HeaderReport.h"
namespace snipwell {
std::vector<std::string> HeaderReportLines(const std::string &, const HeaderInfo &, const BannerInfo &) {
  return {};
}
std::vector<std::string> BuildReport(const std::string &) {
  return {};
}
} // namespace snipwell
