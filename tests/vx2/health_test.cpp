// The health report flags what is wrong with a detector, and only that.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "detector_health.hpp"
#include "health_svg.hpp"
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

// The reason entries of a health picture by detector number: the text of
// each <g class="reasons">, its lines joined by blanks, the degree sign as
// " deg" (as the table writes it).
std::map<int, std::string> reason_entries(const std::string& svg) {
  std::map<int, std::string> out;
  for (size_t at = svg.find("<g class=\"reasons\">"); at != std::string::npos;
       at = svg.find("<g class=\"reasons\">", at + 1)) {
    const std::string group = svg.substr(at, svg.find("</g>", at) - at);
    std::string text;
    for (size_t t = group.find("<text"); t != std::string::npos; t = group.find("<text", t + 1)) {
      const size_t body = group.find('>', t) + 1;
      if (!text.empty()) text += ' ';
      text += group.substr(body, group.find("</text>", body) - body);
    }
    for (size_t deg; (deg = text.find("&#176;")) != std::string::npos;) text.replace(deg, 6, " deg");
    int number = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "Detector %d:", &number), 1) << text;
    out[number] = text;
  }
  return out;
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

// The picture names every flagged or undetermined detector with its verdict
// and its reasons in words, where the spikes are included.
TEST(Health, PictureShowsTheReasonsOfEveryFlaggedOrUndeterminedDetector) {
  vxtest::TempDir dir;
  simulate(dir, "f", {"--phase", "rutile", "--points", "800", "--dead", "7", "--spiky", "12"});
  const vxtest::RunResult r = vxtest::run_program(VX2_BIN, {"health", "f.vx2", "--svg", "f.svg"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = vxtest::read_file(dir / "f.svg");
  EXPECT_NE(svg.find("?: drift undetermined"), std::string::npos) << "legend";
  const Health h = report(dir, "f.vx2");
  const std::map<int, std::string> entries = reason_entries(svg);
  for (const DetectorHealth& d : h.detectors) {
    SCOPED_TRACE("detector " + std::to_string(d.number));
    const auto e = entries.find(d.number);
    if (d.verdict == Verdict::ok && d.undetermined.empty()) {
      EXPECT_EQ(e, entries.end());
      continue;
    }
    ASSERT_NE(e, entries.end());
    EXPECT_NE(e->second.find(std::string(": ") + verdict_name(d.verdict)), std::string::npos) << e->second;
    for (size_t at = 0; at < d.reasons.size();) {
      const size_t semi = std::min(d.reasons.find("; ", at), d.reasons.size());
      EXPECT_NE(e->second.find(d.reasons.substr(at, semi - at)), std::string::npos) << e->second;
      at = semi + 2;
    }
    EXPECT_NE(e->second.find(d.undetermined), std::string::npos) << e->second;
  }
  ASSERT_EQ(entries.count(7), 1u);
  EXPECT_NE(entries.at(7).find("Detector 7: bad counts nothing"), std::string::npos) << entries.at(7);
  // Detector 7 is in no chain: its overlaps have nothing to compare.
  EXPECT_NE(entries.at(7).find("drifts undetermined: no usable peak in the overlaps with 6 and 8"), std::string::npos)
      << entries.at(7);

  // The spikes where the simulated bursts are: a point far above both
  // neighbours, at its true angle (the header's zero offset applied).
  Scan s;
  std::string error, warning;
  ASSERT_TRUE(load((dir / "f.vx2").string(), s, error, warning)) << error;
  const Detector& d12 = s.detectors[11];
  std::vector<double> bursts;
  for (size_t i = 1; i + 1 < d12.size(); ++i)
    if (d12.counts[i] - (d12.counts[i - 1] + d12.counts[i + 1]) / 2 > 500)
      bursts.push_back(d12.angle(i) - d12.zero / 100);
  const DetectorHealth& spiky = h.detectors[11];
  ASSERT_EQ(spiky.spike_angles.size(), static_cast<size_t>(spiky.spikes));
  ASSERT_EQ(spiky.spike_angles, bursts);
  char first[64];
  std::snprintf(first, sizeof first, " spikes at %.2f, ", bursts[0]);
  EXPECT_NE(entries.at(12).find("Detector 12: check " + std::to_string(bursts.size()) + first), std::string::npos)
      << entries.at(12);
}
