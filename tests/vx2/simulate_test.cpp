// The simulated scan: what belongs to the sample, what to the counting, and
// where the lines fall in each detector.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "phases.hpp"
#include "simulate.hpp"

using namespace vx2::sim;

// Changes one setting at a time from a 20-point baseline: b has another counting seed, c has 10
// detectors, and d has another sample seed. Only d may change the sample's scale factors and
// offsets.
TEST(Simulate, SamplePropertiesDoNotDependOnTheCounting) {
  Settings s;
  s.points = 20;
  Simulation a = simulate(s);
  s.seed = 2;
  Simulation b = simulate(s);
  s.detectors = 10;
  s.seed = 1;
  Simulation c = simulate(s);
  s.detectors = 32;
  s.sample_seed = 2;
  Simulation d = simulate(s);

  ASSERT_EQ(a.truth.size(), 32u);
  ASSERT_EQ(c.truth.size(), 10u);
  EXPECT_EQ(a.scan.scale, b.scan.scale);
  EXPECT_EQ(a.scan.offset, b.scan.offset);
  EXPECT_NE(a.scan.points[0].counts, b.scan.points[0].counts);
  EXPECT_NE(a.scan.scale, d.scan.scale);
  EXPECT_NE(a.scan.offset, d.scan.offset);
  // The first ten detectors get the same sample properties whether 10 or 32 detectors are
  // simulated.
  for (size_t j = 0; j < 10; ++j) {
    EXPECT_EQ(a.truth[j].scale, c.truth[j].scale);
    EXPECT_EQ(a.truth[j].zero, c.truth[j].zero);
    EXPECT_EQ(a.truth[j].background, c.truth[j].background);
  }
  for (size_t j = 0; j < 32; ++j) {
    const DetectorTruth& t = a.truth[j];
    // The written scale factor undoes the efficiency exactly.
    EXPECT_EQ(t.scale, a.scan.scale[j]);
    // Equal within a few units in the last place, because the efficiency is derived from the
    // rounded scale.
    EXPECT_DOUBLE_EQ(t.efficiency * t.scale, 1.0);
    // Efficiencies stay within 0.9–1.1; the extra 1e-3 allows for the scale being rounded to three
    // decimals.
    EXPECT_NEAR(t.efficiency, 1.0, 0.1 + 1e-3);
    EXPECT_LE(std::fabs(t.zero), 2.5);
    EXPECT_EQ(t.zero, a.scan.offset[j]);
    // Zero offsets are whole hundredths, and scale factors have three decimals, as the header
    // writes them.
    EXPECT_NEAR(std::round(t.zero * 100), t.zero * 100, 1e-9);
    EXPECT_NEAR(std::round(t.scale * 1000), t.scale * 1000, 1e-9);
  }
}

TEST(Simulate, DeadDetectorAndVanadium) {
  Settings s;
  s.points = 30;
  Simulation live = simulate(s);
  // Detectors are numbered from 1 here, so detector 7 is index 6.
  s.dead = {7};
  Simulation dead = simulate(s);
  for (size_t i = 0; i < 30; ++i)
    for (size_t j = 0; j < 32; ++j)
      EXPECT_EQ(dead.scan.points[i].counts[j], j == 6 ? 0 : live.scan.points[i].counts[j]) << i << " " << j;
  EXPECT_EQ(dead.truth[6].efficiency, 0.0);
  // A dead detector still carries its scale factor from the sample.
  EXPECT_EQ(dead.truth[6].scale, live.truth[6].scale);

  s.dead.clear();
  s.vanadium = true;
  Simulation v = simulate(s);
  // The vanadium scan keeps the sample's scale factors and offsets, but has no background.
  EXPECT_EQ(v.scan.scale, live.scan.scale);
  EXPECT_EQ(v.scan.offset, live.scan.offset);
  for (const DetectorTruth& t : v.truth) EXPECT_EQ(t.background, 0.0);
  EXPECT_EQ(v.scan.title, "Vanadium, incoherent scattering");
}

TEST(Simulate, LinesWhereTheZeroOffsetsPutThem) {
  // Each detector sees a line at the nominal angle true + zero/100. The
  // centroid of every clear line below 100 degrees, background removed,
  // must show that shift: the zero offsets (up to 0.025 degrees) are many
  // times the centroid's uncertainty.
  Settings s;
  // A long counting time keeps the centroid's statistical error well below the offsets.
  s.time = 600;
  Simulation sim = simulate(s);
  const auto lines = reflections(*find_phase("si"), 1.5401);
  int checked = 0;
  for (int j = 1; j <= 32; ++j) {
    const size_t n = static_cast<size_t>(j - 1);
    // Detector j starts 5 degrees after detector j − 1.
    double first = s.start + (j - 1) * 5.0;
    double last = first + (s.points - 1) * s.step;
    for (const Reflection& r : lines) {
      if (r.two_theta > 100) continue;
      double nominal = r.two_theta + sim.truth[n].zero / 100;
      // The 1-degree margin keeps the flanks and the 0.5-degree window inside this detector's
      // scan.
      if (nominal < first + 1 || nominal > last - 1) continue;
      // Background level from the flanks 0.6 to 0.9 degrees away.
      double bg = 0;
      int nb = 0;
      double sum = 0, moment = 0;
      for (int i = 0; i < s.points; ++i) {
        double a = first + i * s.step;
        double x = std::fabs(a - nominal);
        if (x > 0.6 && x < 0.9) {
          bg += static_cast<double>(sim.scan.points[static_cast<size_t>(i)].counts[n]);
          ++nb;
        }
      }
      bg /= nb;
      for (int i = 0; i < s.points; ++i) {
        double a = first + i * s.step;
        // Centroid = Σ y·a / Σ y over ±0.5 degrees, with the background removed from each count.
        if (std::fabs(a - nominal) > 0.5) continue;
        double y = static_cast<double>(sim.scan.points[static_cast<size_t>(i)].counts[n]) - bg;
        sum += y;
        moment += y * a;
      }
      // The 0.003-degree tolerance is well under the offsets of up to 0.025 degrees.
      EXPECT_NEAR(moment / sum, nominal, 0.003) << "detector " << j << " line " << r.h << r.k << r.l;
      ++checked;
    }
  }
  EXPECT_GE(checked, 5);
}

