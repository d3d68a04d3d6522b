// The two consistency tests applied whenever a value joins a bin that already
// holds weight, and the warning groups they append to stat.check. The tests
// only report; they never change the data.
#pragma once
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

// Applies the test and, when it fails, counts it in statcheck (the warning
// groups of the run) and appends the warning group for detector j at the
// given angle. s is the ESD of v.
void check_consistency(int32_t& statcheck, Check kind, int32_t j, float angle, float v, float s,
                       float s2, float S, float W);

}  // namespace merlow
