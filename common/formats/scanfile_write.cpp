#include "scanfile_write.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vx::scan {
namespace {

[[noreturn]] void fail(const std::string& m) { throw WriteError(m); }

std::string quoted(std::string_view v) {
  std::string q = "\"";
  for (char ch : v) {
    if (ch == '\n')
      q += "\\n";
    else if (ch == '\r')
      q += "\\r";
    else if (ch == '\0')
      q += "\\0";
    else
      q += ch;
  }
  return q + "\"";
}

// A text may not hold what would end or split its line.
void check_text(std::string_view what, std::string_view v) {
  if (v.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    fail(std::string(what) + " " + quoted(v) + " holds a line break or NUL byte");
}

// Aw: left-justified, blank-padded.
std::string text_field(std::string_view what, std::string_view v, size_t w) {
  check_text(what, v);
  if (v.size() > w)
    fail(std::string(what) + " " + quoted(v) + " is longer than its field (a" + std::to_string(w) + ")");
  return std::string(v) + std::string(w - v.size(), ' ');
}

std::string pad_left(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

// Iw: right-justified, the minus sign included in the width.
std::string int_field(std::string_view what, std::int64_t v, size_t w) {
  std::string s = std::to_string(v);
  if (s.size() > w)
    fail(std::string(what) + " " + s + " does not fit its field (i" + std::to_string(w) + ")");
  return pad_left(s, w);
}

std::string fixed_text(std::string_view what, double v, int d) {
  if (!std::isfinite(v)) fail(std::string(what) + " is not a finite number");
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  return buf;
}

// A fixed-point value with d decimals in exactly w columns (the reader
// takes the field by its columns; the decimal point it carries wins over
// the descriptor's own decimals).
std::string fixed_field(std::string_view what, double v, size_t w, int d, std::string_view desc) {
  std::string s = fixed_text(what, v, d);
  if (s.size() > w)
    fail(std::string(what) + " " + s + " does not fit its field (" + std::string(desc) + ")");
  return pad_left(s, w);
}

// A value of a free-form line: at least one blank before it, so that
// neighbours never run together.
std::string item(const std::string& s, size_t w) { return pad_left(s, w > s.size() ? w : s.size() + 1); }

std::string detector_name(size_t j) { return "detector " + std::to_string(j + 1); }

void check(const ScanFile& s) {
  size_t scl = s.scale.size();
  if (scl == 0) fail("a scan needs at least one detector (no scale factors given)");
  if (s.offset.size() != scl)
    fail(std::to_string(s.offset.size()) + " zero offsets given for " + std::to_string(scl) + " detectors");
  for (size_t i = 0; i < s.points.size(); ++i) {
    const Point& p = s.points[i];
    std::string where = "point " + std::to_string(i + 1);
    if (p.counts.size() != scl)
      fail(where + " has " + std::to_string(p.counts.size()) + " counts for " + std::to_string(scl) +
           " detectors");
    for (size_t j = 0; j < scl; ++j)
      if (p.counts[j] < 0 || p.counts[j] > max_count)
        fail(where + ", " + detector_name(j) + ": count " + std::to_string(p.counts[j]) +
             " is outside 0.." + std::to_string(max_count));
  }
}

std::string motor_line(const Motor& m) {
  std::string who = "motor " + std::to_string(m.number);
  return int_field("motor number", m.number, 3) + "   " + fixed_field(who + " start", m.start, 9, 3, "f9.3") +
         fixed_field(who + " step", m.step, 9, 3, "f9.3") + fixed_field(who + " end", m.end, 9, 3, "f9.3");
}

std::string marker_line(const Point& p, size_t i) {
  std::string where = "point " + std::to_string(i + 1) + ": ";
  std::string line = "$ M4=" + pad_left(fixed_text(where + "angle", p.angle, 3), 8) +
                     "  C=" + pad_left(fixed_text(where + "counting time", p.time, 2), 7) +
                     "  T=" + pad_left(fixed_text(where + "temperature", p.temp, 2), 7);
  if (line.size() > static_cast<size_t>(data_width))
    fail(where + "marker line is longer than " + std::to_string(data_width) + " characters: " + line);
  return line;
}

}  // namespace

// ceil(scl/11) lines of eleven seven-column values.
void factor_lines(std::string& out, std::string_view what, const std::vector<double>& v, int d,
                  std::string_view eol) {
  for (size_t j = 0; j < v.size(); ++j) {
    out += fixed_field(std::string(what) + " of " + detector_name(j), v[j], 7, d, "f7.0");
    if (j % counts_per_line == counts_per_line - 1 || j + 1 == v.size()) out += eol;
  }
}

std::string header_line(const ScanFile& s) {
  if (s.monitor < 0 || s.monitor > 99999999)
    fail("monitor " + std::to_string(s.monitor) + " does not fit its field (f9.0: 0 to 99999999)");
  std::string line = " ";
  line += text_field("recorded file name", s.file_name, 12);
  line += "   ";
  line += text_field("date", s.date, 11);
  line += " ";
  line += int_field("scan type", s.type, 2);
  for (int n = 0; n < 5; ++n)
    line += int_field("integer parameter " + std::to_string(n + 1), s.ipram[static_cast<size_t>(n)], n < 3 ? 4 : 2);
  line += pad_left(std::to_string(s.monitor) + ".", 9);
  line += int_field("monitor prefactor", s.prefactor, 5);
  line += "   ";
  line += text_field("monitor kind", s.monitor_kind, 4);
  line += " ";
  line += int_field("number of points", static_cast<std::int64_t>(s.points.size()), 5);
  line += "   ";
  line += text_field("data kind", s.data_kind, 3);
  return line;
}

std::string format(const ScanFile& s, const WriteOptions& o) {
  check(s);
  const std::string_view eol = o.crlf ? "\r\n" : "\n";
  const size_t scl = s.scale.size();
  std::string out = header_line(s);
  out += eol;

  check_text("line 2", s.line2);
  check_text("title", s.title);
  out += s.line2;
  out += eol;
  out += s.title;
  out += eol;

  for (int c : s.coll) out += item(std::to_string(c), 4);
  for (int m : s.mos) out += item(std::to_string(m), 5);
  out += eol;
  out += item(fixed_text("wavelength", s.wavelength, 4), 8);
  out += item(fixed_text("tmp", s.tmp, 1), 7);
  out += item(fixed_text("itmp", s.itmp, 1), 7);
  out += item(fixed_text("hf", s.hf, 1), 5);
  out += item(std::to_string(scl), 4);
  out += eol;

  out += " Mot:   Start     Step      End";
  out += eol;
  out += motor_line(s.motor3);
  out += eol;
  out += motor_line(s.motor4);
  out += eol;

  out += " Detector scale factors";
  out += eol;
  factor_lines(out, "scale factor", s.scale, 3, eol);
  std::string mono_line = " Monochromator:";
  mono_line.resize(mono_column - 1, ' ');
  mono_line += text_field("monochromator", s.mono, 5);
  out += mono_line;
  out += eol;
  factor_lines(out, "zero offset", s.offset, 2, eol);
  out += " Zero offsets in hundredths of a degree";
  out += eol;
  out += " Data: counts of detectors 1-" + std::to_string(scl) + " per point";
  out += eol;

  std::optional<size_t> cut = o.cut_bytes;
  for (size_t i = 0; i < s.points.size(); ++i) {
    const Point& p = s.points[i];
    out += marker_line(p, i);
    out += eol;
    const bool aborted = o.cut_after_point && *o.cut_after_point == i;
    const size_t half = scl / 2;
    if (aborted && half == 0) {
      cut = cut ? std::min(*cut, out.size()) : out.size();
      break;
    }
    for (size_t j = 0; j < scl; ++j) {
      out += std::to_string(p.counts[j]);
      bool last = j + 1 == scl;
      if (!last) out += ',';
      if (aborted && j + 1 == half) {
        cut = cut ? std::min(*cut, out.size()) : out.size();
        break;
      }
      if (last || j % counts_per_line == counts_per_line - 1) out += eol;
    }
    if (aborted) break;
  }
  if (cut && *cut < out.size()) out.resize(*cut);
  return out;
}

void write(std::FILE* f, const ScanFile& s, const WriteOptions& o) {
  std::string text = format(s, o);
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0)
    fail(std::string("cannot write the scan: ") + (errno ? std::strerror(errno) : "write error"));
}

}  // namespace vx::scan
