#include "merge.hpp"

#include <cmath>
#include <cstring>

#include "consistency.hpp"
#include "numeric.hpp"
#include "record_io.hpp"
#include "run_record.hpp"

namespace merlow {

namespace {

// A point less than this many degrees above a grid point lies on it.
constexpr float grid_tolerance = 0.00011f;

// Grid point at or above angle x, with the grid tolerance.
float grid_at_or_above(float x, float gstep) noexcept {
  int64_t k = vx::truncate_quotient(x, gstep);
  float remain = x - static_cast<float>(k) * gstep;
  int64_t u = std::fabs(remain) < grid_tolerance ? 0 : 1;
  return static_cast<float>(k + u) * gstep;
}

float grid_nearest(float x, float gstep) noexcept {
  float q = x / gstep;
  return static_cast<float>(vx::nint(q)) * gstep;
}

}  // namespace

float grid_origin(float a, float gstep, bool interpolate) noexcept {
  return interpolate ? grid_at_or_above(a, gstep) : grid_nearest(a, gstep);
}

void begin_group(Grids& g) {
  // The bins are cleared as a detector's grid grows (place_detector): only
  // bins below npt are ever read, so a group touches no more of the tables
  // than it uses.
  for (int32_t j = 0; j < max_det; ++j) {
    g.npt[j] = 0;
    g.origin_set[j] = false;
  }
  g.step_set = false;
  g.lastplaced = 0;
}

void place_detector(Grids& g, const Settings& s, int32_t j, bool first_file,
                    const DetectorHeader& hdr, const float* fint, const float* sig,
                    int32_t& statcheck) {
  const int32_t jx = j - 1;
  if (takes_step(g, s)) {
    g.gstep = hdr.fstep;
    g.step_set = true;
  }
  const float a = hdr.tmin - hdr.zero;
  if (!s.sumflag || first_file || !g.origin_set[jx]) {
    g.ttstart[jx] = grid_origin(a, g.gstep, s.interpolate);
    g.origin_set[jx] = true;
  }
  if (j > g.lastplaced) g.lastplaced = j;

  const float gstep = g.gstep;
  const int32_t last = s.interpolate ? hdr.ipt - 1 : hdr.ipt;
  int64_t compared = 0;
  for (int32_t i = 1; i <= last; ++i) {
    const float ftheta = a + static_cast<float>(i - 1) * hdr.fstep;
    float fthetac, finterp, sigintep;
    if (s.interpolate) {
      fthetac = grid_at_or_above(ftheta, gstep);
      const float ratio = (fthetac - ftheta) / hdr.fstep;
      const float f0 = fint[i - 1], f1 = fint[i];
      finterp = f0 + (f1 - f0) * ratio;
      const float s0 = sig[i - 1], s1 = sig[i];
      if (s.propagate_esd) {
        // finterp = (1 - ratio) f0 + ratio f1 with independent f0, f1: its
        // variance is the weighted sum of theirs.
        const float w0 = 1.0f - ratio;
        sigintep = std::sqrt(w0 * w0 * (s0 * s0) + ratio * ratio * (s1 * s1));
      } else {
        sigintep = s0 + (s1 - s0) * ratio;
      }
      if (f0 < 0.0f || f1 < 0.0f) sigintep = 0.0f;
    } else {
      fthetac = grid_nearest(ftheta, gstep);
      finterp = fint[i - 1];
      sigintep = sig[i - 1];
      if (finterp < 0.0f) sigintep = 0.0f;
    }
    const float q = (fthetac - g.ttstart[jx]) / gstep;
    const int64_t n = vx::nint(q) + 1;
    // A point outside the detector's table (a later summed file reaching
    // below the first file's origin or beyond the last bin) is skipped.
    if (n < 1 || n > max_in) continue;
    const int32_t nx = static_cast<int32_t>(n) - 1;
    if (n > g.npt[jx]) {
      const size_t from = static_cast<size_t>(g.npt[jx]), to = static_cast<size_t>(n);
      std::memset(&g.wsint[jx][from], 0, (to - from) * sizeof(float));
      std::memset(&g.sumw[jx][from], 0, (to - from) * sizeof(float));
      g.npt[jx] = static_cast<int32_t>(n);
    }
    if (sigintep > 0.0f) {
      const float s2 = 1.0f / (sigintep * sigintep);
      if (g.sumw[jx][nx] > 0.0f) {
        ++compared;
        check_consistency(statcheck, Check::file, j, ftheta, finterp, sigintep, s2, g.wsint[jx][nx],
                          g.sumw[jx][nx]);
      }
      g.wsint[jx][nx] = g.wsint[jx][nx] + finterp * s2;
      g.sumw[jx][nx] = g.sumw[jx][nx] + s2;
    }
  }
  vx::record::result_comparisons(compared);
}

void merge_detectors(const Grids& g, const Settings& s, const float* fcorr, Pattern& p,
                     int32_t& statcheck) {
  const float gstep = g.gstep;

  // Output range: from detector 1's origin to the end of the last detector
  // placed in this group (detector lastdet unless a file stopped early).
  // Nothing placed at all gives an empty pattern, which owes nothing to an
  // earlier group.
  const int32_t jend = g.lastplaced;
  int64_t npnts = 0;
  p.tstart = 0.0f;
  p.gstep = 0.0f;
  if (jend > 0) {
    p.tstart = g.ttstart[0];
    p.gstep = gstep;
    const float tend = g.ttstart[jend - 1] + static_cast<float>(g.npt[jend - 1] - 1) * gstep;
    const float q = (tend - p.tstart) / gstep;
    npnts = vx::nint(q) + 1;
    if (npnts < 0) npnts = 0;  // a last detector that lies below detector 1
  }
  if (npnts > max_out) {
    vx::list_write(vx::err_unit, "Warning: # points > MAX_OUT", vx::clamp32(npnts), max_out);
    vx::list_write(vx::err_unit, "Not all data will be written");
    npnts = max_out;
  }
  p.npnts = static_cast<int32_t>(npnts);

  // Where each detector's grid begins on the output grid.
  int64_t base[max_det] = {};
  // Cleared as far as this group reaches (its points and every bin a detector
  // adds to): nothing of an earlier group may take part in this group's tests
  // or reach its output.
  int64_t reach = npnts;
  for (int32_t jx = 0; jx < s.lastdet; ++jx) {
    if (g.npt[jx] == 0) continue;
    const float q = (g.ttstart[jx] - g.ttstart[0]) / gstep;
    base[jx] = vx::nint(q);
    if (base[jx] + g.npt[jx] > reach) reach = base[jx] + g.npt[jx];
  }
  if (reach > max_out) reach = max_out;
  std::memset(p.fintv, 0, static_cast<size_t>(reach) * sizeof(float));
  std::memset(p.sigv, 0, static_cast<size_t>(reach) * sizeof(float));

  // Merge, detector by detector.
  int64_t compared = 0;
  for (int32_t jx = 0; jx < s.lastdet; ++jx) {
    if (g.npt[jx] == 0) continue;
    for (int32_t i = 1; i <= g.npt[jx]; ++i) {
      const int64_t n = base[jx] + i;
      // The detector's mean in this bin, its offset added (no weight: no point).
      const float w = g.sumw[jx][i - 1];
      const float sb = w > 0.0f ? 1.0f / std::sqrt(w) : 0.0f;
      // Indices below 1 (a detector starting below detector 1) or above
      // MAX_OUT are dropped.
      if (!(sb > 0.0f) || n < 1 || n > max_out) continue;
      const int32_t nx = static_cast<int32_t>(n) - 1;
      const float fb = g.wsint[jx][i - 1] / w + fcorr[jx];
      const float s2 = 1.0f / (sb * sb);
      if (p.sigv[nx] > 0.0f) {
        ++compared;
        const float angle = p.tstart + static_cast<float>(n - 1) * gstep;
        check_consistency(statcheck, Check::detector, jx + 1, angle, fb, sb, s2, p.fintv[nx], p.sigv[nx]);
      }
      p.fintv[nx] = p.fintv[nx] + fb * s2;
      p.sigv[nx] = p.sigv[nx] + s2;
    }
  }
  vx::record::result_comparisons(compared);

  // Final points.
  int32_t icount = 0;
  for (int32_t nx = 0; nx < p.npnts; ++nx) {
    if (p.sigv[nx] > 0.0f) {
      p.fintv[nx] = p.fintv[nx] / p.sigv[nx];
      p.sigv[nx] = 1.0f / std::sqrt(p.sigv[nx]);
    } else {
      ++icount;
    }
  }
  p.undefined = icount;
  if (icount > 0) vx::list_write(vx::err_unit, "Warning ", icount, " Points were not defined");
}

}  // namespace merlow
