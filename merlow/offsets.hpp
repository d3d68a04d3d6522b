// Background offsets: the level difference of each pair of neighbouring
// detectors over their overlap, chained outward from detector 20 into one
// additive offset per detector, and the table of them on standard error.
#pragma once
#include <cstdint>

#include "merge.hpp"
#include "settings.hpp"

namespace merlow {

inline constexpr int32_t reference_detector = vx::instrument::reference_detector;

// avintdiff[j-1] for the pair (j, j+1), j = 1..lastdet-1: the difference of
// the two overlap levels when it is significant, else 0. Pairs not read
// (j >= lastdet) are 0.
void overlap_differences(const Grids& g, int32_t lastdet, float* avintdiff);

// Sets fcorr[0..31]; with offsets applied, also prints the table.
void compute_offsets(const Grids& g, const Settings& s, float* fcorr);

}  // namespace merlow
