/*
 * Turns a read pattern's values into output text; AngleText picks, once per pattern, the number of
 * decimals that every grid angle is printed with.
 */
#include "pattern_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vx::pattern_text {

std::string ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7f ? c : '?';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string number(double v) {
  if (v == 0.0) v = 0.0;  // no "-0"
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

AngleText::AngleText(const gsas::ReadResult& r) {
  // start and step are centidegrees: d decimals of degrees are d - 2 of them.
  auto whole = [](double v) { return std::fabs(v - std::round(v)) <= 1e-7 * std::max(1.0, std::fabs(v)); };
  // Example: start 310 and step 5 centidegrees; d = 1 gives 31 and 0.5, not both whole, so d = 2
  // is taken. If no d up to 8 works, decimals_ stays -1.
  for (int d = 1; d <= 8; ++d) {
    const double f = std::pow(10.0, d - 2);
    if (whole(r.start * f) && whole(r.step * f)) {
      decimals_ = d;
      return;
    }
  }
}

std::string AngleText::operator()(double tth) const {
  if (decimals_ < 0) return number(tth);
  char buf[64];
  // A negative zero would otherwise print as "-0.00".
  std::snprintf(buf, sizeof buf, "%.*f", decimals_, tth == 0.0 ? 0.0 : tth);
  return buf;
}

}  // namespace vx::pattern_text
