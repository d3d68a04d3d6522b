/*
 * Turns a read pattern into xye text: optional "#" comment lines first, then one line per point
 * with a positive ESD, counting the lines written in File::points.
 */
#include "xye.hpp"

#include "pattern_text.hpp"

namespace vx::xye {

namespace {

using pattern_text::number;

// A value for a "# Key = value" comment: always with a decimal point.
std::string comment_value(double v) {
  std::string s = number(v);
  // A whole number such as "2" becomes "2.0"; text with an exponent is left as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

File file_text(const gsas::ReadResult& pattern, std::string_view title, std::optional<double> wavelength,
               std::optional<double> temperature) {
  File f;
  const std::string heading = pattern_text::ascii(title);
  if (!heading.empty()) f.text += "# " + heading + "\n";
  if (wavelength) f.text += "# Wavelength = " + comment_value(*wavelength) + "\n";
  if (temperature) f.text += "# Temperature = " + comment_value(*temperature) + "\n";
  f.text += "# 2theta intensity esd\n";
  const pattern_text::AngleText angle(pattern);
  for (const gsas::Point& p : pattern.points) {
    // The negated test also skips NaN ESDs, which a plain esd <= 0 would let through.
    if (!(p.esd > 0.0)) continue;
    f.text += angle(p.tth) + " " + number(p.intensity) + " " + number(p.esd) + "\n";
    ++f.points;
  }
  return f;
}

}  // namespace vx::xye
