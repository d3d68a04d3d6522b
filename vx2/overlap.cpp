#include "overlap.hpp"

#include <algorithm>
#include <cmath>

namespace vx2::cal {
namespace {

constexpr double min_step = 0.001;  // degrees
constexpr int min_points = 20;     // fewer compared points: no overlap worth fitting
constexpr double grid = 0.1;       // shifts tried, in steps
constexpr double window = 1.0;     // the parabola is fitted over the best shift +/- this many steps
constexpr int smooth = 2;          // the peak search averages 2*smooth+1 points
constexpr int median_half = 20;    // and measures them against the median of 2*median_half+1 points
constexpr double peak_sigma = 3;   // points of a peak: this far above their surroundings,
constexpr size_t peak_margin = 8;  // and this many points on either side

// b interpolated at a's points, shifted by shift degrees.
struct Pairing {
  const Detector& a;
  const Detector& b;
  const std::vector<double>& va;
  const std::vector<double>& vb;
  std::vector<size_t> idx;  // a's points compared
};

bool position(const Detector& a, const Detector& b, size_t i, double shift, size_t& k, double& f) {
  double p = (a.angle(i) + shift - b.start) / b.step;
  if (!(p >= 0)) return false;
  double fl = std::floor(p);
  k = static_cast<size_t>(fl);
  f = p - fl;
  if (k + 1 >= b.size()) return false;
  return b.used[k] && b.used[k + 1];
}

struct Fit {
  double a = 0, r = 0, var_a = 0, var_r = 0, chi2 = 0;
  double rho = 0;  // mean correlation of neighbouring residuals (interpolated points share a count)
  bool ok = false;
};

// y = a + r x with errors in both: effective variance weights.
Fit fit_at(const Pairing& p, double shift) {
  const size_t n = p.idx.size();
  std::vector<double> x(n), vx(n), y(n), vy(n);
  for (size_t m = 0; m < n; ++m) {
    size_t i = p.idx[m], k = 0;
    double f = 0;
    position(p.a, p.b, i, shift, k, f);
    x[m] = p.a.counts[i];
    vx[m] = p.va[i];
    y[m] = (1 - f) * p.b.counts[k] + f * p.b.counts[k + 1];
    vy[m] = (1 - f) * (1 - f) * p.vb[k] + f * f * p.vb[k + 1];
  }
  double sx = 0, sy = 0;
  for (size_t m = 0; m < n; ++m) {
    sx += x[m];
    sy += y[m];
  }
  // York's solution of the straight line with errors in both
  // coordinates: iterated to the slope that minimises the chi-square
  // below, with the uncertainties of the fitted line from the adjusted x.
  Fit fit;
  fit.r = sx > 0 ? sy / sx : 1;
  std::vector<double> W(n), beta(n);
  double X = 0, Y = 0, SW = 0;
  for (int iter = 0; iter < 30; ++iter) {
    SW = X = Y = 0;
    for (size_t m = 0; m < n; ++m) {
      W[m] = 1 / (vy[m] + fit.r * fit.r * vx[m]);
      SW += W[m];
      X += W[m] * x[m];
      Y += W[m] * y[m];
    }
    X /= SW;
    Y /= SW;
    double num = 0, den = 0;
    for (size_t m = 0; m < n; ++m) {
      double U = x[m] - X, V = y[m] - Y;
      beta[m] = W[m] * (U * vy[m] + fit.r * V * vx[m]);
      num += W[m] * beta[m] * V;
      den += W[m] * beta[m] * U;
    }
    if (!(den != 0)) return fit;
    double r = num / den;
    bool done = std::fabs(r - fit.r) < 1e-12 * std::max(1.0, std::fabs(r));
    fit.r = r;
    if (done) break;
  }
  fit.a = Y - fit.r * X;
  double xa = 0;
  for (size_t m = 0; m < n; ++m) xa += W[m] * (X + beta[m]);
  xa /= SW;
  double Su = 0;
  for (size_t m = 0; m < n; ++m) Su += W[m] * (X + beta[m] - xa) * (X + beta[m] - xa);
  if (!(Su > 0)) return fit;
  fit.var_r = 1 / Su;
  fit.var_a = 1 / SW + xa * xa * fit.var_r;
  fit.chi2 = 0;
  for (size_t m = 0; m < n; ++m) {
    double d = y[m] - fit.a - fit.r * x[m];
    fit.chi2 += d * d / (vy[m] + fit.r * fit.r * vx[m]);
    size_t k = 0;
    double f = 0;
    position(p.a, p.b, p.idx[m], shift, k, f);
    fit.rho += f * (1 - f) * p.vb[k + 1] / (vy[m] + fit.r * fit.r * vx[m]) / static_cast<double>(n);
  }
  fit.ok = std::isfinite(fit.r) && std::isfinite(fit.chi2);
  return fit;
}

// y = a + r x with r given: a is the weighted mean of y - r x.
Fit fit_fixed(const Pairing& p, double shift, double r) {
  Fit fit;
  fit.r = r;
  double S = 0, Sd = 0;
  std::vector<double> d(p.idx.size()), w(p.idx.size());
  for (size_t m = 0; m < p.idx.size(); ++m) {
    size_t i = p.idx[m], k = 0;
    double f = 0;
    position(p.a, p.b, i, shift, k, f);
    const double y = (1 - f) * p.b.counts[k] + f * p.b.counts[k + 1];
    d[m] = y - r * p.a.counts[i];
    w[m] = 1 / ((1 - f) * (1 - f) * p.vb[k] + f * f * p.vb[k + 1] + r * r * p.va[i]);
    S += w[m];
    Sd += w[m] * d[m];
  }
  fit.a = Sd / S;
  for (size_t m = 0; m < d.size(); ++m) fit.chi2 += w[m] * (d[m] - fit.a) * (d[m] - fit.a);
  fit.ok = std::isfinite(fit.chi2);
  return fit;
}

// How far each point of a series stands above its surroundings: the mean
// over 2*smooth+1 points less the median of 2*median_half+1 points, in
// sigma of that mean (0 at the ends).
std::vector<double> excess(const std::vector<double>& v) {
  const int n = static_cast<int>(v.size());
  std::vector<double> out(v.size(), 0.0), win;
  for (int i = smooth; i + smooth < n; ++i) {
    double mean = 0;
    for (int k = i - smooth; k <= i + smooth; ++k) mean += v[static_cast<size_t>(k)];
    mean /= 2 * smooth + 1;
    int lo = std::max(0, i - median_half), hi = std::min(n - 1, i + median_half);
    win.assign(v.begin() + lo, v.begin() + hi + 1);
    std::nth_element(win.begin(), win.begin() + static_cast<long>(win.size() / 2), win.end());
    double med = std::max(1.0, win[win.size() / 2]);
    out[static_cast<size_t>(i)] = (mean - med) / std::sqrt(med / (2 * smooth + 1));
  }
  return out;
}

}  // namespace

std::vector<double> smoothed_variance(const Detector& d) {
  const size_t n = d.size();
  std::vector<double> v(n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    double s = 0;
    int m = 0;
    for (size_t k = i == 0 ? 0 : i - 1; k <= i + 1 && k < n; ++k)
      if (d.used[k]) {
        s += d.counts[k];
        ++m;
      }
    if (m > 0) v[i] = std::max(1.0, s / m);
  }
  return v;
}

bool Overlap::predict_b(const Detector& da, const Detector& db, size_t i, double& value, double& variance) const {
  if (points == 0) return false;
  size_t k = 0;
  double f = 0;
  if (!position(da, db, i, shift / 100, k, f)) return false;
  double y = (1 - f) * db.counts[k] + f * db.counts[k + 1];
  // b's counts at a's point, expressed as a's counts.
  if (!(ratio > 0)) return false;
  value = (y - background) / ratio;
  variance = std::max(1.0, y) / (ratio * ratio);
  return true;
}

Overlap fit_overlap(const Detector& a, const Detector& b, const OverlapSettings& s) {
  Overlap o;
  o.a = a.number;
  o.b = b.number;
  // Scan files give the step in thousandths of a degree: a smaller one (a
  // damaged .raw record) is nothing to compare, and no endless search.
  if (a.size() < 2 || b.size() < 2 || !(a.step >= min_step) || !std::isfinite(a.step) ||
      std::fabs(a.step - b.step) > 1e-6)
    return o;
  const std::vector<double> va = smoothed_variance(a), vb = smoothed_variance(b);
  Pairing p{a, b, va, vb, {}};
  // The points compared are the same at every shift tried.
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a.used[i]) continue;
    size_t k = 0;
    double f = 0;
    bool in = true;
    for (double sh = -s.max_shift; in && sh <= s.max_shift + 1e-12; sh += a.step / 2)
      in = position(a, b, i, sh, k, f);
    if (in && position(a, b, i, s.max_shift, k, f)) p.idx.push_back(i);
  }
  if (static_cast<int>(p.idx.size()) < min_points) return o;
  o.points = static_cast<int>(p.idx.size());

  std::vector<double> ya, yb;
  for (size_t i : p.idx) {
    size_t k = 0;
    double f = 0;
    position(a, b, i, 0, k, f);
    ya.push_back(a.counts[i]);
    yb.push_back(f < 0.5 ? b.counts[k] : b.counts[k + 1]);
  }
  // A detector that counts nothing there has nothing to compare.
  if (*std::max_element(ya.begin(), ya.end()) <= 0 || *std::max_element(yb.begin(), yb.end()) <= 0) return o;
  // Peaks seen by both detectors: runs of points above peak_sigma in both.
  // A run that reaches an end of the overlap is a peak cut in two, whose
  // flank alone cannot tell a shift from a change of ratio: left out.
  const std::vector<double> ea = excess(ya), eb = excess(yb);
  const size_t n = ea.size();
  std::vector<char> peak(n, 0);
  for (size_t m = 0; m < n;) {
    if (std::min(ea[m], eb[m]) <= peak_sigma) {
      ++m;
      continue;
    }
    size_t end = m;
    double top = 0;
    while (end < n && std::min(ea[end], eb[end]) > peak_sigma) top = std::max(top, std::min(ea[end], eb[end])), ++end;
    const bool whole = m >= peak_margin && end + peak_margin <= n;
    if (whole) {
      o.contrast = std::max(o.contrast, top);
      // The shift is found from the peaks alone: points away from them
      // carry no information on it, only noise that changes with the pairing.
      for (size_t q = m >= peak_margin ? m - peak_margin : 0; q < end + peak_margin && q < n; ++q) peak[q] = 1;
    }
    m = end;
  }
  Pairing scan{a, b, va, vb, {}};
  for (size_t m = 0; m < peak.size(); ++m)
    if (peak[m]) scan.idx.push_back(p.idx[m]);
  if (static_cast<int>(scan.idx.size()) < min_points) scan.idx = p.idx;

  // Chi-square against the shift on a grid of a tenth of a step.
  const double h = grid * a.step;
  const int half = static_cast<int>(std::floor(s.max_shift / h + 1e-9));
  std::vector<double> chi(static_cast<size_t>(2 * half + 1));
  int best = -1;
  for (int g = -half; g <= half; ++g) {
    Fit f = fit_at(scan, g * h);
    chi[static_cast<size_t>(g + half)] = f.ok ? f.chi2 : INFINITY;
    if (f.ok && (best < 0 || f.chi2 < chi[static_cast<size_t>(best)])) best = g + half;
  }
  if (best < 0) return o;

  // A parabola through the grid points within a step of the minimum.
  const int w = static_cast<int>(std::lround(window / grid));
  bool inside = best - w >= 0 && best + w < static_cast<int>(chi.size());
  double shift = (best - half) * h, shift_su = INFINITY;
  if (inside) {
    double S0 = 0, S1 = 0, S2 = 0, S3 = 0, S4 = 0, T0 = 0, T1 = 0, T2 = 0;
    for (int g = best - w; g <= best + w; ++g) {
      double u = (g - best) * h, c = chi[static_cast<size_t>(g)];
      S0 += 1, S1 += u, S2 += u * u, S3 += u * u * u, S4 += u * u * u * u;
      T0 += c, T1 += c * u, T2 += c * u * u;
    }
    // Normal equations of c = c0 + c1 u + c2 u^2 (S1 = S3 = 0 by symmetry).
    double c2 = (S0 * T2 - S2 * T0) / (S0 * S4 - S2 * S2);
    double c1 = T1 / S2;
    if (c2 > 0) {
      double u0 = -c1 / (2 * c2);
      if (std::fabs(u0) <= window * a.step) {
        shift += u0;
        shift_su = 1 / std::sqrt(c2);
      } else {
        inside = false;
      }
    } else {
      inside = false;
    }
  }
  Fit f = fit_at(p, shift);
  if (!f.ok) return o;
  o.dof = o.points - 3;
  o.chi2 = f.chi2;
  // Uncertainties grow with a poor fit, and with the correlation of
  // neighbouring interpolated counts, which the fit takes as independent.
  const double birge = (o.dof > 0 ? std::max(1.0, std::sqrt(f.chi2 / o.dof)) : 1.0) * std::sqrt(1 + 2 * f.rho);
  o.ratio = f.r;
  o.background = f.a;
  o.shift = shift * 100;
  o.shift_su = shift_su * 100 * birge;
  double var_r = f.var_r, var_a = f.var_a;
  if (std::isfinite(shift_su)) {
    // What the uncertainty of the shift does to the ratio and background.
    Fit lo = fit_at(p, shift - shift_su), hi = fit_at(p, shift + shift_su);
    if (lo.ok && hi.ok) {
      var_r += (hi.r - lo.r) * (hi.r - lo.r) / 4;
      var_a += (hi.a - lo.a) * (hi.a - lo.a) / 4;
    }
  }
  o.ratio_su = std::sqrt(var_r) * birge;
  o.background_su = std::sqrt(var_a) * birge;
  o.usable = inside && o.contrast >= s.min_contrast && o.ratio > 0 && std::isfinite(o.shift_su) &&
             o.shift_su * 3 < s.max_shift * 100 && o.ratio_su < 0.5 * o.ratio;
  if (!o.usable) {
    // No peak: a free slope would lie along the noise, and the best of many
    // shifts would be the luckiest one. The overlap is judged as the header
    // has it instead: its ratio of scale factors and its zero offsets, the
    // background difference alone fitted.
    if (a.scale > 0 && b.scale > 0) {
      Fit at = fit_fixed(p, std::clamp((b.zero - a.zero) / 100, -s.max_shift, s.max_shift), a.scale / b.scale);
      o.chi2 = at.chi2;
      o.dof = o.points - 1;
    } else {
      o.dof = 0;
    }
  }
  return o;
}

}  // namespace vx2::cal
