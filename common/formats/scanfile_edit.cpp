#include "scanfile.hpp"

#include <cmath>
#include <cstdlib>

namespace vx::scan {
namespace {

constexpr size_t per_line = factors_per_line;

struct Line {
  size_t begin, end, next;  // text, its end without the line end, start of the next line
};

std::vector<Line> split(std::string_view t) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t nl = t.find('\n', pos);
    size_t next = nl == std::string_view::npos ? t.size() : nl + 1;
    size_t end = nl == std::string_view::npos ? t.size() : nl;
    if (end > pos && t[end - 1] == '\r') --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

// The seven-column field n of a line, as the reader takes it (blank: 0).
bool field(std::string_view line, size_t n, double& v) {
  std::string f(line.substr(std::min(line.size(), n * 7), 7));
  size_t first = f.find_first_not_of(' ');
  if (first == std::string::npos) {
    v = 0;
    return true;
  }
  f = f.substr(first, f.find_last_not_of(' ') - first + 1);
  char* end = nullptr;
  v = std::strtod(f.c_str(), &end);
  return end == f.c_str() + f.size();
}

// Lines from index first hold values v, eleven to a line, each equal to
// the float the reader made of it.
bool holds(std::string_view t, const std::vector<Line>& lines, size_t first, const std::vector<double>& v) {
  for (size_t j = 0; j < v.size(); ++j) {
    size_t l = first + j / per_line;
    if (l >= lines.size()) return false;
    double x = 0;
    if (!field(t.substr(lines[l].begin, lines[l].end - lines[l].begin), j % per_line, x)) return false;
    if (static_cast<float>(x) != static_cast<float>(v[j])) return false;
  }
  return true;
}

}  // namespace

std::string with_factors(std::string_view text, const std::vector<double>& old_scale,
                         const std::vector<double>& old_offset, const std::vector<double>& scale,
                         const std::vector<double>& offset) {
  const size_t scl = old_scale.size();
  if (scl == 0 || old_offset.size() != scl || scale.size() != scl || offset.size() != scl)
    throw WriteError("the number of scale factors and zero offsets does not match the scan's detectors");
  const std::vector<Line> lines = split(text);
  const size_t block = (scl + per_line - 1) / per_line;
  // Lines 1-3, then the parameter lines (one at least), the motor title and
  // the two motor lines, the title of the scale factors: the first scale
  // factor line follows after 7 + P lines.
  for (size_t params = 1; params <= 12; ++params) {
    const size_t first_scale = 7 + params;
    const size_t first_offset = first_scale + block + 1;
    if (first_offset + block > lines.size()) break;
    if (!holds(text, lines, first_scale, old_scale) || !holds(text, lines, first_offset, old_offset)) continue;
    // The line end the file uses there.
    const Line& l = lines[first_scale];
    std::string_view eol = text.substr(l.end, l.next - l.end);
    if (eol.empty()) eol = "\n";
    std::string s, z;
    factor_lines(s, "scale factor", scale, scale_decimals, eol);
    factor_lines(z, "zero offset", offset, offset_decimals, eol);
    std::string out(text.substr(0, l.begin));
    out += s;
    out += text.substr(lines[first_scale + block].begin, lines[first_offset].begin - lines[first_scale + block].begin);
    out += z;
    const size_t after = first_offset + block;
    if (after < lines.size()) out += text.substr(lines[after].begin);
    return out;
  }
  throw WriteError("the scale factor and zero offset lines of the header are not where a scan file has them");
}

}  // namespace vx::scan
