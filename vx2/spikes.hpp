// Single-point outliers of a detector: a count far from the mean of its two
// neighbours, beyond what counting statistics allow.
#pragma once
#include <vector>

#include "scans.hpp"

namespace vx2::cal {

// Points i (with used neighbours on both sides, all three counting) whose
// count differs from the mean m of its neighbours by more than sigma times
// sqrt(1.5 m), the standard deviation of that difference when the point
// only counts what its neighbours do.
std::vector<size_t> single_point_outliers(const Detector& d, double sigma);

// A dead channel: no count where the two neighbouring points average at
// least dead_neighbours (the chance of a zero there is below 1e-4).
inline constexpr double dead_neighbours = 10.0;
bool dead_channel(const Detector& d, size_t i);

// The detector without those points and its dead channels (marked not used), for the fits of the
// calibration: one burst of counts must not spoil a whole overlap.
Detector without_outliers(const Detector& d, double sigma);

// Spikes left out of the calibration's fits: beyond this many sigma (well
// above the largest step a peak makes between neighbouring points).
inline constexpr double calibration_spike_sigma = 8.0;

}  // namespace vx2::cal
