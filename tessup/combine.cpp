/*
 * Builds the result of tessup's scan addition. ScanChecks is the scan reader's listener: it checks
 * an added file's length and motor-4 start and step against the held scan, reports lost points to
 * the run record, and feeds the count-time and temperature statistics. finish_monitor folds each
 * file's monitor into the held one. write_result then packs the held scan and each detector's drop
 * sign and cut index into a vx::raw result, checks the values fit their fields, and writes the
 * header and the detectors.
 */
#include "combine.hpp"

#include <cmath>
#include <span>

#include "rawfile.hpp"
#include "run_record.hpp"
#include "stream.hpp"
#include "record_io.hpp"

namespace tessup {
namespace {
const vx::Layout layout_a{"(A)"};
const vx::Layout dropping_points{"(A,i5,A)"};
const vx::Layout start_differs{"(A,2(f6.3,A))"};
const vx::Layout step_differs{"(A,2(f5.3,A))"};
const vx::Layout dropping_first{"(A,i5,a,i3)"};

// A negative hi is taken as no value seen yet, so the first t sets both ends; after that t only
// widens the range, e.g. 5 then 3 gives lo 3, hi 5.
void min_max(float& lo, float& hi, float t) noexcept {
  if (hi < 0) {
    lo = t;
    hi = t;
  } else if (t > hi) {
    hi = t;
  } else if (t < lo) {
    lo = t;
  }
}
}  // namespace

// E.g. held npts 100, added npts2 95: five points are announced as dropped and npts becomes 95;
// with npts2 larger, npts stays and the added file's extra points are the ones lost.
void check_length(Scan& s) {
  if (s.npts2 == s.npts) return;
  vx::write(vx::err_unit, layout_a, " Warning: files are not the same length");
  int32_t diff = s.npts > s.npts2 ? s.npts - s.npts2 : s.npts2 - s.npts;
  vx::write(vx::err_unit, dropping_points, " Dropping", diff, " points");
  if (s.npts2 < s.npts) s.npts = s.npts2;
}

// The comparison is exact on the stored floats, so any difference in the written values refuses
// the file.
bool check_motors(const Scan& s, std::string_view name_field) {
  if (s.abeg2[4] != s.abeg[4]) {
    vx::write(vx::err_unit, layout_a, "Cannot add file ", name_field);
    vx::write(vx::err_unit, start_differs, "Motor 4 start value (", s.abeg2[4],
              ") differs from previous (", s.abeg[4], ")");
    return false;
  }
  if (s.ainc2[4] != s.ainc[4]) {
    vx::write(vx::err_unit, layout_a, "Cannot add file ", name_field);
    vx::write(vx::err_unit, step_differs, "Motor 4 increment value (", s.ainc2[4],
              ") differs from previous (", s.ainc[4], ")");
    return false;
  }
  return true;
}

void ScanChecks::header_line(Scan& s) {
  // npts is captured before check_length may shorten it, so the record gets the difference in
  // either direction.
  const int32_t held = s.npts;
  check_length(s);
  if (s.npts2 != held)
    vx::record::result_dropped("sum length", s.npts2 > held ? s.npts2 - held : held - s.npts2, vx::trimmed(name_), 0);
}

void ScanChecks::count_time(float t) { add_time(st_, t); }
void ScanChecks::temperature(float t) { add_temp(st_, t); }

void ScanChecks::cut_short(std::string_view file, int32_t j, int32_t i, std::string_view why, int32_t dropped) {
  vx::record::result_stopped(file, j, i, why);
  vx::record::result_dropped(why, dropped, file, 0);
}

void ScanChecks::points(int32_t expected, int32_t read) { vx::record::input_points(expected, read); }

// E.g. prefactor 10, monitor 500 gives 5000; an added file with prefactor 10 and monitor 400
// raises it to 9000.
void finish_monitor(Scan& s, bool first) noexcept {
  if (first)
    s.mon = static_cast<float>(s.mpre) * s.mon;
  else
    s.mon = s.mon + static_cast<float>(s.mpre2) * s.mon2;
}

bool is_cut(const Settings& set, int32_t j) noexcept {
  if (set.keepflag) return false;
  return j == 2 || j == 3 || (j == 1 && !set.keepone);
}

// E.g. cut 10.0, start 5.0, step 0.5: quotient 10, k 11, so ten points are dropped; a cut below
// the start rounds to k of 0 or less and is raised to 1, keeping all.
int32_t cut_index(float cutval, float abeg4, float ainc4, int32_t npts) noexcept {
  // The point nearest the cut angle is the first kept; half-way keeps the upper.
  float diff = cutval - abeg4;
  float q = diff / ainc4;
  int32_t k;
  // A quotient beyond any point count (a zero step, a far cut angle) cuts
  // everything, or nothing, instead of overflowing.
  if (std::isnan(q) || q <= -1.0e9f)
    k = 1;
  else if (q >= 1.0e9f)
    k = npts + 1;
  else
    k = static_cast<int32_t>(std::round(q)) + 1;
  return k < 1 ? 1 : k;
}

int32_t drop_sign(const Settings& set, int32_t j) noexcept {
  if (!set.dropflag) return 1;
  for (int32_t d : set.droplist)
    if (d == j) return -1;
  return 1;
}

void add_time(Stats& st, float t) noexcept { min_max(st.cmin, st.cmax, t); }

void add_temp(Stats& st, float t) noexcept {
  min_max(st.tmin, st.tmax, t);
  st.tavg = st.tavg + t;
  ++st.ntemp;
}

void finish_stats(Stats& st) noexcept {
  // Averaged over the temperatures actually read, not over the points.
  if (st.ntemp > 0) st.tavg = st.tavg / static_cast<float>(st.ntemp);
}

// The detector spans point into s's count arrays, so s must outlive the writing; detectors run
// from 1 to s.scl.
void write_result(int unit, const Settings& set, const Scan& s, std::string_view name) {
  vx::raw::Detector dets[max_det];
  vx::raw::Result r;
  r.label = s.label.view();
  r.wl = s.wl;
  r.coll1 = s.coll[0];
  r.coll2 = s.coll[1];
  r.mono = s.mono.view();
  r.mon = s.mon;
  r.ipram = std::span<const int32_t>(s.ipram);
  r.datum = s.datum.view();
  r.abeg4 = s.abeg[4];
  r.ainc4 = s.ainc[4];
  r.delta = s.delta;
  r.npts = s.npts;
  for (int32_t j = 1; j <= s.scl; ++j) {
    vx::raw::Detector& d = dets[j - 1];
    d.scale = s.scale[j - 1];
    d.offset = s.offset[j - 1];
    d.ival = drop_sign(set, j);
    d.k = is_cut(set, j) ? cut_index(set.cutval, s.abeg[4], s.ainc[4], s.npts) : 1;
    d.counts = std::span<const int32_t>(s.cnt[j - 1]);
  }
  std::span<const vx::raw::Detector> all(dets, static_cast<size_t>(s.scl));
  // Every detector's values are checked before the header, so a stop leaves nothing half-written.
  vx::raw::require_fit(r, all, name);
  for (int32_t j = 1; j <= s.scl; ++j) {
    const vx::raw::Detector& d = dets[j - 1];
    // The header goes out with detector 1, so a scan with no detectors writes no header.
    if (j == 1) vx::raw::write_header(unit, r);
    if (is_cut(set, j)) {
      vx::write(vx::err_unit, dropping_first, "Dropping first ", d.k - 1, " points from detector", j);
      // k - 1 can run past the last point when the cut lies beyond the scan, so the count recorded
      // is capped at npts.
      vx::record::result_dropped("low-angle cut", d.k - 1 < s.npts ? d.k - 1 : s.npts, {}, j);
    }
    vx::raw::write_detector(unit, r, j, d);
  }
  vx::record::result_written(s.npts);
}

}  // namespace tessup
