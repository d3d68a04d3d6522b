// One wrong header value, a scale factor 15 % off or a zero offset 0.1
// degree off, in simulated scans. A chain of three detectors or more
// singles it out: the wrong detector gets the value its overlaps give and
// is named bad, and no other detector moves or is flagged. A chain of two
// cannot tell which of its two header values is wrong: both keep their
// header's values for --write-header, and neither is named bad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibrate.hpp"
#include "detector_health.hpp"
#include "report.hpp"
#include "scans.hpp"
#include "cal_test.hpp"

using namespace vx2::cal;
using namespace cal_test;

namespace {

struct Wrong {
  int detector;
  bool scale;  // the scale factor, times by; else the zero offset, plus by (hundredths)
  double by;
};

Scan load_ok(const vxtest::TempDir& dir, const std::string& name) {
  Scan s;
  std::string error, warning;
  EXPECT_TRUE(load((dir / name).string(), s, error, warning)) << error;
  return s;
}

std::string fixed(const char* f, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

}  // namespace

// Silicon over 800 points links detectors 4-6, 8-11, 12-15, 16-23 and 24-26;
// over 400 points (counting seed 2) only pairs: 5-6, 9-10, 17-18, 25-26.
// Each chain holds at most one wrong scale factor and one wrong zero offset.
TEST(WrongHeader, ChainsOfThreeOrMoreSingleItOutChainsOfTwoKeepTheHeader) {
  struct Scenario {
    std::string name;
    std::vector<std::string> sim;
    std::vector<Wrong> wrong;
    bool pairs;  // the wrong values lie in chains of two
  } scenarios[] = {
      {"a", {"--points", "800"}, {{4, true, 1.15}, {5, false, 10}, {16, false, -10}, {20, true, 0.85}}, false},
      {"b", {"--points", "800"}, {{6, false, -10}, {5, true, 0.85}, {26, true, 1.15}, {25, false, 10}}, false},
      {"p", {"--points", "400", "--seed", "2"}, {{9, false, 10}, {10, true, 1.15}}, true},
  };
  vxtest::TempDir dir;
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE("scan " + sc.name);
    const std::vector<Truth> truth = simulate(dir, sc.name + "-truth", sc.sim);
    std::vector<std::string> args = sc.sim;
    for (const Wrong& w : sc.wrong) {
      const Truth& t = truth[static_cast<size_t>(w.detector - 1)];
      args.push_back(w.scale ? "--header-scale" : "--header-zero");
      args.push_back(std::to_string(w.detector) + "," +
                     (w.scale ? fixed("%.3f", t.scale * w.by) : fixed("%.2f", t.zero + w.by)));
    }
    simulate(dir, sc.name, args);
    const Calibration cal = calibrate({load_ok(dir, sc.name + ".vx2")}, nullptr, OverlapSettings{});
    const std::vector<double> write_scale = new_scales(cal), write_zero = new_zeros(cal);

    for (size_t j = 0; j < truth.size(); ++j)
      for (bool scale : {true, false}) {
        const int number = static_cast<int>(j) + 1;
        SCOPED_TRACE(std::string(scale ? "scale factor" : "zero offset") + " of detector " + std::to_string(number));
        const Estimate& e = scale ? cal.scale[j] : cal.zero[j];
        const double t = scale ? truth[j].scale : truth[j].zero;
        const double header = scale ? cal.header_scale[j] : cal.header_zero[j];
        const double written = scale ? write_scale[j] : write_zero[j];  // what --write-header writes
        const double unit = scale ? 0.0005 : 0.005;                      // rounding to the header's decimals
        bool wrong = false;
        for (const Wrong& w : sc.wrong) wrong = wrong || (w.detector == number && w.scale == scale);
        if (wrong) {
          ASSERT_TRUE(e.determined);
        }
        if (!e.determined) {
          EXPECT_EQ(written, header);
          continue;
        }
        ASSERT_EQ(e.members == 2, sc.pairs);  // the construction holds
        if (sc.pairs) {
          // Either may be the wrong one: both keep the header's value, and
          // the table's value is tied to the mean of both, with that tie's
          // uncertainty.
          EXPECT_FALSE(e.writable());
          EXPECT_EQ(written, header);
          EXPECT_NEAR(e.value, t, 2 * e.su);
        } else if (wrong) {
          // Singled out: left out of the level, its value from its overlaps.
          EXPECT_FALSE(e.in_level);
          EXPECT_NEAR(e.value, t, 3 * e.su);
          EXPECT_NEAR(written, t, 3 * e.su + unit);
        } else {
          // Not moved by the wrong one, in the table or in the copy.
          EXPECT_TRUE(e.in_level);
          EXPECT_NEAR(e.value, t, 2 * e.su);
          EXPECT_NEAR(written, t, 2 * e.su + unit);
        }
      }

    const Health h = health(load_ok(dir, sc.name + ".vx2"), HealthSettings{});
    for (const DetectorHealth& d : h.detectors) {
      SCOPED_TRACE("health of detector " + std::to_string(d.number) + ": " + d.reasons);
      const Wrong* w = nullptr;
      for (const Wrong& x : sc.wrong)
        if (x.detector == d.number) w = &x;
      const bool partner = sc.pairs && !w && (d.number == 9 || d.number == 10);
      if (sc.pairs && (w || partner)) {
        EXPECT_EQ(d.verdict, Verdict::check);
        EXPECT_NE(d.reasons.find("chain of 2: either header may be wrong"), std::string::npos);
      } else if (w) {
        EXPECT_EQ(d.verdict, Verdict::bad);
        EXPECT_NE(d.reasons.find(w->scale ? "efficiency drift" : "zero drift"), std::string::npos);
      } else {
        EXPECT_EQ(d.verdict, Verdict::ok);
      }
    }
  }
}

