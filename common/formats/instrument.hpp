// The instrument VX2 as every program knows it: its detector bank and the
// limits of the tables that hold its scans and patterns. Another bank (64
// detectors, another spacing) is a change here; the places whose fixed
// texts name the count check it with a static_assert.
#pragma once
#include <cstdint>

namespace vx::instrument {

// Detectors of the bank, numbered 1..detectors.
inline constexpr int32_t detectors = 32;

// Nominal two-theta spacing of neighbouring detectors in a scan of n
// detectors, degrees: 20 for the five-detector arrangement, else 5.
constexpr float spacing(int32_t n) noexcept { return n == 5 ? 20.0f : 5.0f; }

// The detector whose background level the offsets are chained from.
inline constexpr int32_t reference_detector = 20;

// Points per detector of a scan (and of a .raw written from it).
inline constexpr int32_t max_scan_points = 1100;
// Points per detector read from a .raw, and bins of a detector grid.
inline constexpr int32_t max_grid_points = 2000;
// Points of a merged pattern.
inline constexpr int32_t max_pattern_points = 99999;

}  // namespace vx::instrument
