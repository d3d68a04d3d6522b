// The health of every detector of a scan: what it counted, the points that
// cannot be right, how well it agrees with its neighbours, and how far its
// efficiency and zero offset have drifted from the header's values.
#pragma once
#include <string>
#include <vector>

#include "calibrate.hpp"
#include "overlap.hpp"
#include "scans.hpp"

namespace vx2::cal {

enum class Verdict { ok, check, bad };
const char* verdict_name(Verdict v);

struct HealthSettings {
  OverlapSettings overlap;
  double sigma = 5;  // spikes: beyond this many sigma
};

struct DetectorHealth {
  int number = 0;
  int points = 0;   // points used
  int dead = 0;     // zero counts where the neighbours count
  int spikes = 0;   // single points beyond sigma against neighbours and the other detectors
  std::vector<double> spike_angles;  // where they are: two-theta, degrees (zero offset applied)
  // Overlap reduced chi-square against detector number-1 and number+1
  // (negative: no usable overlap).
  double chi2_prev = -1, chi2_next = -1;
  // Efficiency drift: the header's scale factor over the new one, minus 1
  // (positive: counts more than the header says); zero drift: new minus
  // header, hundredths of a degree. Both on the chain's level, which the
  // header values that stand out are left out of; su from the counting
  // statistics alone.
  Estimate efficiency_drift, zero_drift;
  Verdict verdict = Verdict::ok;
  std::string reasons;       // "; " between them
  std::string undetermined;  // why a drift is undetermined ("" when both are found)
};

struct Health {
  std::string path;
  std::vector<DetectorHealth> detectors;
};

Health health(const Scan& scan, const HealthSettings& s);
std::string health_table(const Health& h);

// The thresholds of the verdicts, shown in the report and the manual.
inline constexpr double dead_fraction_bad = 0.10;   // dead channels above this fraction of the points: bad
inline constexpr double chi2_check = 1.5;           // reduced chi-square against every neighbour above this: check
inline constexpr double drift_sigmas = 4.0;         // drifts count when beyond this many su ...
inline constexpr double efficiency_check = 0.02;    // ... and beyond 2 % (check) or 10 % (bad)
inline constexpr double efficiency_bad = 0.10;
inline constexpr double zero_check = 1.0;           // ... and beyond 1 (check) or 5 (bad) hundredths of a degree
inline constexpr double zero_bad = 5.0;

}  // namespace vx2::cal
