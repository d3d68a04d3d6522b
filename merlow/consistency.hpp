// The two consistency tests applied whenever a value joins a bin that already
// holds weight, and the warning groups they append to stat.check. The tests
// only report; they never change the data.
#pragma once
#include <cmath>
#include <cstdint>

namespace merlow {

enum class Check { file, detector };

struct CheckResult {
  bool fails = false;
  float mean = 0.0f;   // the bin's running mean S/W
  float dev = 0.0f;    // deviation in ESDs, to one decimal (set when fails)
};

// v: new value; s2: its weight 1/(s*s) as computed; S, W: the bin's sum of
// weight x value and sum of weights (W > 0).
CheckResult consistency(float v, float s2, float S, float W) noexcept;

// Appends the warning group for detector j at the given angle when the
// test fails, and counts it in statcheck (the warning groups of the run).
void report_inconsistency(int32_t& statcheck, Check kind, int32_t j, float angle, float v, float s,
                          float s2, float S, float W);

// Applies the test and, when it fails, counts it and appends the warning
// group. s is the ESD of v (s2 = 1/(s*s)).
//
// Most values agree with their bin, and they are let through without a
// division: in double precision, where v*W is exact, the deviation times W
// is |v*W - S|, and |S|*6e-8 bounds what rounding S/W to 32 bits can add to
// it; 1/s2 is at least s*s less a few units of rounding, and the 32-bit
// test rounds a few times more. So when (|v*W - S| + 6e-8 |S|)^2 is at most
// 15.9 (W + W^2 s^2), the test cannot fail (its threshold is 16 times the
// same, less far smaller rounding). The rest take the test as written.
inline void check_consistency(int32_t& statcheck, Check kind, int32_t j, float angle, float v, float s,
                              float s2, float S, float W) {
  const double w = W, sd = s;
  const double a = std::fabs(static_cast<double>(v) * w - static_cast<double>(S)) + 6e-8 * std::fabs(S);
  if (a * a <= 15.9 * (w + w * w * (sd * sd))) return;
  report_inconsistency(statcheck, kind, j, angle, v, s, s2, S, W);
}

}  // namespace merlow
