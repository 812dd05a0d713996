// The small helpers of the run's records.
#include "engine/TrimJob.h"

#include <cstdlib>

namespace snipwell {

std::string BareName(const std::string &name) {
  // A name without a slash comes back whole; one ending in a slash gives an empty string.
  const auto pos = name.rfind('/');
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

std::string FormatFixed2(int64_t numerator, int64_t denominator) {
  const bool negative = (numerator < 0) != (denominator < 0) && numerator != 0;
  // Magnitudes are taken in 128 bits, so negating INT64_MIN or multiplying by 100 cannot overflow.
  const __int128 n = numerator < 0 ? -static_cast<__int128>(numerator) : numerator;
  const __int128 d = denominator < 0 ? -static_cast<__int128>(denominator) : denominator;
  // Adding half the divisor rounds the magnitude half up: 1/8 gives (100 + 4) / 8 = 13, so "0.13".
  const __int128 hundredths = (n * 100 + d / 2) / d;
  const auto whole = static_cast<long long>(hundredths / 100);
  const auto fraction = static_cast<int>(hundredths % 100);
  // A result that rounds to zero gets no sign: -1/1000 gives "0.00".
  std::string text = (negative && hundredths != 0 ? "-" : "") + std::to_string(whole) + ".";
  if (fraction < 10)
    text += '0';
  return text + std::to_string(fraction);
}

} // namespace snipwell
