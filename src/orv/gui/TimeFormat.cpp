#include "orv/gui/TimeFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv {
namespace util {
namespace {

// About 31 million years: far past any track, and small enough that the whole seconds and
// their printed digits stay exact.
constexpr double MAX_SECONDS = 1e15;

}  // namespace

juce::String TimeFormat::format(SampleTime time, SampleTime length, SampleRate rate) const {
  const int places = std::clamp(decimals, 0, MAX_DECIMALS);
  double t = 0.0;
  double l = 0.0;
  if (rate > 0.0 && std::isfinite(rate)) {
    t = static_cast<double>(time) / rate;
    l = static_cast<double>(length) / rate;
  }
  const bool negative = t < 0.0;
  t = std::min(std::fabs(t), MAX_SECONDS);

  // Round once, to the digits shown, and split the rounded text: the carry of the rounding
  // reaches the seconds, minutes and hours. The decimal point of the text is written here,
  // whatever the C locale prints.
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.*f", places, t);
  char* end = rounded;
  const long long whole = std::strtoll(rounded, &end, 10);
  char fraction[MAX_DECIMALS + 2] = "";
  if (places > 0) {
    while (*end && (*end < '0' || *end > '9'))
      ++end;
    fraction[0] = '.';
    std::strncat(fraction, end, static_cast<size_t>(places));
  }
  const bool zero = whole == 0 && std::strspn(fraction, ".0") == std::strlen(fraction);

  const long long hours = whole / 3600;
  const long long minutes = (whole / 60) % 60;
  const long long seconds = whole % 60;
  const char separator = flash != 0 && whole % 2 == 1 ? ' ' : ':';
  const char* sign = negative && !zero ? "-" : "";

  char text[64];
  if (std::max(l, static_cast<double>(whole)) >= 3600.0)
    std::snprintf(text, sizeof text, "%s%02lld:%02lld%c%02lld%s", sign, hours, minutes, separator,
                  seconds, fraction);
  else if (leadingZeros != 0)
    std::snprintf(text, sizeof text, "%s%02lld%c%02lld%s", sign, whole / 60, separator, seconds,
                  fraction);
  else
    std::snprintf(text, sizeof text, "%s%lld%c%02lld%s", sign, whole / 60, separator, seconds,
                  fraction);
  return juce::String(text);
}

}  // namespace util
}  // namespace orv
