/*
 * Builds a Calibration by first taking the header values from the first scan, or from the vanadium
 * when there are no scans. Each scan's neighbour overlaps give ratio and shift links, combined
 * across scans by inverse-variance weighting. These links are then chained into per-detector
 * estimates. Scale factors come from the vanadium's levels when one is given, otherwise from the
 * ratio chains; zero offsets exist only when there are scans.
 */
#include "calibrate.hpp"

#include <cmath>

#include "spikes.hpp"

namespace vx2::cal {
namespace {

// Inverse-variance mean of the determined links of several scans.
void combine(Link& into, double value, double su) {
  // A link with a non-positive or NaN su, or a non-finite value, is skipped. A link with no usable
  // measurement stays undetermined.
  if (!(su > 0) || !std::isfinite(value)) return;
  if (!into.determined) {
    into = {true, value, su};
    return;
  }
  // Example: 1.0 with su 0.1 and 1.2 with su 0.2 give weights 100 and 25, a value of (100+30)/125
  // = 1.04 and an su of 1/sqrt(125) ≈ 0.089.
  double w0 = 1 / (into.su * into.su), w1 = 1 / (su * su);
  into.value = (into.value * w0 + value * w1) / (w0 + w1);
  into.su = 1 / std::sqrt(w0 + w1);
}

// Scale factors from a vanadium: the inverse of each detector's mean
// count, its uncertainty that of the total count.
std::vector<Estimate> vanadium_levels(const Scan& v) {
  std::vector<Estimate> out;
  for (const Detector& d : v.detectors) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < d.size(); ++i)
      if (d.used[i]) {
        sum += d.counts[i];
        ++n;
      }
    Estimate e;
    if (sum > 0) {
      e.determined = true;
      // Example: 4 used points summing to 400 give 0.01, with su 0.01/20 = 0.0005. A zero sum
      // leaves the detector undetermined.
      e.value = n / sum;
      e.su = e.value / std::sqrt(sum);
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace

std::vector<Overlap> overlaps_of(const Scan& scan, const OverlapSettings& s) {
  std::vector<Detector> clean;
  // Spikes are removed from each detector before fitting. The result has one entry fewer than
  // there are detectors.
  for (const Detector& d : scan.detectors) clean.push_back(without_outliers(d, calibration_spike_sigma));
  std::vector<Overlap> out;
  for (size_t j = 0; j + 1 < clean.size(); ++j) out.push_back(fit_overlap(clean[j], clean[j + 1], s));
  return out;
}

Calibration calibrate(const std::vector<Scan>& scans, const Scan* vanadium, const OverlapSettings& s) {
  Calibration c;
  // The vanadium is dereferenced only when scans is empty, where the caller has given one.
  const Scan& ref = scans.empty() ? *vanadium : scans.front();
  for (const Detector& d : ref.detectors) {
    c.header_scale.push_back(d.scale);
    c.header_zero.push_back(d.zero);
  }
  const size_t n = ref.detectors.size();
  std::vector<Link> ratio(n > 0 ? n - 1 : 0), shift(n > 0 ? n - 1 : 0);
  for (const Scan& scan : scans) {
    std::vector<Overlap> o = overlaps_of(scan, s);
    // The j < ratio.size() check keeps a scan with more detectors than ref from writing past the
    // links.
    for (size_t j = 0; j < o.size() && j < ratio.size(); ++j) {
      if (!o[j].usable) continue;
      // Scale factors go as the inverse of the efficiencies.
      combine(ratio[j], 1 / o[j].ratio, o[j].ratio_su / (o[j].ratio * o[j].ratio));
      combine(shift[j], o[j].shift, o[j].shift_su);
    }
  }
  if (vanadium) {
    c.vanadium = true;
    c.scale = tie_multiplicative(vanadium_levels(*vanadium), c.header_scale);
  } else {
    c.scale = chain_multiplicative(ratio, c.header_scale);
  }
  c.have_zero = !scans.empty();
  c.zero = c.have_zero ? chain_additive(shift, c.header_zero) : std::vector<Estimate>(n);
  return c;
}

}  // namespace vx2::cal
