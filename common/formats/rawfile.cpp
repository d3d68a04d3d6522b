#include "rawfile.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "field_out.hpp"
#include "record_io.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace vx::raw {
namespace {

// round(x): nearest integer, halves away from zero, held in a double so
// that a value beyond 32 bits (or not a number) can still be reported; x is
// a 32-bit real whose every operation was already rounded to 32 bits.
double round_half_away(float x) noexcept { return static_cast<double>(std::round(x)); }

// An Iw field holds w characters including a minus sign.
bool fits_i(int64_t v, int w) noexcept {
  int64_t hi = 1;
  for (int i = 0; i < w; ++i) hi *= 10;
  return v < hi && v > -(hi / 10);
}
bool fits_i(double v, int w) noexcept {
  if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
  return fits_i(static_cast<int64_t>(v), w);
}

Misfit misfit_i(int32_t det, int32_t point, int64_t v) noexcept {
  Misfit m;
  m.det = det;
  m.point = point;
  m.ivalue = static_cast<int32_t>(v);
  return m;
}
Misfit misfit_r(int32_t det, int32_t point, float v) noexcept {
  Misfit m;
  m.det = det;
  m.point = point;
  m.real = true;
  m.rvalue = v;
  return m;
}
// An angle is an integer when it fits 32 bits; otherwise it is reported as a real.
Misfit misfit_angle(int32_t det, double v) noexcept {
  if (std::isfinite(v) && std::fabs(v) < 2147483647.0) return misfit_i(det, 0, static_cast<int64_t>(v));
  return misfit_r(det, 0, static_cast<float>(v));
}

int64_t written(const Detector& d, int32_t i) noexcept {
  return static_cast<int64_t>(d.ival) * d.counts[static_cast<size_t>(i - 1)];
}

}  // namespace

Angles angles(const Result& r, int32_t j, int32_t k) noexcept {
  // Each operation in 32-bit arithmetic, in this order; the last angle is the
  // first plus a separately rounded span.
  Angles a;
  a.dang = round_half_away(100.0f * r.ainc4);
  float first = r.abeg4 + static_cast<float>(k - 1) * r.ainc4;
  float nominal = first + static_cast<float>(j - 1) * r.delta;
  a.ang1 = round_half_away(100.0f * nominal);
  float span = static_cast<float>(r.npts - k) * r.ainc4;
  a.ang2 = a.ang1 + round_half_away(100.0f * span);
  return a;
}

bool find_misfit(const Result& r, std::span<const Detector> dets, Misfit& m) noexcept {
  auto miss = [&m](const Misfit& x) {
    m = x;
    return false;
  };
  // Header record: wavelength f8.4, collimations i3, then the g14.7 monitor,
  // which holds any finite real but would be written as INF or NAN when the
  // product (or sum) of monitors overflowed; parameter record: 5i6.
  auto at = [&miss](int32_t record, Misfit x) {
    x.record = record;
    return miss(x);
  };
  if (!fits_f(r.wl, 8, 4)) return at(1, misfit_r(0, 0, r.wl));
  if (!fits_i(int64_t{r.coll1}, 3)) return at(1, misfit_i(0, 0, r.coll1));
  if (!fits_i(int64_t{r.coll2}, 3)) return at(1, misfit_i(0, 0, r.coll2));
  if (!std::isfinite(r.mon)) return at(1, misfit_r(0, 0, r.mon));
  for (int32_t v : r.ipram)
    if (!fits_i(int64_t{v}, 6)) return at(2, misfit_i(0, 0, v));

  // Each detector: its detector record, then its counts records (at least one).
  int32_t record = 3;
  int32_t j = 0;
  for (const Detector& d : dets) {
    ++j;
    Angles a = angles(r, j, d.k);
    for (double v : {a.ang1, a.dang, a.ang2})
      if (!fits_i(v, 8)) return at(record, misfit_angle(j, v));
    if (!fits_f(d.scale, 8, 4)) return at(record, misfit_r(j, 0, d.scale));
    if (!fits_f(d.offset, 8, 4)) return at(record, misfit_r(j, 0, d.offset));
    int64_t n = int64_t{r.npts} - d.k + 1;
    if (!fits_i(n, 5)) return at(record, misfit_i(j, 0, n));
    const int32_t first = d.k < 1 ? 1 : d.k;
    for (int32_t i = first; i <= r.npts; ++i)
      if (!fits_i(written(d, i), 6))
        return at(record + 1 + (i - first) / counts_per_record, misfit_i(j, i, written(d, i)));
    const int32_t counted = r.npts >= first ? r.npts - first + 1 : 0;
    record += 1 + (counted > 0 ? (counted - 1) / counts_per_record + 1 : 1);
  }
  return true;
}

