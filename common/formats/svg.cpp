/*
 * Builds SVG markup as strings, each element a complete tag ending in a newline, so a picture is
 * start(), the elements and end() joined. Every coordinate goes through num(), and with_attrs()
 * appends extra attributes after the geometry.
 */
#include "svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx::svg {
namespace {

// attrs is joined with one blank, or left out when empty, so no stray space precedes ">" or "/>".
std::string with_attrs(std::string head, std::string_view attrs) {
  if (!attrs.empty()) {
    head += ' ';
    head += attrs;
  }
  return head;
}

}  // namespace

std::string num(double v) {
  // Non-finite values become 0, not the clamp limit; finite ones are held within ±1e5, which keeps
  // "%.2f" well inside the buffer.
  if (!std::isfinite(v)) v = 0.0;
  v = std::clamp(v, -1e5, 1e5);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  // "%.2f" always writes a point, so zero stripping stops there: 100.00 gives "100", 1.50 gives
  // "1.5", and -0.001 gives "-0.00", then "-0", then "0".
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Every byte outside 0x20..0x7e, including tab, newline and each byte of a UTF-8 sequence,
    // becomes one '?'.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += u >= 0x20 && u < 0x7f ? c : '?';
    }
  }
  return out;
}

std::string start(double width, double height, std::string_view attrs) {
  // The same strings give size and viewBox, so one user unit is one output unit.
  const std::string w = num(width), h = num(height);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
         with_attrs("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                        "\" viewBox=\"0 0 " + w + " " + h + "\"",
                    attrs) +
         ">\n";
}

std::string end() { return "</svg>\n"; }

std::string line(double x1, double y1, double x2, double y2, std::string_view attrs) {
  return with_attrs("<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\"",
                    attrs) +
         "/>\n";
}

std::string rect(double x, double y, double w, double h, std::string_view attrs) {
  return with_attrs("<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\"",
                    attrs) +
         "/>\n";
}

std::string text(double x, double y, std::string_view body, std::string_view attrs) {
  return with_attrs("<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"", attrs) + ">" + std::string(body) + "</text>\n";
}

std::string circle(double cx, double cy, double r, std::string_view attrs, std::string_view title_body) {
  const std::string head = with_attrs("<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\"", attrs);
  // A title becomes a child element with an explicit closing tag; without one the circle is
  // self-closing.
  return title_body.empty() ? head + "/>\n" : head + ">" + title(title_body) + "</circle>\n";
}

std::string points(const std::vector<std::pair<double, double>>& pts) {
  std::string s;
  for (const auto& [x, y] : pts) {
    if (!s.empty()) s += ' ';
    s += num(x) + "," + num(y);
  }
  return s;
}

std::string polyline(const std::vector<std::pair<double, double>>& pts, std::string_view attrs) {
  return with_attrs("<polyline", attrs) + " points=\"" + points(pts) + "\"/>\n";
}

std::string polygon(const std::vector<std::pair<double, double>>& pts, std::string_view attrs) {
  return with_attrs("<polygon", attrs) + " points=\"" + points(pts) + "\"/>\n";
}

std::string title(std::string_view body) { return "<title>" + std::string(body) + "</title>"; }

}  // namespace vx::svg
