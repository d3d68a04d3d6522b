// Writing a scan file. The header line, the motor lines and the factor
// lines are records of the format's layouts, written into text records by
// the record library; the other lines (free texts, the free-form parameter
// values, the marker and count lines of the data section) have no layout
// and are put together here.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "field_out.hpp"
#include "record_io.hpp"
#include "scanfile.hpp"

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

// Aw: left-justified, blank-padded (the record writer would right-justify
// a shorter text, so it is given the padded one).
std::string text_field(std::string_view what, std::string_view v, size_t w) {
  check_text(what, v);
  if (v.size() > w)
    fail(std::string(what) + " " + quoted(v) + " is longer than its field (a" + std::to_string(w) + ")");
  return std::string(v) + std::string(w - v.size(), ' ');
}

std::string pad_left(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

// An integer of an Iw field: refused when its digits (and sign) need more
// than w columns.
int32_t int_field(std::string_view what, std::int64_t v, size_t w) {
  std::string s = std::to_string(v);
  if (s.size() > w)
    fail(std::string(what) + " " + s + " does not fit its field (i" + std::to_string(w) + ")");
  return static_cast<int32_t>(v);
}

// A value of a line without a layout (free-form values, marker lines):
// fixed-point with d decimals.
std::string fixed_text(std::string_view what, double v, int d) {
  if (!std::isfinite(v)) fail(std::string(what) + " is not a finite number");
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  return buf;
}

// v rounded to d decimals from its exact binary value, an exact tie going
// to the even digit (as the fixed-point texts of the other lines are
// rounded), as the 32-bit real nearest to that decimal. Below 2^14 for 3
// decimals, 2^17 for 2, that real lies closer to the decimal than half its
// last digit, so an Fw.d field gives the decimal back digit for digit.
// Beyond, it gives the decimal of the real the reader makes of v anyway.
float decimal_real(double v, int d) {
  const double s = d == 3 ? 1e3 : d == 2 ? 1e2 : std::pow(10.0, d);
  const double p = v * s;
  const double e = std::fma(v, s, -p);  // v * s is p + e exactly
  double r = std::nearbyint(p);         // a tie of p itself goes to even
  const double t = p - r;               // exact: r is within a half of p
  if (t == 0.5 && e > 0)
    r += 1;
  else if (t == -0.5 && e < 0)
    r -= 1;
  return static_cast<float>(r / s);
}

// A real of an Fw.d field of the format, checked: finite, and not so wide
// that the field would hold asterisks. desc names the field in messages.
float real_field(std::string_view what, double v, int w, int d, std::string_view desc) {
  if (!std::isfinite(v)) fail(std::string(what) + " is not a finite number");
  const float f = decimal_real(v, d);
  if (!fits_f(f, w, d)) {
    char buf[64];
    put_f(buf, static_cast<int>(sizeof buf), d, f);
    std::string_view t(buf, sizeof buf);
    t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
    fail(std::string(what) + " " + std::string(t) + " does not fit its field (" + std::string(desc) + ")");
  }
  return f;
}

// Items of a record that fills its whole layout.
constexpr int whole = std::numeric_limits<int>::max();

// The columns of one record of layout l holding its first items values
// (whole: all its fields): the text record is made exactly that long, so
// that nothing is trimmed and nothing added.
size_t record_columns(const Layout& l, int items) {
  Walk walk(l);
  size_t cols = 0;
  const Desc* d = nullptr;
  for (;;) {
    const Walk::Ev ev = walk.next(items > 0, &d);
    if (ev == Walk::Ev::Value) {
      cols += static_cast<size_t>(d->w);
      --items;
    } else if (ev == Walk::Ev::Skip) {
      cols += static_cast<size_t>(d->w);
    } else if (ev == Walk::Ev::Lit) {
      cols += static_cast<size_t>(d->len);  // no layout of the format doubles a quote
    } else {
      return cols;
    }
  }
}

// One record of layout l with these items, as a line without its end.
template <class... T>
std::string record(const Layout& l, int items, const T&... values) {
  std::string line(record_columns(l, items), ' ');
  write_text(std::span<char>(line), l, values...);
  return line;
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
  return record(motor_layout, whole, int_field("motor number", m.number, 3),
                real_field(who + " start", m.start, 9, 3, "f9.3"), real_field(who + " step", m.step, 9, 3, "f9.3"),
                real_field(who + " end", m.end, 9, 3, "f9.3"));
}

std::string marker_line(const Point& p, size_t i) {
  std::string where = "point " + std::to_string(i + 1) + ": ";
  std::string line = "$ M4=" + pad_left(fixed_text(where + "angle", p.angle, 3), 8) +
                     "  C=" + pad_left(fixed_text(where + "counting time", p.time, 2), 7) +
                     "  T=" + pad_left(fixed_text(where + "temperature", p.temp, 2), 7);
  if (line.size() > data_width)
    fail(where + "marker line is longer than " + std::to_string(data_width) + " characters: " + line);
  return line;
}

}  // namespace

