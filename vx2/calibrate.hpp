// Scale factors and zero offsets of every detector from the overlaps of
// one or more scans, or the scale factors from a vanadium scan.
#pragma once
#include <string>
#include <vector>

#include "chain.hpp"
#include "overlap.hpp"
#include "scans.hpp"

namespace vx2::cal {

struct Calibration {
  std::vector<double> header_scale, header_zero;  // of the first scan (or the vanadium)
  std::vector<Estimate> scale, zero;              // per detector
  bool vanadium = false;                          // scale factors from a vanadium scan
  bool have_zero = false;                         // zero offsets from overlaps (a sample scan was given)
};

// The overlaps of each pair of neighbouring detectors, in detector order.
std::vector<Overlap> overlaps_of(const Scan& scan, const OverlapSettings& s);

// Every scan must have the same number of detectors (the caller checks).
// Without a vanadium the scale factors come from the overlaps of scans;
// with one from its flat level. scans may be empty when vanadium is given.
Calibration calibrate(const std::vector<Scan>& scans, const Scan* vanadium, const OverlapSettings& s);

}  // namespace vx2::cal
