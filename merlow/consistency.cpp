#include "consistency.hpp"

#include <cmath>

#include "record_io.hpp"
#include "run_record.hpp"
#include "settings.hpp"

namespace merlow {

namespace {
constexpr const char* file_heading = "  Warning: file not consistent with previous";
constexpr const char* detector_heading = "  Warning: detector not consistent with previous";
}  // namespace

CheckResult consistency(float v, float s2, float S, float W) noexcept {
  CheckResult r;
  r.mean = S / W;
  float diff = v - r.mean;
  float sigdif = std::sqrt(1.0f / W + 1.0f / s2);
  if (std::fabs(diff) > 4.0f * sigdif) {
    r.fails = true;
    float tenfold = 10.0f * std::fabs(diff);
    float quotient = tenfold / sigdif;
    // Rounded as a real, halves away from zero: a deviation far beyond the
    // range of an integer is reported as it is, never cut to a limit.
    r.dev = std::round(quotient) / 10.0f;
  }
  return r;
}

void report_inconsistency(int32_t& statcheck, Check kind, int32_t j, float angle, float v, float s,
                          float s2, float S, float W) {
  CheckResult r = consistency(v, s2, S, W);
  if (!r.fails) return;
  ++statcheck;
  vx::record::result_warning(
      kind == Check::file ? "file not consistent with previous" : "detector not consistent with previous", j);
  const int u = statcheck_unit;
  // The four lines reach the file together: runs appending to it at the
  // same time never split a group.
  vx::begin_group(u);
  vx::list_write(u, kind == Check::file ? file_heading : detector_heading, " by ", r.dev, " sigma");
  vx::list_write(u, "detector ", j, " angle", angle);
  vx::list_write(u, "Intensities", r.mean, v);
  vx::list_write(u, "ESD's      ", std::sqrt(1.0f / W), s);
  vx::end_group(u);
}

}  // namespace merlow
