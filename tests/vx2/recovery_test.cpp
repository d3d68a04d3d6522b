// Calibrations of simulated scans whose headers are not the truth: every
// value vx2 cal determines agrees with the simulator's truth within three
// standard uncertainties, and the uncertainties are neither too small nor
// too large (the normalised deviations scatter by about one).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calibrate.hpp"
#include "scans.hpp"
#include "cal_test.hpp"

using namespace vx2::cal;
using namespace cal_test;

namespace {

struct Tally {
  int count = 0;
  double sum2 = 0;
  void add(double z) {
    ++count;
    sum2 += z * z;
  }
  double rms() const { return std::sqrt(sum2 / count); }
};

Scan load_ok(const vxtest::TempDir& dir, const std::string& name) {
  Scan s;
  std::string error, warning;
  EXPECT_TRUE(load((dir / name).string(), s, error, warning)) << error;
  EXPECT_EQ(warning, "");
  return s;
}

// Compares one calibration with the truth; returns the numbers of
// determined scale factors and zero offsets.
std::pair<int, int> compare(const Calibration& c, const std::vector<Truth>& truth, Tally& tally, const std::string& what) {
  std::vector<double> ts, tz;
  for (const Truth& t : truth) {
    ts.push_back(t.scale);
    tz.push_back(t.zero);
  }
  const std::vector<double> s = tied_truth(c.scale, ts, c.header_scale, true);
  const std::vector<double> z = tied_truth(c.zero, tz, c.header_zero, false);
  int ns = 0, nz = 0;
  for (size_t j = 0; j < truth.size(); ++j) {
    if (c.scale[j].determined) {
      ++ns;
      double d = (c.scale[j].value - s[j]) / c.scale[j].su;
      EXPECT_LE(std::fabs(d), 3.0) << what << " scale of detector " << j + 1 << ": " << c.scale[j].value << " +- "
                                   << c.scale[j].su << ", truth " << s[j];
      tally.add(d);
    }
    if (c.zero[j].determined) {
      ++nz;
      double d = (c.zero[j].value - z[j]) / c.zero[j].su;
      EXPECT_LE(std::fabs(d), 3.0) << what << " zero of detector " << j + 1 << ": " << c.zero[j].value << " +- "
                                   << c.zero[j].su << ", truth " << z[j];
      tally.add(d);
    }
  }
  return {ns, nz};
}

}  // namespace

// Rutile has a peak in nearly every overlap of 11 degrees: long chains.
TEST(Recovery, OverlapsOfRutileScansOverSeveralSeeds) {
  vxtest::TempDir dir;
  Tally tally;
  for (int seed : {1, 2, 3, 4}) {
    const std::string name = std::string("r").append(std::to_string(seed));
    std::vector<Truth> truth = simulate(dir, name,
                                        {"--header-nominal", "--phase", "rutile", "--points", "800", "--seed",
                                         std::to_string(seed), "--sample-seed", std::to_string(100 + seed)});
    Calibration c = calibrate({load_ok(dir, name + ".vx2")}, nullptr, OverlapSettings{});
    auto [ns, nz] = compare(c, truth, tally, name);
    EXPECT_GE(ns, 18) << name;
    EXPECT_GE(nz, 18) << name;
    for (size_t j = 0; j < truth.size(); ++j) {
      EXPECT_EQ(c.header_scale[j], 1.0);
      EXPECT_EQ(c.header_zero[j], 0.0);
    }
  }
  EXPECT_GT(tally.rms(), 0.6) << tally.count;
  EXPECT_LT(tally.rms(), 1.5) << tally.count;
}

// Silicon has few lines: most overlaps hold no usable peak, and what they
// would give is left undetermined, never guessed.
TEST(Recovery, SiliconLeavesPeaklessOverlapsUndetermined) {
  vxtest::TempDir dir;
  Tally tally;
  for (int seed : {1, 2}) {
    const std::string name = std::string("s").append(std::to_string(seed));
    std::vector<Truth> truth =
        simulate(dir, name, {"--header-nominal", "--seed", std::to_string(seed), "--sample-seed", std::to_string(seed)});
    Calibration c = calibrate({load_ok(dir, name + ".vx2")}, nullptr, OverlapSettings{});
    auto [ns, nz] = compare(c, truth, tally, name);
    EXPECT_GE(ns, 4) << name;
    EXPECT_LT(nz, 32) << name;
    for (size_t j = 0; j < 32; ++j) EXPECT_EQ(c.scale[j].determined, c.zero[j].determined) << j;
  }
}