void require_fit(const Result& r, std::span<const Detector> dets, std::string_view name) {
  Misfit m;
  if (find_misfit(r, dets, m)) return;
  // "... NAME: record R detector J point I value V", the detector and the
  // point only where the value belongs to one; numbers as a list-directed
  // write gives them, the whole on one line however long the name.
  std::string text = "Value too large for the .raw file ";
  text += name;
  auto number = [&text](std::string_view label, int32_t v) {
    text += label;
    text += std::to_string(v);
  };
  number(": record ", m.record);
  if (m.det > 0) number(" detector ", m.det);
  if (m.point > 0) number(" point ", m.point);
  if (m.real) {
    char buf[32];
    text += " value";
    text.append(buf, list_real(buf, m.rvalue));
  } else {
    number(" value ", m.ivalue);
  }
  ListWriter w(0);
  w.item(text);
  w.finish();
  stop(1);
}

void write_header(int unit, const Result& r) {
  const Text<50> label(r.label);
  const Text<5> mono(r.mono);
  write(unit, header_out, label.view(), r.wl, r.coll1, r.coll2, mono.view(), r.mon);
  write(unit, param_out, r.ipram);
}

void write_detector(int unit, const Result& r, int32_t j, const Detector& d) {
  // Values are known to fit (require_fit), so they convert to 32 bits exactly.
  Angles a = angles(r, j, d.k);
  int32_t n = r.npts - d.k + 1;
  write(unit, detector_out, static_cast<int32_t>(a.ang1), static_cast<int32_t>(a.dang),
        static_cast<int32_t>(a.ang2), d.scale, d.offset, j, n, Text<11>(r.datum).view());
  // A detector with no written point still gets one (empty) counts record.
  RecordWriter w(unit, counts_out);
  for (int32_t i = d.k < 1 ? 1 : d.k; i <= r.npts; ++i) w.item(static_cast<int32_t>(written(d, i)));
  w.finish();
}

Outcome read_header(int unit, Branch b, Header& h) {
  Outcome o = read(unit, header_in, b, h.title.span(), h.wl1, h.icol1, h.icol2, h.mono.span(), h.preset);
  if (o != Outcome::ok) return o;
  return read(unit, param_in, b, h.card.span());
}

Outcome read_detector(int unit, Branch b, DetectorHeader& hdr) {
  DetectorHeader in = hdr;
  Outcome o = read(unit, detector_in, b, in.tmin, in.fstep, in.tmax, in.fmult, in.zero, in.idet, in.ipt);
  if (o == Outcome::error) return o;
  in.ang1 = in.tmin;
  in.dang = in.fstep;
  in.ang2 = in.tmax;
  in.zero_written = in.zero;
  in.tmin = in.tmin / 100.0f;
  in.tmax = in.tmax / 100.0f;
  in.fstep = in.fstep / 100.0f;
  in.zero = in.zero / 100.0f;
  hdr = in;
  return o;
}

namespace {

constexpr size_t counts_per_record = 12;
constexpr size_t count_width = 6;

// A count field as tessup writes it: blanks, an optional minus sign and up
// to six digits, right-aligned; the part beyond a short line reads as blanks.
bool plain_count(std::string_view f, float& v) noexcept {
  size_t k = 0;
  while (k < f.size() && f[k] == ' ') ++k;
  const bool neg = k < f.size() && f[k] == '-';
  if (neg) ++k;
  const size_t first = k;
  int32_t m = 0;
  while (k < f.size() && f[k] >= '0' && f[k] <= '9') m = m * 10 + (f[k++] - '0');
  if (k != f.size() || k == first || k - first > 7) return false;
  v = neg ? -static_cast<float>(m) : static_cast<float>(m);
  return true;
}

// The counts records of a detector taken straight from the stream's buffer
// when every one of them is there, ends with its line feed and holds plain
// counts only: what "(12F6.0)" would read, without going field by field
// through the layout. False, with nothing read, for anything else.
bool read_counts_fast(int unit, std::span<float> c) {
  if (c.empty() || detail::eof_flag(unit)) return false;
  const std::string_view b = detail::buffered(unit);
  size_t pos = 0;
  for (size_t i = 0; i < c.size(); i += counts_per_record) {
    const size_t lf = b.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    const std::string_view line = b.substr(pos, lf - pos);
    const size_t fields = c.size() - i < counts_per_record ? c.size() - i : counts_per_record;
    for (size_t k = 0; k < fields; ++k) {
      const size_t from = k * count_width;
      const std::string_view f = from < line.size() ? line.substr(from, count_width) : std::string_view{};
      if (f.find(',') != std::string_view::npos) return false;
      if (f.empty() || f.find_first_not_of(' ') == std::string_view::npos) {
        c[i + k] = 0.0f;  // a blank field, or one beyond a short record
      } else if (!plain_count(f, c[i + k])) {
        return false;
      }
    }
    pos = lf + 1;
  }
  detail::consume(unit, pos);
  detail::last_io = {detail::Xfer::formatted, true, false, true};
  return true;
}

}  // namespace

Outcome read_counts(int unit, Branch b, std::span<float> c) {
  // Values are only stored by the fast path when it takes the whole read,
  // so a fall back to the general reader starts from the same place.
  float fast[2000];
  if (c.size() <= std::size(fast) && read_counts_fast(unit, std::span<float>(fast, c.size()))) {
    std::copy(fast, fast + c.size(), c.begin());
    return Outcome::ok;
  }
  return read(unit, counts_in, b, c);
}

}  // namespace vx::raw