// ceil(scl/11) lines of eleven seven-column values.
void factor_lines(std::string& out, std::string_view what, const std::vector<double>& v, int d,
                  std::string_view eol) {
  if (d != scale_decimals && d != offset_decimals)
    fail("factor lines are written with " + std::to_string(scale_decimals) + " or " +
         std::to_string(offset_decimals) + " decimals, not " + std::to_string(d));
  const Layout& l = d == scale_decimals ? scale_write_layout : offset_write_layout;
  constexpr size_t per_line = factors_per_line;
  for (size_t first = 0; first < v.size(); first += per_line) {
    float line[per_line];
    const size_t n = std::min(per_line, v.size() - first);
    for (size_t k = 0; k < n; ++k)
      line[k] = real_field(std::string(what) + " of " + detector_name(first + k), v[first + k], 7, d, "f7.0");
    out += record(l, static_cast<int>(n), std::span<const float>(line, n));
    out += eol;
  }
}

std::string header_line(const ScanFile& s) {
  if (s.monitor < 0 || s.monitor > max_monitor)
    fail("monitor " + std::to_string(s.monitor) + " does not fit its field (f9.0: 0 to " +
         std::to_string(max_monitor) + ")");
  const std::string file_name = text_field("recorded file name", s.file_name, 12);
  const std::string date = text_field("date", s.date, 11);
  const std::string monitor_kind = text_field("monitor kind", s.monitor_kind, 4);
  const std::string data_kind = text_field("data kind", s.data_kind, 3);
  int32_t ipram[5];
  for (size_t n = 0; n < 5; ++n)
    ipram[n] = int_field("integer parameter " + std::to_string(n + 1), s.ipram[n], n < 3 ? 4 : 2);
  return record(header_write_layout, whole, std::string_view(file_name), std::string_view(date),
                int_field("scan type", s.type, 2), std::span<const int32_t>(ipram, 5),
                static_cast<int32_t>(s.monitor), int_field("monitor prefactor", s.prefactor, 5),
                std::string_view(monitor_kind),
                int_field("number of points", static_cast<std::int64_t>(s.points.size()), 5),
                std::string_view(data_kind));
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
  factor_lines(out, "scale factor", s.scale, scale_decimals, eol);
  std::string mono_line = " Monochromator:";
  mono_line.resize(mono_column - 1, ' ');
  mono_line += text_field("monochromator", s.mono, 5);
  out += mono_line;
  out += eol;
  factor_lines(out, "zero offset", s.offset, offset_decimals, eol);
  out += " Zero offsets in hundredths of a degree";
  out += eol;
  out += " Data: counts of detectors 1-" + std::to_string(scl) + " per point";
  out += eol;

  std::optional<size_t> cut = o.cut_bytes;
  constexpr size_t per_line = counts_per_line;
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
      if (last || j % per_line == per_line - 1) out += eol;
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