// Two scans of one instrument: their overlaps combine.
TEST(Recovery, TwoScansCombine) {
  vxtest::TempDir dir;
  Tally tally;
  std::vector<Truth> truth = simulate(dir, "a", {"--header-nominal", "--phase", "rutile", "--points", "600", "--seed", "5"});
  simulate(dir, "b", {"--header-nominal", "--phase", "rutile", "--points", "600", "--seed", "6"});
  Calibration one = calibrate({load_ok(dir, "a.vx2")}, nullptr, OverlapSettings{});
  Calibration two = calibrate({load_ok(dir, "a.vx2"), load_ok(dir, "b.vx2")}, nullptr, OverlapSettings{});
  compare(two, truth, tally, "a+b");
  // Where both determine a detector through the same chain, two scans know it better.
  for (size_t j = 0; j < 32; ++j)
    if (one.zero[j].determined && two.zero[j].determined && one.zero[j].chain == two.zero[j].chain) {
      EXPECT_LT(two.zero[j].su, one.zero[j].su) << j;
    }
}

// A vanadium gives every live detector's scale factor directly; a dead one
// is undetermined.
TEST(Recovery, Vanadium) {
  vxtest::TempDir dir;
  Tally tally;
  for (int seed : {1, 2, 3}) {
    const std::string name = std::string("v").append(std::to_string(seed));
    std::vector<Truth> truth = simulate(dir, name,
                                        {"--vanadium", "--header-nominal", "--dead", "17", "--seed", std::to_string(seed),
                                         "--sample-seed", std::to_string(seed)});
    Scan v = load_ok(dir, name + ".vx2");
    Calibration c = calibrate({}, &v, OverlapSettings{});
    EXPECT_TRUE(c.vanadium);
    EXPECT_FALSE(c.have_zero);
    auto [ns, nz] = compare(c, truth, tally, name);
    EXPECT_EQ(ns, 31);
    EXPECT_EQ(nz, 0);
    EXPECT_FALSE(c.scale[16].determined);
  }
  EXPECT_GT(tally.rms(), 0.6);
  EXPECT_LT(tally.rms(), 1.5);
}

// The bundled examples: headers that are the truth, so the calibration
// agrees with them.
TEST(Recovery, BundledExamples) {
  Scan sample, vanadium;
  std::string error, warning;
  ASSERT_TRUE(load(std::string(EXAMPLES_DIR) + "/sample.vx2", sample, error, warning)) << error;
  ASSERT_TRUE(load(std::string(EXAMPLES_DIR) + "/vanadium.vx2", vanadium, error, warning)) << error;
  Calibration c = calibrate({sample}, &vanadium, OverlapSettings{});
  std::vector<Truth> truth;
  for (size_t j = 0; j < 32; ++j) truth.push_back({0, c.header_scale[j], c.header_zero[j], 0});
  Tally tally;
  auto [ns, nz] = compare(c, truth, tally, "examples");
  EXPECT_EQ(ns, 32);
  EXPECT_GE(nz, 4);
}

// Bursts of counts and dead channels are left out of the fits: the spiky
// detector is still calibrated, within its uncertainties.
TEST(Recovery, SpikesDoNotSpoilTheirOverlaps) {
  vxtest::TempDir dir;
  Tally tally;
  std::vector<Truth> truth =
      simulate(dir, "k", {"--header-nominal", "--phase", "rutile", "--points", "800", "--spiky", "14", "--spiky", "15"});
  Scan s = load_ok(dir, "k.vx2");
  for (size_t i : {200u, 420u}) s.detectors[15].counts[i] = 0;  // two dead channels in detector 16
  Calibration c = calibrate({s}, nullptr, OverlapSettings{});
  compare(c, truth, tally, "spiky");
  for (size_t j : {13u, 14u, 15u}) {
    EXPECT_TRUE(c.scale[j].determined) << j + 1;
    EXPECT_TRUE(c.zero[j].determined) << j + 1;
  }
}
