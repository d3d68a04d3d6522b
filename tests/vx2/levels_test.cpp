// The detector-level rule of vx2 plot and vx2 report: on simulated scans
// whose scale factors are exact no detector is out of step, with or
// without merlow's run summary; a detector whose header scale factor is
// wrong is; and a background difference never shows as a scale.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "gsasfile.hpp"
#include "levels.hpp"
#include "pattern_test.hpp"
#include "summaries.hpp"

namespace {

using namespace pattern_test;
using vx2::levels::Detector;
using vx2::levels::Pattern;

// The levels of a pattern and its .raw, with the summary when given.
vx2::levels::Run levels_of(const fs::path& gsas, const fs::path& raw, const std::string& summary) {
  vx2::levels::Run run;
  const vx::gsas::ReadResult r = vx::gsas::read_file(gsas.string());
  run.pattern.t0 = r.start / 100.0;
  run.pattern.step = r.step / 100.0;
  for (const vx::gsas::Point& p : r.points) {
    run.pattern.tth.push_back(p.tth);
    run.pattern.val.push_back(p.intensity);
    run.pattern.esd.push_back(p.esd);
  }
  std::optional<vx2::MergeFacts> facts;
  std::string why;
  std::vector<std::string> notes;
  const std::vector<std::string> given = summary.empty() ? std::vector<std::string>{} : std::vector{summary};
  EXPECT_TRUE(vx2::facts_for(gsas.string(), given, facts, why, notes)) << why;
  EXPECT_EQ(facts.has_value(), !summary.empty());
  EXPECT_TRUE(vx2::levels::load_detectors({raw.string()}, facts, run, why)) << why;
  return run;
}

std::set<int> flagged(const vx2::levels::Run& run) {
  std::set<int> out;
  for (const vx2::levels::Level& l : run.levels.each)
    if (l.flagged) out.insert(l.number);
  return out;
}

TEST(Levels, SimulatedScansAgainstTheirTruth) {
  struct Case {
    std::vector<std::string> sim;
    std::set<int> with_summary, without;  // detectors flagged
  };
  const Case cases[] = {
      {{}, {}, {}},
      // Few lines: most detectors see only background, which fixes no level.
      {{"--phase", "ni", "--sample-seed", "7", "--seed", "9"}, {}, {}},
      {{"--phase", "rutile", "--sample-seed", "5"}, {}, {}},
      // Detector 10 (true scale factor 0.933) written as 1.3: its counts are 39 % too high.
      {{"--header-scale", "10,1.3"}, {10}, {9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sim));
    vxtest::TempDir dir;
    std::vector<std::string> sim = {"sim", "-o", "s.vx2", "--truth", "t.csv"};
    sim.insert(sim.end(), c.sim.begin(), c.sim.end());
    ASSERT_EQ(run(dir, sim).status, 0);
    ASSERT_EQ(vxtest::run_program(TESSUP_BIN, {"-c3", "s"}, dir.path()).status, 0);
    ASSERT_EQ(vxtest::run_program(MERLOW_BIN, {"s", "--summary", "m.summary.json"}, dir.path()).status, 0);
    const vx2::levels::Run with = levels_of(dir / "s.gsas", dir / "s.raw", (dir / "m.summary.json").string());
    EXPECT_TRUE(with.levels.offsets_known);
    EXPECT_EQ(flagged(with), c.with_summary);
    fs::create_directory(dir / "bare");
    for (const char* f : {"s.gsas", "s.raw"}) fs::copy_file(dir / f, dir / "bare" / f);
    const vx2::levels::Run without = levels_of(dir / "bare" / "s.gsas", dir / "bare" / "s.raw", "");
    EXPECT_FALSE(without.levels.offsets_known);
    EXPECT_EQ(flagged(without), c.without);
    // The summary found beside the pattern is the one given.
    std::optional<vx2::MergeFacts> facts;
    std::string why;
    std::vector<std::string> notes;
    ASSERT_TRUE(vx2::facts_for((dir / "s.gsas").string(), {}, facts, why, notes));
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(fs::path(facts->summary).filename(), "m.summary.json");
    EXPECT_EQ(facts->detectors.size(), 32u);
  }
}

// Noise-free detectors of a pattern made of one peak per detector on a
// background: level, background and scale errors taken apart.
TEST(Levels, BackgroundIsNotAScale) {
  Pattern pat;
  pat.t0 = 10.0;
  pat.step = 0.05;
  auto truth = [](double t) {  // counts on the pattern's scale
    double v = 200.0;
    for (double c : {12.0, 17.0, 22.0, 27.0}) v += 3000.0 * std::exp(-0.5 * std::pow((t - c) / 0.15, 2));
    return v;
  };
  for (int i = 0; i < 400; ++i) {
    const double t = pat.t0 + i * pat.step;
    pat.tth.push_back(t);
    pat.val.push_back(truth(t));
    pat.esd.push_back(std::sqrt(truth(t)));
  }
  // Detector k covers 10+5k .. 15+5k; it counts (truth - background) / scale.
  struct Case {
    double scale, background;
    bool peak;  // false: a detector that sees no line (its stretch moved off the peaks)
  };
  const Case cases[] = {{1.0, 0.0, true}, {1.0, 60.0, true}, {1.0, -40.0, true}, {1.3, 0.0, true},
                        {0.8, 30.0, true}, {1.3, 0.0, false}};
  std::vector<Detector> dets;
  for (size_t k = 0; k < std::size(cases); ++k) {
    Detector d;
    d.number = static_cast<int32_t>(k + 1);
    d.first = 10.0 + 5.0 * static_cast<double>(k % 4) + (cases[k].peak ? 0.0 : 2.5);
    for (int i = 0; i < 50; ++i) {
      const double t = d.first + 0.05 * i;
      d.tth.push_back(t);
      const double base = cases[k].peak ? truth(t) : 200.0;
      d.raw.push_back(std::round((base - cases[k].background) * cases[k].scale));
    }
    d.last = d.tth.back();
    dets.push_back(d);
  }
  const vx2::levels::Levels lv = vx2::levels::fit(pat, dets, {});
  ASSERT_EQ(lv.each.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE("detector " + std::to_string(k + 1));
    const vx2::levels::Level& l = lv.each[k];
    if (!cases[k].peak) {
      EXPECT_FALSE(l.flagged) << l.level << " +- " << l.level_se;
      continue;
    }
    ASSERT_TRUE(l.fitted);
    EXPECT_NEAR(l.level, cases[k].scale, 0.01);
    EXPECT_EQ(l.flagged, cases[k].scale != 1.0);
    // On the pattern's scale, its own background taken off, a detector in
    // step matches the pattern; one out of step differs at the peak.
    const size_t top = 40;  // the peak at 2 degrees into the stretch
    const auto e = lv.expected(dets[k], l, top);
    ASSERT_TRUE(e.has_value());
    const double diff = *e - pat.at(dets[k].tth[top]).value();
    if (cases[k].scale == 1.0)
      EXPECT_LT(std::fabs(diff), 0.01 * *e);
    else
      EXPECT_GT(diff * (cases[k].scale - 1.0), 0.1 * 3000 * std::fabs(cases[k].scale - 1.0));
  }
}

}  // namespace
