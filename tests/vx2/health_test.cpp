// The health report flags what is wrong with a detector, and only that.
#include <gtest/gtest.h>

#include <string>

#include "detector_health.hpp"
#include "scans.hpp"
#include "cal_test.hpp"

using namespace vx2::cal;
using namespace cal_test;

namespace {

Health report(const vxtest::TempDir& dir, const std::string& name) {
  Scan s;
  std::string error, warning;
  EXPECT_TRUE(load((dir / name).string(), s, error, warning)) << error;
  return health(s, HealthSettings{});
}

}  // namespace

TEST(Health, CleanScansRaiseNoFlag) {
  vxtest::TempDir dir;
  for (int seed : {1, 2, 3}) {
    const std::string base = std::string("c").append(std::to_string(seed)), name = base + ".vx2";
    simulate(dir, base,
             {"--phase", "rutile", "--points", "800", "--seed", std::to_string(seed), "--sample-seed", std::to_string(seed)});
    Health h = report(dir, name);
    ASSERT_EQ(h.detectors.size(), 32u);
    for (const DetectorHealth& d : h.detectors) {
      EXPECT_EQ(d.verdict, Verdict::ok) << name << " detector " << d.number << ": " << d.reasons;
      EXPECT_EQ(d.points, 800);
      EXPECT_EQ(d.dead, 0);
      EXPECT_EQ(d.spikes, 0);
    }
  }
}

// A dead detector, a spiky one and one whose header zero is wrong by 0.12
// degree: each flagged for its own fault, their neighbours left alone.
TEST(Health, DeadSpikyAndWrongZeroDetectorsAreFlagged) {
  vxtest::TempDir dir;
  simulate(dir, "f",
           {"--phase", "rutile", "--points", "800", "--dead", "7", "--spiky", "12", "--header-zero", "20,12.5"});
  Health h = report(dir, "f.vx2");
  ASSERT_EQ(h.detectors.size(), 32u);
  for (const DetectorHealth& d : h.detectors) {
    switch (d.number) {
      case 7:
        EXPECT_EQ(d.verdict, Verdict::bad) << d.reasons;
        EXPECT_EQ(d.dead, 800);
        EXPECT_NE(d.reasons.find("counts nothing"), std::string::npos) << d.reasons;
        break;
      case 12:
        EXPECT_EQ(d.verdict, Verdict::check) << d.reasons;
        EXPECT_GE(d.spikes, 1);
        EXPECT_LE(d.spikes, 5);
        break;
      case 20:
        EXPECT_EQ(d.verdict, Verdict::bad) << d.reasons;
        ASSERT_TRUE(d.zero_drift.determined);
        EXPECT_NEAR(d.zero_drift.value, -12.5, 3 * d.zero_drift.su + 0.5);
        break;
      default:
        EXPECT_EQ(d.verdict, Verdict::ok) << "detector " << d.number << ": " << d.reasons;
    }
  }
  const std::string table = health_table(h);
  EXPECT_NE(table.find("Verdicts: 29 ok, 1 check, 2 bad"), std::string::npos) << table;
}

// Single dead channels in a detector that otherwise counts.
TEST(Health, DeadChannelsInALiveDetector) {
  vxtest::TempDir dir;
  simulate(dir, "d", {"--phase", "rutile", "--points", "800"});
  Scan s;
  std::string error, warning;
  ASSERT_TRUE(load((dir / "d.vx2").string(), s, error, warning)) << error;
  for (size_t i : {100u, 300u, 301u}) s.detectors[4].counts[i] = 0;
  Health h = health(s, HealthSettings{});
  EXPECT_EQ(h.detectors[4].dead, 3);
  EXPECT_EQ(h.detectors[4].verdict, Verdict::check) << h.detectors[4].reasons;
  EXPECT_EQ(h.detectors[3].dead, 0);
}
