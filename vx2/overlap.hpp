// One overlap of neighbouring detectors a and b = a + 1: both saw the same
// two-theta range, so at the same true angle b's counts are a's times the
// ratio of their efficiencies plus a difference of backgrounds, once b's
// profile is shifted by the difference of their zero offsets.
#pragma once
#include "scans.hpp"

namespace vx2::cal {

struct OverlapSettings {
  double max_shift = 0.20;    // degrees: the zero differences searched, +/- this
  double min_contrast = 20.0;  // a usable peak: this many sigma above the local background
};

struct Overlap {
  int a = 0, b = 0;       // detector numbers
  int points = 0;         // points of a compared (0: the detectors do not overlap)
  double contrast = 0;    // strongest whole peak in the overlap, sigma above its surroundings in both detectors
  bool usable = false;    // a usable peak, and the best shift inside the searched range
  // b's counts per count of a at the same true angle: efficiency of b over
  // efficiency of a; and the background difference, counts.
  double ratio = 0, ratio_su = 0;
  double background = 0, background_su = 0;
  // Zero offset of b minus that of a, hundredths of a degree.
  double shift = 0, shift_su = 0;
  // At the best shift; without a usable peak, at the header's ratio of
  // scale factors and zero offsets, the background difference alone fitted.
  double chi2 = 0;
  int dof = 0;
  double reduced_chi2() const { return dof > 0 ? chi2 / dof : 0; }
  // b's expected counts at a's point i (for the health checks); false
  // where b does not reach.
  bool predict_b(const Detector& da, const Detector& db, size_t i, double& value, double& variance) const;
};

Overlap fit_overlap(const Detector& a, const Detector& b, const OverlapSettings& s);

// A detector's expected counts: the mean of each point and its two
// neighbours, at least 1 (the variance of the counting statistics).
std::vector<double> smoothed_variance(const Detector& d);

}  // namespace vx2::cal
