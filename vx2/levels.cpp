#include "levels.hpp"

#include <algorithm>
#include <cmath>

#include "rawscan.hpp"
#include "spikes.hpp"

namespace vx2::levels {

namespace {

constexpr int raw_unit = 20;  // stream of the .raw file being read

// The pattern y against a detector's counts x, both with errors: y = a x,
// or y = a x + b0 + b1 t when the backgrounds are not known (t: the angle
// about the detector's middle, so that a background that differs in level
// or slope is not taken for a scale). a maximises the likelihood of both
// errors (weights 1 / (var y + a^2 var x)); for a given a the background is
// a weighted linear fit. Fitting y on x alone would pull the factor towards
// zero wherever the counts vary by little more than their noise.
struct XY {
  double x, vx, y, vy, t;  // values, their variances, centred angle
};

struct LineFit {
  bool ok = false;
  double a = 0, se = 0, b0 = 0, b1 = 0, chi2 = 0;
  double contrast = 0;
};

// chi-square at slope a, the background fitted; b0, b1 set.
double chi2_at(const std::vector<XY>& pts, bool background, double a, double& b0, double& b1) {
  b0 = b1 = 0;
  if (background) {
    double s = 0, st = 0, stt = 0, sr = 0, str = 0;
    for (const XY& p : pts) {
      const double w = 1.0 / std::max(p.vy + a * a * p.vx, 1e-12), r = p.y - a * p.x;
      s += w;
      st += w * p.t;
      stt += w * p.t * p.t;
      sr += w * r;
      str += w * p.t * r;
    }
    const double det = s * stt - st * st;
    if (det > 0.0) {
      b0 = (stt * sr - st * str) / det;
      b1 = (s * str - st * sr) / det;
    } else if (s > 0.0) {
      b0 = sr / s;
    }
  }
  double chi2 = 0;
  for (const XY& p : pts) {
    const double r = p.y - a * p.x - b0 - b1 * p.t;
    chi2 += r * r / std::max(p.vy + a * a * p.vx, 1e-12);
  }
  return chi2;
}

LineFit fit_factor(const std::vector<XY>& pts, bool background) {
  LineFit f;
  const size_t params = background ? 3 : 1;
  if (pts.size() < params + 2) return f;
  double sx = 0, sy = 0;
  for (const XY& p : pts) {
    sx += p.x;
    sy += p.y;
  }
  if (!(sx > 0.0) || !(sy > 0.0)) return f;
  const double a0 = sy / sx;
  double b0, b1;
  auto chi2 = [&](double a) { return chi2_at(pts, background, a, b0, b1); };
  // The minimum on a logarithmic grid, then refined by golden sections.
  constexpr int steps = 240;
  const double lo = a0 / 30.0, ratio = std::pow(900.0, 1.0 / steps);
  int best = 0;
  double best_chi2 = HUGE_VAL;
  for (int k = 0; k <= steps; ++k) {
    const double c = chi2(lo * std::pow(ratio, k));
    if (c < best_chi2) {
      best_chi2 = c;
      best = k;
    }
  }
  if (best == 0 || best == steps) return f;  // no minimum inside: no factor
  double l = lo * std::pow(ratio, best - 1), r = lo * std::pow(ratio, best + 1);
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double m1 = r - g * (r - l), m2 = l + g * (r - l), v1 = chi2(m1), v2 = chi2(m2);
  for (int k = 0; k < 60; ++k) {
    if (v1 < v2) {
      r = m2;
      m2 = m1;
      v2 = v1;
      m1 = r - g * (r - l);
      v1 = chi2(m1);
    } else {
      l = m1;
      m1 = m2;
      v1 = v2;
      m2 = l + g * (r - l);
      v2 = chi2(m2);
    }
  }
  f.a = (l + r) / 2.0;
  f.chi2 = chi2(f.a);
  f.b0 = b0;
  f.b1 = b1;
  // Standard error: where chi-square rises by the reduced chi-square (at
  // least 1), so that a scatter beyond the counting statistics widens it.
  const double rise = std::max(1.0, f.chi2 / static_cast<double>(pts.size() - params));
  auto edge = [&](double dir) {
    double inner = 0.0, outer = f.a * 0.01;
    while (chi2(f.a + dir * outer) - f.chi2 < rise) {
      inner = outer;
      outer *= 2.0;
      if (outer > 100.0 * f.a) return outer;
    }
    for (int k = 0; k < 50; ++k) {
      const double mid = (inner + outer) / 2.0;
      (chi2(f.a + dir * mid) - f.chi2 < rise ? inner : outer) = mid;
    }
    return (inner + outer) / 2.0;
  };
  const double down = edge(-1.0), up = edge(1.0);
  const double statistical = (std::min(down, f.a) + up) / 2.0;
  // The detector's own counts are part of the merged pattern: their noise
  // pulls the factor down by up to a / (1 + contrast), where contrast is
  // how far the counts vary (about the background when it is fitted) beyond
  // their noise. Peaks give a large contrast; a detector that sees only
  // background gives almost none, and no level it could be flagged for.
  double c0 = 0, c1 = 0, spread = 0, noise = 0;  // the counts' own straight line in angle
  if (background) {
    double n = 0, st = 0, stt = 0, sx = 0, stx = 0;
    for (const XY& p : pts) {
      n += 1;
      st += p.t;
      stt += p.t * p.t;
      sx += p.x;
      stx += p.t * p.x;
    }
    const double det = n * stt - st * st;
    c0 = det > 0 ? (stt * sx - st * stx) / det : sx / n;
    c1 = det > 0 ? (n * stx - st * sx) / det : 0.0;
  }
  for (const XY& p : pts) {
    const double r = p.x - c0 - c1 * p.t;
    spread += r * r;
    noise += p.vx;
  }
  f.contrast = noise > 0.0 ? std::max(0.0, spread - noise) / noise : 0.0;
  const double pull = f.a / (1.0 + f.contrast);
  f.se = std::sqrt(statistical * statistical + pull * pull);
  f.ok = std::isfinite(f.a) && std::isfinite(f.se) && f.a > 0.0;
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2.0;
}

}  // namespace

std::optional<double> Pattern::at(double t, double* esd_out) const {
  if (tth.empty() || !(step > 0.0)) return std::nullopt;
  const double x = (t - t0) / step;
  if (!(x >= -1e-9) || x > static_cast<double>(tth.size() - 1) + 1e-9) return std::nullopt;
  const size_t i = std::min(static_cast<size_t>(std::max(x, 0.0)), tth.size() - 1);
  if (i + 1 >= tth.size()) {
    if (!defined(i)) return std::nullopt;
    if (esd_out) *esd_out = esd[i];
    return val[i];
  }
  if (!defined(i) || !defined(i + 1)) return std::nullopt;
  const double w = std::clamp(x - static_cast<double>(i), 0.0, 1.0);
  if (esd_out) *esd_out = esd[i] * (1.0 - w) + esd[i + 1] * w;
  return val[i] * (1.0 - w) + val[i + 1] * w;
}

bool Detector::usable(size_t i) const {
  if (!(raw[i] >= 0.0)) return false;
  if (raw[i] > 0.0) return true;
  // A zero between neighbours that count well is a channel that failed.
  if (i == 0 || i + 1 >= raw.size() || raw[i - 1] < 0.0 || raw[i + 1] < 0.0) return true;
  return (raw[i - 1] + raw[i + 1]) / 2.0 < cal::dead_neighbours;
}

std::optional<double> Levels::expected(const Detector& d, const Level& l, size_t i) const {
  if (!l.fitted || !(median > 0.0) || !d.usable(i)) return std::nullopt;
  const double c = offsets_known ? rescale * (d.norm * d.raw[i] + l.offset.value_or(0.0)) : d.norm * d.raw[i];
  return median * c + l.background;
}

Levels fit(const Pattern& pattern, const std::vector<Detector>& detectors, const std::vector<Applied>& applied) {
  Levels out;
  out.offsets_known = !applied.empty() && applied.size() == detectors.size();
  if (out.offsets_known) out.rescale = applied.front().rescale;
  const bool intercept = !out.offsets_known;
  std::vector<std::vector<XY>> points(detectors.size());
  std::vector<double> factors, precise;
  for (size_t k = 0; k < detectors.size(); ++k) {
    const Detector& d = detectors[k];
    Level l;
    l.number = d.number;
    l.file = d.file;
    double scale = 1.0, shift = 0.0;
    if (out.offsets_known) {
      l.offset = applied[k].offset;
      l.took_part = applied[k].offset.has_value();
      scale = applied[k].rescale;
      shift = applied[k].offset.value_or(0.0);
    }
    out.each.push_back(l);
    if (d.dead || !l.took_part) continue;
    for (size_t i = 0; i < d.tth.size(); ++i) {
      if (!d.usable(i)) continue;
      double e = 0.0;
      const auto m = pattern.at(d.tth[i], &e);
      if (!m) continue;
      const double f = scale * d.norm;
      points[k].push_back({scale * (d.norm * d.raw[i] + shift), f * f * std::max(d.raw[i], 1.0), *m, e * e, d.tth[i]});
    }
    if (!points[k].empty()) {  // the angle about the detector's middle
      const double mid = (d.first + d.last) / 2.0;
      for (XY& p : points[k]) p.t -= mid;
    }
    const LineFit lf = fit_factor(points[k], intercept);
    Level& lv = out.each.back();
    lv.points = static_cast<int>(points[k].size());
    if (!lf.ok || !(lf.a > 0.0)) continue;
    lv.fitted = true;
    lv.factor = lf.a;
    lv.factor_se = lf.se;
    lv.intercept = lf.b0;
    factors.push_back(lf.a);
    if (lf.se <= level_tolerance * lf.a) precise.push_back(lf.a);
  }
  // The reference: the median of the factors known to within the
  // tolerance (of all, when none is), so that detectors whose factor the
  // pattern hardly fixes cannot move it.
  out.median = median(precise.empty() ? factors : precise);
  for (size_t k = 0; k < out.each.size(); ++k) {
    Level& l = out.each[k];
    if (!l.fitted || !(out.median > 0.0)) {
      l.fitted = false;
      continue;
    }
    l.level = out.median / l.factor;
    l.level_se = out.median * l.factor_se / (l.factor * l.factor);
    const double dev = std::fabs(l.level - 1.0);
    l.flagged = dev > level_tolerance && dev > level_sigmas * l.level_se;
    if (intercept) {
      // The detector's own background at the common factor.
      double sw = 0.0, swr = 0.0;
      for (const XY& p : points[k]) {
        const double w = 1.0 / std::max(p.vy + out.median * out.median * p.vx, 1e-12);
        sw += w;
        swr += w * (p.y - out.median * p.x);
      }
      l.background = sw > 0.0 ? swr / sw : 0.0;
    }
  }
  return out;
}

bool load_detectors(const std::vector<std::string>& raws, const std::optional<MergeFacts>& facts, Run& run,
                    std::string& why) {
  float preset1 = 0.0f;
  const bool summing = raws.size() > 1;
  const bool pnorm_known = facts && facts->pnorm.size() == raws.size();
  const bool offsets_known = facts && facts->has_detectors;
  run.detectors.clear();
  run.applied.clear();
  for (size_t f = 0; f < raws.size(); ++f) {
    vx::raw::RawScan scan;
    std::string error;
    if (!vx::raw::read_raw(raws[f], raw_unit, scan, error)) {
      why = error;
      return false;
    }
    if (f == 0) {
      preset1 = scan.preset;
      run.raw_wavelength = scan.wavelength;
    }
    const double pnorm = pnorm_known ? facts->pnorm[f]
                         : summing && scan.preset != 0.0f && preset1 != 0.0f ? preset1 / scan.preset
                                                                           : 1.0;
    for (const vx::raw::RawDetector& r : scan.detectors) {
      Detector d;
      d.number = r.block;
      d.file = f;
      d.norm = static_cast<double>(r.fmult) * pnorm;
      const double first = static_cast<double>(r.tmin) - static_cast<double>(r.zero);
      for (size_t i = 0; i < r.counts.size(); ++i) {
        d.tth.push_back(first + static_cast<double>(i) * static_cast<double>(r.fstep));
        d.raw.push_back(static_cast<double>(r.counts[i]));
      }
      d.first = first;
      d.last = d.tth.empty() ? first : d.tth.back();
      d.dead = std::none_of(r.counts.begin(), r.counts.end(), [](float c) { return c > 0.0f; });
      if (offsets_known) {
        Applied a;
        a.rescale = facts->rescale;
        if (auto it = facts->detectors.find(d.number); it != facts->detectors.end()) a.offset = it->second.offset;
        run.applied.push_back(a);
      }
      run.detectors.push_back(std::move(d));
    }
  }
  run.facts = facts;
  run.levels = fit(run.pattern, run.detectors, run.applied);
  return true;
}

}  // namespace vx2::levels