// Detector 9's header zero 7.50, its true one -1.97, and only the overlap
// of 9 and 10 linked around it: --write-header leaves both as the header
// had them, the table says why, and the health report names neither bad.
TEST(WrongHeader, ChainOfTwoIsNotWrittenAndTheTableSaysWhy) {
  vxtest::TempDir dir;
  const std::vector<Truth> truth = simulate(dir, "s", {"--header-zero", "9,7.50"});
  vxtest::RunResult r =
      vxtest::run_program(VX2_BIN, {"cal", "s.vx2", "--write-header", "s.vx2", "-o", "new.vx2"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Scan scan = load_ok(dir, "s.vx2"), copy = load_ok(dir, "new.vx2");
  for (size_t j : {8u, 9u}) {
    EXPECT_EQ(copy.detectors[j].zero, scan.detectors[j].zero) << j + 1;
    EXPECT_EQ(copy.detectors[j].scale, scan.detectors[j].scale) << j + 1;
  }
  EXPECT_NEAR(copy.detectors[8].zero, 7.50, 1e-6);
  EXPECT_NEAR(copy.detectors[9].zero, truth[9].zero, 1e-6);
  for (const char* line : {"\n       9 ", "\n      10 "}) {
    const size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(at, r.out.find('\n', at + 1) - at).find("not written: chain of 2"), std::string::npos)
        << r.out;
  }
  EXPECT_NE(r.out.find("a chain of two detectors cannot tell which of its header values is wrong"), std::string::npos);

  vxtest::RunResult hr = vxtest::run_program(VX2_BIN, {"health", "s.vx2"}, dir.path());
  ASSERT_EQ(hr.status, 0) << hr.err;
  EXPECT_EQ(hr.out.find(" bad:"), std::string::npos) << hr.out;
  EXPECT_NE(hr.out.find("check: zero drift -4.7"), std::string::npos) << hr.out;
  EXPECT_NE(hr.out.find("check: zero drift +4.7"), std::string::npos) << hr.out;
}