TEST(Simulate, RefusedSettings) {
  struct Case {
    std::function<void(Settings&)> set;
    std::string message;
  };
  const Case cases[] = {
      {[](Settings& s) { s.points = 0; }, "--points: 0 is outside 1..1100"},
      {[](Settings& s) { s.points = 1101; }, "--points: 1101 is outside 1..1100"},
      {[](Settings& s) { s.detectors = 33; }, "--detectors: 33 is outside 1..32"},
      {[](Settings& s) { s.step = 0.015; }, "--step: 0.015 is not a whole number of hundredths"},
      {[](Settings& s) { s.step = 0; }, "--step: 0 is not a whole number of hundredths of a degree above 0"},
      {[](Settings& s) { s.start = 1.305; }, "--start: 1.305 is not a whole number of hundredths"},
      {[](Settings& s) { s.wavelength = 0.1; }, "--wavelength: 0.1 is outside 0.3..10 angstrom"},
      {[](Settings& s) { s.time = 0; }, "--time: 0 is not above 0"},
      {[](Settings& s) { s.dead = {3, 33}; }, "--dead: detector 33 is outside 1..32"},
      {[](Settings& s) {
         s.detectors = 4;
         s.dead = {5};
       },
       "--dead: detector 5 is outside 1..4"},
      {[](Settings& s) { s.phase = "quartz"; }, "--phase: unknown phase 'quartz'"},
      {[](Settings& s) { s.u = -1; }, "--uvw: the peak width FWHM^2 = "},
      {[](Settings& s) {
         // Detector 32 ends at 1.30 + 31 × 5 + 1099 × 0.05 = 211.25 degrees, as the message says.
         s.points = 1100;
         s.step = 0.05;
       },
       "the scan reaches two-theta 211.25 (detector 32)"},
      {[](Settings& s) { s.time = 90000; }, "more than the 999999 an intermediate file holds: lower --time"},
  };
  // Each case starts from default settings with 50 points, so only the changed setting is wrong.
  for (const Case& c : cases) {
    Settings s;
    s.points = 50;
    c.set(s);
    try {
      simulate(s);
      ADD_FAILURE() << "accepted; expected: " << c.message;
    } catch (const SettingsError& e) {
      // A substring match is used, since most expected messages are only the start of the full
      // text.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Five detectors stand 20 degrees apart, as the reader takes them.
  Settings five;
  five.detectors = 5;
  five.points = 1100;
  five.step = 0.05;
  // With 20-degree spacing the last detector ends at 1.30 + 4 × 20 + 54.95 = 136.25 degrees, so
  // this is accepted.
  EXPECT_NO_THROW(simulate(five));
}

// What the header claims can differ from the truth; the counts cannot.
TEST(Simulate, WrongHeadersAndSpikesChangeOnlyWhatTheySay) {
  Settings s;
  s.points = 40;
  Simulation plain = simulate(s);
  s.header_nominal = true;
  // The pairs give a 1-based detector and a value: detector 5 is index 4 and detector 6 is index
  // 5.
  s.header_zero = {{5, 7.5}};
  s.header_scale = {{6, 1.2346}};
  // Spiky detector 9 is index 8, the only column allowed to differ.
  s.spiky = {9};
  Simulation odd = simulate(s);
  int spiked = 0;
  for (size_t i = 0; i < 40; ++i)
    for (size_t j = 0; j < 32; ++j) {
      const auto a = plain.scan.points[i].counts[j], b = odd.scan.points[i].counts[j];
      if (j == 8 && b != a) {
        // Spikes add whole multiples of 1000 counts.
        EXPECT_EQ(b - a, 1000 * ((b - a) / 1000)) << i;  // whole bursts only
        ++spiked;
      } else {
        EXPECT_EQ(b, a) << i << " " << j;
      }
    }
  EXPECT_GE(spiked, 1);
  EXPECT_LE(spiked, 5);
  for (size_t j = 0; j < 32; ++j) {
    EXPECT_EQ(odd.scan.scale[j], j == 5 ? 1.235 : 1.0);  // three decimals, as written
    EXPECT_EQ(odd.scan.offset[j], j == 4 ? 7.5 : 0.0);
    EXPECT_EQ(odd.truth[j].scale, plain.truth[j].scale);
    EXPECT_EQ(odd.truth[j].zero, plain.truth[j].zero);
  }
  s.header_zero = {{33, 1.0}};
  EXPECT_THROW(simulate(s), SettingsError);
  s.header_zero.clear();
  // Detector 33, a scale of 0 and a scale of 1000 each fall outside the accepted ranges.
  for (std::pair<int, double> wrong : {std::pair{33, 1.0}, {3, 0.0}, {3, 1000.0}}) {
    s.header_scale = {wrong};
    EXPECT_THROW(simulate(s), SettingsError) << wrong.first << "," << wrong.second;
  }
  s.header_scale.clear();
  // Detector numbers start at 1, so 0 is refused.
  s.spiky = {0};
  EXPECT_THROW(simulate(s), SettingsError);
}
