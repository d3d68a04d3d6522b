// The last corrections of a merged pattern: the absorption correction, a
// Chebyshev series in two-theta whose coefficients come from abs.corr, and
// the rescaling to approximate counts.
#pragma once
#include <cstdint>

#include "merge.hpp"

namespace merlow {

inline constexpr int32_t max_terms = 30;

// Value of the series sum cheb[k-1] * T(k-1)(t), t = ttheta/90 - 1, for the
// two-theta ttheta, by the recurrence T(k) = 2t T(k-1) - T(k-2). The first two
// coefficients are always used.
float absorption_factor(float ttheta, const float* cheb, int32_t nterm) noexcept;

// Reads abs.corr and multiplies every point by the factor at its angle.
// False when abs.corr holds a coefficient count outside 1..30 (the message
// is written, the pattern untouched).
bool absorption_correction(Pattern& p);

// Multiplies the defined points by the mean ratio intensity / ESD^2.
void rescale_pattern(Pattern& p);

}  // namespace merlow
