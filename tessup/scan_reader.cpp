#include "scan_reader.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "combine.hpp"
#include "lines.hpp"
#include "record_io.hpp"

namespace tessup {
namespace {

const vx::Layout header_layout{"(1x,a12,3x,a11,1x,i2,3i4,2i2,f9.0,i5,3x,a4,1x,i5,3x,a3)"};
const vx::Layout any_line{"(a)"};
// Both motor lines of every file, first or added, are read this one way.
const vx::Layout motor_layout{"(i3,3x,3f9.3)"};
const vx::Layout factor_layout{"(11f7.0)"};

constexpr size_t header_width = 256;  // header lines: characters seen
constexpr size_t data_width = 90;     // data lines: characters seen

using Line = vx::Text<data_width>;

std::string_view view(const char* p, size_t n) { return {p, n}; }

bool all_blank(std::string_view s) noexcept {
  for (char ch : s)
    if (ch != ' ') return false;
  return true;
}

// Adds a count to a slot; a sum beyond 32 bits stays at the limit (and is
// then too large for the .raw file anyway).
int32_t add_count(int32_t a, int32_t b) noexcept {
  int64_t v = int64_t{a} + b;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < -std::numeric_limits<int32_t>::max()) return -std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

void read_header(int unit, const FileName& name, bool first, Scan& s) {
  char buf[header_width];
  std::span<char> line(buf);
  std::string_view text = view(buf, sizeof buf);

  // Header line.
  need_line(unit, line, &header_layout);
  {
    FieldCursor c(text, unit, header_layout);
    float mon = 0;
    int32_t mpre = 0, npts = 0;
    c.skip(1);
    c.text(s.filenam2);
    c.skip(3);
    c.text(s.datum);
    c.skip(1);
    c.i(2, s.typ);
    for (int n = 0; n < 3; ++n) c.i(4, s.ipram[n]);
    for (int n = 3; n < 5; ++n) c.i(2, s.ipram[n]);
    c.f(9, 0, mon);
    c.i(5, mpre);
    c.skip(3);
    c.text(s.mtyp);
    c.skip(1);
    c.i(5, npts);
    c.skip(3);
    c.text(s.dtyp);
    if (first) {
      s.mon = mon;
      s.mpre = mpre;
      s.npts = npts;
    } else {
      s.mon2 = mon;
      s.mpre2 = mpre;
      s.npts2 = npts;
    }
    if (npts > max_data) {
      vx::list_write(0, "File: ", name.name(), " contains too many points (", npts, ")");
      vx::list_write(0, "Increase MAX_DATA (", max_data, ")");
      vx::stop(1);
    }
    if (!first) check_length(s);
  }

  need_line(unit, line, &any_line);
  need_line(unit, line, &any_line);
  s.label = text.substr(0, 50);

  // Twelve free-form values, over as many lines as they take.
  int got = 0;
  for (bool continued = false; got < 12; continued = true) {
    need_line(unit, line, nullptr, continued);
    // Each line is one record of the scan file: a bad value is reported as
    // one of a free-form read of that file.
    vx::ListReader r(text, vx::on_end, unit);
    while (got < 12) {
      if (got < 4)
        r.item(s.coll[got]);
      else if (got < 7)
        r.item(s.mos[got - 4]);
      else if (got == 7)
        r.item(s.wl);
      else if (got == 8)
        r.item(s.tmp);
      else if (got == 9)
        r.item(s.itmp);
      else if (got == 10)
        r.item(s.hf);
      else
        r.item(s.scl);
      if (r.outcome() == vx::Outcome::end) break;
      ++got;
    }
    r.finish();
  }
  // The tables hold 32 detectors: any other count is refused before a value
  // is stored.
  if (s.scl < 1 || s.scl > max_det) {
    vx::list_write(0, "File: ", name.name(), " has an unsupported number of detectors (", s.scl, ")");
    vx::stop(1);
  }
  s.delta = s.scl == 5 ? 20.0f : 5.0f;

  need_line(unit, line, &any_line);
  // Motor lines. A file without a line for a motor leaves its values at 0,
  // never at those of an earlier scan.
  float* abeg = first ? s.abeg : s.abeg2;
  float* ainc = first ? s.ainc : s.ainc2;
  float* aend = first ? s.aend : s.aend2;
  for (int m = 0; m < 5; ++m) abeg[m] = ainc[m] = aend[m] = 0;
  for (int n = 0; n < 2; ++n) {
    need_line(unit, line, &motor_layout);
    FieldCursor c(text, unit, motor_layout);
    int32_t m = 0;
    float b = 0, inc = 0, e = 0;
    c.i(3, m);
    c.skip(3);
    c.f(9, 3, b);
    c.f(9, 3, inc);
    c.f(9, 3, e);
    if (m != 3 && m != 4) {
      vx::list_write(0, "File: ", name.name(), " has an unexpected motor number (", m, ")");
      vx::stop(1);
    }
    abeg[m] = b;
    ainc[m] = inc;
    aend[m] = e;
  }
  if (!first) check_motors(s, name);

  need_line(unit, line, &any_line);
  auto factors = [&](float* v) {
    for (int32_t j = 0; j < s.scl; j += 11) {
      need_line(unit, line, &factor_layout, j > 0);
      FieldCursor c(text, unit, factor_layout);
      for (int32_t n = j; n < s.scl && n < j + 11; ++n) c.f(7, 0, v[n]);
    }
  };
  factors(s.scale);
  need_line(unit, line, &any_line);
  s.mono = text.substr(36, 5);
  factors(s.offset);
  need_line(unit, line, &any_line);
  need_line(unit, line, &any_line);
}

// The value text that starts at column p (1-based) of w, after any blanks,
// and runs to the next blank or to column ln.
std::string_view value_text(const Line& w, int32_t p, int32_t ln, int32_t* after = nullptr) {
  while (p <= ln && w(static_cast<size_t>(p)) == ' ') ++p;
  int32_t e = p;
  while (e <= ln && w(static_cast<size_t>(e)) != ' ') ++e;
  if (after) *after = e;
  if (p > ln) return {};
  return w.view().substr(static_cast<size_t>(p - 1), static_cast<size_t>(e - p));
}

// The value after the first key ("C=" or "T=") at or after column from;
// false when there is none or it cannot be read.
bool keyed_value(const Line& w, int32_t from, int32_t ln, char key, float& v) {
  for (int32_t p = from; p <= ln && p < static_cast<int32_t>(data_width); ++p) {
    if (w(static_cast<size_t>(p)) != key || w(static_cast<size_t>(p + 1)) != '=') continue;
    // A null value (a lone comma) reads but holds nothing: it is ignored.
    float t = std::numeric_limits<float>::quiet_NaN();
    std::string_view txt = value_text(w, p + 2, ln);
    if (vx::list_read_text(txt, vx::on_err_end, t) != vx::Outcome::ok || std::isnan(t)) return false;
    v = t;
    return true;
  }
  return false;
}

void marker(const Line& w, float a4t, Scan& s, Stats& st) {
  int32_t ln = w.len();
  int32_t after = 6;
  std::string_view angle = value_text(w, 6, ln, &after);
  float a4 = s.a4;
  // An unreadable or empty angle leaves the last one read (0 before any).
  if (vx::list_read_text(angle, vx::on_err_end, a4) == vx::Outcome::ok) s.a4 = a4;
  float diff = s.a4 - a4t;
  if (std::fabs(diff) > 0.001f) {
    char buf[120];
    vx::list_write(0, concat(buf, {"Incorrect or angle at point ", w.sub(3, data_width)}));
  }
  float t = 0;
  if (keyed_value(w, after, ln, 'C', t)) add_time(st, t);
  if (keyed_value(w, after, ln, 'T', t)) add_temp(st, t);
}

void where(const Scan& s, int32_t j, int32_t i) {
  vx::list_write(0, "line #", s.iline, "  detector#", j, "  point #", i);
}

void read_data(int unit, const FileName& name, bool first, Scan& s, Stats& st) {
  Line linein;
  Line w("$");  // the working line: values are taken from its front
  s.iline = 17;
  st = Stats{};
  char buf[100];
  for (int32_t i = 1; i <= s.npts; ++i) {
    float a4t = s.abeg[4] + static_cast<float>(i - 1) * s.ainc[4];
    for (int32_t j = 1; j <= s.scl; ++j) {
      while (all_blank(w.view()) || w(1) == '$') {
        if (!read_line(unit, linein)) {
          vx::list_write(0, concat(buf, {"Error reading file: ", name.field()}));
          vx::list_write(0, "Unexpected end of file");
          where(s, j, i);
          vx::list_write(0, "file will be truncated to match available data");
          s.npts = i - 1;
          return;
        }
        ++s.iline;
        w = linein.view();
        if (w(1) == '$' && w.view().substr(2, 3) == "M4=") marker(w, a4t, s, st);
      }
      int32_t v = 0;  // an empty value between commas is 0
      if (vx::list_read_text(w.view(), vx::on_err_end, v) != vx::Outcome::ok) {
        vx::list_write(0, concat(buf, {"Error reading file: ", name.field()}));
        vx::list_write(0, "Error reading number: ", w.trim());
        vx::list_write(0, "entire line: ", linein.view());
        where(s, j, i);
        vx::list_write(0, "remainer of file will be ignored");
        s.npts = i - 1;
        return;
      }
      s.idata(i, j) = first ? v : add_count(s.idata(i, j), v);
      size_t comma = w.view().find(',');
      w = comma == std::string_view::npos ? std::string_view{} : w.view().substr(comma + 1);
    }
  }
}

}  // namespace

void read_scan(int unit, const FileName& name, bool first, Scan& s, Stats& st) {
  // No count of an earlier result may leak into this one.
  if (first) std::memset(s.cnt, 0, sizeof s.cnt);
  read_header(unit, name, first, s);
  read_data(unit, name, first, s, st);
  finish_stats(st);
  if (first)
    s.mon = static_cast<float>(s.mpre) * s.mon;
  else
    s.mon = s.mon + static_cast<float>(s.mpre2) * s.mon2;
}

}  // namespace tessup
