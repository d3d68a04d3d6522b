// The stages of merlow one by one: title card, grids and placing, the
// consistency test, offsets, corrections, the GSAS writers and the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "consistency.hpp"
#include "corrections.hpp"
#include "gsasfile.hpp"
#include "instfile.hpp"
#include "merge.hpp"
#include "offsets.hpp"
#include "raw_reader.hpp"
#include "run_program.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace merlow {
namespace {

// The GSAS data file of a merged pattern, on standard output.
void write_gsas_data(int unit, std::string_view gcard, const Pattern& p) {
  vx::gsas::Data d;
  d.title_card = gcard;
  d.with_parmfile = false;
  d.npnts = p.npnts;
  d.tstart = p.tstart;
  d.gstep = p.gstep;
  d.fintv = std::span<const float>(p.fintv, static_cast<size_t>(p.npnts));
  d.sigv = std::span<const float>(p.sigv, static_cast<size_t>(p.npnts));
  vx::gsas::write(unit, d);
}

using vxtest::read_file;
using vxtest::run_in_child;
using vxtest::TempDir;
using vxtest::write_file;

// Tables are large: one of each for all tests.
Grids g_grids;
Pattern g_pattern;
DetectorData g_data;
int32_t g_statcheck = 0;  // warning groups the tests' merges wrote

std::string rec80(std::string s) {
  s.resize(80, ' ');
  return s + "\r\n";
}

// ---------------------------------------------------------------- title card

TEST(TitleCard, NamesEndAtGlastFirstFileRightmost) {
  TitleCard tc;
  tc.gcard = "A title";
  tc.glast = 80;
  add_title_name(tc, "run1");
  EXPECT_EQ(tc.glast, 75);
  add_title_name(tc, "run2");
  EXPECT_EQ(tc.glast, 70);
  EXPECT_EQ(std::string(tc.gcard.view()), std::string("A title") + std::string(63, ' ') + "run2 run1 ");
}

TEST(TitleCard, NamesCutTo20AndNoneOnceGlastIsAt20) {
  TitleCard tc;
  tc.gcard = std::string(50, 't');
  tc.glast = 80;
  add_title_name(tc, "abcdefghijklmnopqrstuvwxy");  // 25 characters: cut to 20
  EXPECT_EQ(tc.glast, 59);
  add_title_name(tc, "BBBBBBBBBBBBBBBBBBBB");
  EXPECT_EQ(tc.glast, 38);
  add_title_name(tc, "CCCCCCCCCCCCCCCCCCCC");  // replaces part of the title
  EXPECT_EQ(tc.glast, 17);
  add_title_name(tc, "DD");  // glast 17: not placed, glast still moves
  EXPECT_EQ(tc.glast, 14);
  EXPECT_EQ(std::string(tc.gcard.view()), std::string(17, 't') + "CCCCCCCCCCCCCCCCCCCC " +
                                              "BBBBBBBBBBBBBBBBBBBB abcdefghijklmnopqrst ");
}

// ---------------------------------------------------------------- grids

TEST(Grid, OriginWithTolerance) {
  struct Row {
    float a, gstep;
    bool interpolate;
    float origin;
  };
  const Row rows[] = {
      // 0.00004 above 1.30 lies on the grid point 1.30.
      {1.30004f, 0.05f, true, 26.0f * 0.05f},
      // 0.0002 above it does not: the next grid point.
      {1.3002f, 0.05f, true, 27.0f * 0.05f},
      {10.0f, 0.25f, true, 10.0f},
      {10.1f, 0.25f, true, 10.25f},
      // Nearest bin: half-way goes up, otherwise the nearer point.
      {10.125f, 0.25f, false, 10.25f},
      {10.1f, 0.25f, false, 10.0f},
  };
  for (const Row& r : rows)
    EXPECT_EQ(grid_origin(r.a, r.gstep, r.interpolate), r.origin) << r.a << " " << r.interpolate;
}

DetectorHeader header(float tmin, float fstep, int32_t ipt) {
  DetectorHeader h;
  h.tmin = tmin;
  h.fstep = fstep;
  h.fmult = 1.0f;
  h.ipt = ipt;
  return h;
}

TEST(Placing, InterpolationUsesEachPointWithItsRightNeighbour) {
  Settings s;
  const float fint[] = {4.0f, 4.0f, -4.0f, 4.0f, 4.0f};
  const float sig[] = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
  begin_group(g_grids);
  place_detector(g_grids, s, 1, true, header(10.0f, 0.25f, 5), fint, sig, g_statcheck);
  // Four intervals; the negative point excludes itself and the one before it.
  EXPECT_EQ(g_grids.npt[0], 4);
  EXPECT_EQ(g_grids.sumw[0][0], 0.25f);
  EXPECT_EQ(g_grids.sumw[0][1], 0.0f);
  EXPECT_EQ(g_grids.sumw[0][2], 0.0f);
  EXPECT_EQ(g_grids.sumw[0][3], 0.25f);

  s.interpolate = false;
  begin_group(g_grids);
  place_detector(g_grids, s, 1, true, header(10.0f, 0.25f, 5), fint, sig, g_statcheck);
  EXPECT_EQ(g_grids.npt[0], 5);
  EXPECT_EQ(g_grids.sumw[0][2], 0.0f);
  EXPECT_EQ(g_grids.sumw[0][4], 0.25f);
}

TEST(Placing, FirstPointInterpolatedTowardItsNeighbour) {
  Settings s;
  const float fint[] = {100.0f, 200.0f, 300.0f};
  const float sig[] = {10.0f, 20.0f, 30.0f};
  begin_group(g_grids);
  place_detector(g_grids, s, 1, true, header(1.3002f, 0.05f, 3), fint, sig, g_statcheck);
  // Origin 1.35; the first point is taken 99.6 % of the way to point 2.
  EXPECT_EQ(g_grids.ttstart[0], 27.0f * 0.05f);
  const float mean = g_grids.wsint[0][0] / g_grids.sumw[0][0];
  EXPECT_NEAR(mean, 199.6f, 0.01f);
  EXPECT_NEAR(1.0f / std::sqrt(g_grids.sumw[0][0]), 19.96f, 0.001f);
}

TEST(Placing, InterpolatedEsdLinearOrInQuadrature) {
  Settings s;
  const float fint[] = {100.0f, 200.0f, 300.0f};
  const float sig[] = {10.0f, 20.0f, 30.0f};
  // Half-way between points 1 and 2: 150 either way; the ESD is 15 when
  // interpolated linearly, sqrt(0.25 x 100 + 0.25 x 400) propagated.
  for (bool propagate : {false, true}) {
    s.propagate_esd = propagate;
    begin_group(g_grids);
    place_detector(g_grids, s, 1, true, header(1.325f, 0.05f, 3), fint, sig, g_statcheck);
    EXPECT_NEAR(g_grids.wsint[0][0] / g_grids.sumw[0][0], 150.0f, 1e-3f);
    EXPECT_NEAR(1.0f / std::sqrt(g_grids.sumw[0][0]), propagate ? std::sqrt(125.0f) : 15.0f, 1e-3f);
  }
  // Nearest-bin mode moves points and keeps their ESDs whatever the setting.
  s.interpolate = false;
  begin_group(g_grids);
  place_detector(g_grids, s, 1, true, header(1.325f, 0.05f, 3), fint, sig, g_statcheck);
  EXPECT_EQ(g_grids.sumw[0][0], 0.01f);
}

TEST(Placing, SummedPointsOutsideTheTableAreSkipped) {
  Settings s;
  s.sumflag = true;
  s.interpolate = false;
  static float fint[max_in], sig[max_in];
  for (int i = 0; i < max_in; ++i) {
    fint[i] = 1.0f;
    sig[i] = 1.0f;
  }
  begin_group(g_grids);
  place_detector(g_grids, s, 1, true, header(10.0f, 0.25f, 4), fint, sig, g_statcheck);
  // Later files: one starting one degree lower (its four points lie below the
  // first file's origin), one starting one degree higher with 2000 points
  // (its last four lie beyond bin 2000).
  place_detector(g_grids, s, 1, false, header(9.0f, 0.25f, 4), fint, sig, g_statcheck);
  EXPECT_EQ(g_grids.sumw[0][0], 1.0f);
  place_detector(g_grids, s, 1, false, header(11.0f, 0.25f, max_in), fint, sig, g_statcheck);
  EXPECT_EQ(g_grids.ttstart[0], 10.0f);
  EXPECT_EQ(g_grids.npt[0], max_in);
  EXPECT_EQ(g_grids.sumw[0][0], 1.0f);
  EXPECT_EQ(g_grids.sumw[0][4], 1.0f);
  EXPECT_EQ(g_grids.sumw[0][max_in - 1], 1.0f);
  EXPECT_EQ(g_grids.sumw[1][0], 0.0f);
}

TEST(Placing, RepeatedMeasurementsCombineAndAreTested) {
  TempDir dir;
  const auto path = dir / "stat.check";
  vx::open(statcheck_unit, path.string(), vx::Status::unknown, vx::Dir::out);
  Settings s;
  s.sumflag = true;
  s.interpolate = false;
  s.lastdet = 1;
  const float f1[] = {10.0f}, s1[] = {1.0f};
  const float f2[] = {20.0f}, s2[] = {2.0f};
  begin_group(g_grids);
  place_detector(g_grids, s, 1, true, header(10.0f, 0.25f, 1), f1, s1, g_statcheck);
  const int32_t before = g_statcheck;
  place_detector(g_grids, s, 1, false, header(10.0f, 0.25f, 1), f2, s2, g_statcheck);
  vx::close(statcheck_unit);
  // 10 from the mean over sqrt(1 + 4) is 4.47 ESDs.
  EXPECT_EQ(g_statcheck, before + 1);
  EXPECT_EQ(read_file(path),
            "   Warning: file not consistent with previous by   4.5 sigma\n"
            " detector  1 angle  10.\n"
            " Intensities  10.  20.\n"
            " ESD's        1.  2.\n");

  const float fcorr[max_det] = {};
  merge_detectors(g_grids, s, fcorr, g_pattern, g_statcheck);
  EXPECT_EQ(g_pattern.npnts, 1);
  EXPECT_EQ(g_pattern.fintv[0], 12.0f);
  EXPECT_FLOAT_EQ(g_pattern.sigv[0], 1.0f / std::sqrt(1.25f));
}

// More output points than MAX_OUT: cut to 99999, bins beyond dropped, the
// last data record padded with an undefined pair.
void too_many_points() {
  Settings s;
  s.lastdet = 2;
  begin_group(g_grids);
  g_grids.gstep = 1.0f;
  g_grids.ttstart[0] = 0.0f;
  g_grids.ttstart[1] = 99998.0f;
  g_grids.npt[0] = 1;
  g_grids.npt[1] = 3;
  g_grids.lastplaced = 2;
  g_grids.wsint[0][0] = 5.0f;
  g_grids.sumw[0][0] = 1.0f;
  for (int i = 0; i < 3; ++i) {
    g_grids.wsint[1][i] = 7.0f + static_cast<float>(i);
    g_grids.sumw[1][i] = 1.0f;
  }
  const float fcorr[max_det] = {};
  merge_detectors(g_grids, s, fcorr, g_pattern, g_statcheck);
  write_gsas_data(6, vx::Text<80>("Title"), g_pattern);
  vx::stop(0);
}

TEST(Merging, AtMostMaxOutPoints) {
  const auto r = run_in_child(too_many_points);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            " Warning: # points > MAX_OUT 100001 99999\n"
            " Not all data will be written\n"
            " Warning  99997 Points were not defined\n");
  ASSERT_EQ(r.out.size(), 82u * (2 + 20000));
  EXPECT_EQ(r.out.substr(0, 164), rec80("Title") +
                                      rec80("BANK  1    99999   20000 CONST       0.00    100.00 0 0 ESD"));
  EXPECT_EQ(r.out.substr(164, 82),
            rec80("      5.      1.      0.      0.      0.      0.      0.      0.      0.      0."));
  EXPECT_EQ(r.out.substr(r.out.size() - 82),
            rec80("      0.      0.      0.      0.      0.      0.      7.      1.      0.      0."));
}

// A group's merge owes nothing to the group before it: detector 1 reaching
// beyond the output range lands where the earlier, longer group left its
// points and is not tested against them; detector 2, beginning two steps
// below detector 1, loses its first two bins and writes nothing before the
// table.
TEST(Merging, NothingFromAnEarlierGroupNorBelowPointOne) {
  TempDir dir;
  const auto path = dir / "stat.check";
  vx::open(statcheck_unit, path.string(), vx::Status::unknown, vx::Dir::out);
  const float fcorr[max_det] = {};
  Settings s;
  s.lastdet = 1;
  begin_group(g_grids);
  g_grids.gstep = 1.0f;
  g_grids.ttstart[0] = 0.0f;
  g_grids.npt[0] = 8;
  g_grids.lastplaced = 1;
  for (int i = 0; i < 8; ++i) {
    g_grids.wsint[0][i] = 1000.0f;
    g_grids.sumw[0][i] = 1.0f;
  }
  merge_detectors(g_grids, s, fcorr, g_pattern, g_statcheck);
  ASSERT_EQ(g_pattern.npnts, 8);

  s.lastdet = 2;
  begin_group(g_grids);
  g_grids.gstep = 1.0f;
  g_grids.ttstart[0] = 0.0f;
  g_grids.ttstart[1] = -2.0f;
  g_grids.npt[0] = 8;
  g_grids.npt[1] = 5;
  g_grids.lastplaced = 2;
  for (int i = 0; i < 8; ++i) {
    g_grids.wsint[0][i] = 5.0f;
    g_grids.sumw[0][i] = 1.0f;
  }
  for (int i = 0; i < 5; ++i) {
    g_grids.wsint[1][i] = 5.0f;
    g_grids.sumw[1][i] = 1.0f;
  }
  const int32_t before = g_statcheck;
  merge_detectors(g_grids, s, fcorr, g_pattern, g_statcheck);
  vx::close(statcheck_unit);
  EXPECT_EQ(g_statcheck, before);
  EXPECT_EQ(read_file(path), "");
  // Output range 0 .. 2 (the end of detector 2): three points, each the
  // mean of both detectors.
  EXPECT_EQ(g_pattern.tstart, 0.0f);
  EXPECT_EQ(g_pattern.gstep, 1.0f);
  ASSERT_EQ(g_pattern.npnts, 3);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(g_pattern.fintv[n], 5.0f) << n;
    EXPECT_EQ(g_pattern.sigv[n], 1.0f / std::sqrt(2.0f)) << n;
  }
}

// ---------------------------------------------------------------- tests and offsets

TEST(Consistency, MoreThanFourEsdsRoundedToTenths) {
  // W = 2 and w = 2: the ESD of the difference is exactly 1.
  struct Row {
    float v;
    bool fails;
    float dev;
  };
  const Row rows[] = {
      {4.0f, false, 0.0f},
      {-4.0f, false, 0.0f},
      {4.04f, true, 4.0f},
      {4.25f, true, 4.3f},  // 42.5 tenths: halves away from zero
      {-4.25f, true, 4.3f},
      {12.0f, true, 12.0f},
      {0x1p50f, true, 0x1p50f},  // far beyond any integer: 10 x 2^50 / 1, rounded, / 10
  };
  for (const Row& r : rows) {
    const CheckResult c = consistency(r.v, 2.0f, 0.0f, 2.0f);
    EXPECT_EQ(c.fails, r.fails) << r.v;
    EXPECT_EQ(c.mean, 0.0f);
    if (r.fails) {
      EXPECT_EQ(c.dev, r.dev) << r.v;
    }
  }
}

void set_overlap(int32_t j, float lower, float upper) {
  // Detector j's second bin meets detector j+1's first bin, weight 1 each.
  g_grids.wsint[j - 1][1] = lower;
  g_grids.sumw[j - 1][1] = 1.0f;
  g_grids.wsint[j][0] = upper;
  g_grids.sumw[j][0] = 1.0f;
}

void chained_grids() {
  begin_group(g_grids);
  g_grids.gstep = 1.0f;
  for (int32_t j = 0; j < max_det; ++j) {
    g_grids.ttstart[j] = static_cast<float>(j);
    g_grids.npt[j] = 2;
    // Bins are cleared as a grid grows, which these grids skip: nothing of
    // an earlier test may stay in them.
    for (int32_t n = 0; n < 2; ++n) g_grids.wsint[j][n] = g_grids.sumw[j][n] = 0.0f;
  }
}

TEST(Offsets, SignificantDifferencesOnly) {
  chained_grids();
  set_overlap(1, 100.0f, 103.0f);  // 3 > 2 sqrt(2): significant
  set_overlap(2, 100.0f, 102.5f);  // 2.5 is not
  set_overlap(3, 100.0f, 90.0f);
  g_grids.ttstart[4] = 2.0f;  // detector 5 begins below detector 4: no overlap taken
  set_overlap(4, 100.0f, 50.0f);
  float avintdiff[max_det];
  overlap_differences(g_grids, max_det, avintdiff);
  EXPECT_EQ(avintdiff[0], -3.0f);
  EXPECT_EQ(avintdiff[1], 0.0f);
  EXPECT_EQ(avintdiff[2], 10.0f);
  EXPECT_EQ(avintdiff[3], 0.0f);
  EXPECT_EQ(avintdiff[4], 0.0f);  // no weight on either side
  // Pairs beyond lastdet are not read.
  overlap_differences(g_grids, 2, avintdiff);
  EXPECT_EQ(avintdiff[2], 0.0f);
}

void offsets_of_32() {
  chained_grids();
  set_overlap(1, 100.0f, 103.0f);
  set_overlap(20, 50.0f, 40.0f);
  Settings s;
  float fcorr[max_det];
  compute_offsets(g_grids, s, fcorr);
  vx::stop(0);
}

TEST(Offsets, ChainedFromDetector20) {
  const auto r = run_in_child(offsets_of_32);
  std::string table = "The following background spline corrections will be added to each detector\n";
  char entry[16];
  for (int j = 1; j <= 32; ++j) {
    // Detector 1 is raised by 3 to meet detector 2; 21 and above by 10.
    const double f = j == 1 ? 3.0 : j >= 21 ? 10.0 : 0.0;
    std::snprintf(entry, sizeof entry, "%4d:%8.2f", j, f);
    table += entry;
    if (j % 6 == 0 || j == 32) table += "\n";
  }
  EXPECT_EQ(r.err, table);
}

TEST(Offsets, FewerDetectorsChainToTheLast) {
  chained_grids();
  set_overlap(1, 100.0f, 103.0f);
  set_overlap(3, 100.0f, 90.0f);
  set_overlap(4, 100.0f, 50.0f);  // pair (4, 5) lies beyond lastdet 4
  Settings s;
  s.lastdet = 4;
  float fcorr[max_det];
  s.splineflag = false;
  compute_offsets(g_grids, s, fcorr);
  for (float f : fcorr) EXPECT_EQ(f, 0.0f);
}

// ---------------------------------------------------------------- corrections

TEST(Corrections, ChebyshevSeries) {
  const float c3[] = {1.0f, 0.0f, 0.5f};
  EXPECT_EQ(absorption_factor(90.0f, c3, 3), 0.5f);
  EXPECT_EQ(absorption_factor(0.0f, c3, 3), 1.5f);
  EXPECT_EQ(absorption_factor(180.0f, c3, 3), 1.5f);
  const float c2[] = {1.0f, 0.1f};
  EXPECT_FLOAT_EQ(absorption_factor(0.0f, c2, 2), 0.9f);
  EXPECT_FLOAT_EQ(absorption_factor(180.0f, c2, 2), 1.1f);
  const float c1[] = {2.0f, 0.0f};  // one coefficient: the second is 0
  EXPECT_EQ(absorption_factor(37.0f, c1, 1), 2.0f);
}

TEST(Corrections, RescalingByTheMeanRatio) {
  g_pattern.npnts = 3;
  g_pattern.fintv[0] = 50.0f;
  g_pattern.sigv[0] = 5.0f;
  g_pattern.fintv[1] = 0.0f;
  g_pattern.sigv[1] = 0.0f;
  g_pattern.fintv[2] = 200.0f;
  g_pattern.sigv[2] = 10.0f;
  testing::internal::CaptureStderr();
  rescale_pattern(g_pattern);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " Rescaling factor is times  2.\n");
  EXPECT_EQ(g_pattern.fintv[0], 100.0f);
  EXPECT_EQ(g_pattern.sigv[0], 10.0f);
  EXPECT_EQ(g_pattern.fintv[1], 0.0f);
  EXPECT_EQ(g_pattern.sigv[1], 0.0f);
  EXPECT_EQ(g_pattern.fintv[2], 400.0f);
  EXPECT_EQ(g_pattern.sigv[2], 20.0f);

  g_pattern.sigv[0] = 0.0f;
  g_pattern.sigv[2] = -1.0f;  // a negative absorption factor: skipped
  testing::internal::CaptureStderr();
  rescale_pattern(g_pattern);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " Rescaling factor is times  1.\n");
  EXPECT_EQ(g_pattern.fintv[2], 400.0f);
}

// ---------------------------------------------------------------- writers

TEST(GsasData, RecordCount) {
  EXPECT_EQ(vx::gsas::data_records(1), 1);
  EXPECT_EQ(vx::gsas::data_records(5), 1);
  EXPECT_EQ(vx::gsas::data_records(6), 2);
  EXPECT_EQ(vx::gsas::data_records(291), 59);
}

void bank_records() {
  const float starts[][2] = {{5.0f, 0.05f}, {2.35f, 0.03f}, {2.35f, 0.1f}};
  for (const auto& st : starts) {
    g_pattern.npnts = 291;
    g_pattern.tstart = st[0];
    g_pattern.gstep = st[1];
    for (int n = 0; n < 291; ++n) g_pattern.fintv[n] = g_pattern.sigv[n] = 0.0f;
    write_gsas_data(6, vx::Text<80>(), g_pattern);
  }
  vx::stop(0);
}

TEST(GsasData, BankRecordInCentidegrees) {
  const auto r = run_in_child(bank_records);
  const size_t file = 82u * (2 + 59);
  ASSERT_EQ(r.out.size(), 3 * file);
  // Start and step are rounded: 0.03 and 2.35 as 32-bit reals lie just below.
  EXPECT_EQ(r.out.substr(82, 82), rec80("BANK  1      291      59 CONST     500.00      5.00 0 0 ESD"));
  EXPECT_EQ(r.out.substr(file + 82, 82),
            rec80("BANK  1      291      59 CONST     235.00      3.00 0 0 ESD"));
  EXPECT_EQ(r.out.substr(2 * file + 82, 82),
            rec80("BANK  1      291      59 CONST     235.00     10.00 0 0 ESD"));
}

TEST(GsasInst, ProfileConstantsByMonochromatorAndCollimation) {
  struct Row {
    const char* mono;
    int32_t icol1;
    float c[4];
  };
  const Row rows[] = {
      {"GE311", 7, {246.7f, -298.6f, 157.6f, 4.0305f}},
      {"GE311", 15, {398.5f, -343.2f, 163.0f, 4.0305f}},
      {"SI531", 7, {59.6f, -163.1f, 166.7f, 8.7128f}},
      {"SI531", 0, {79.4f, -182.4f, 174.0f, 8.7128f}},
      {"ge311", 7, {181.2f, -299.3f, 186.3f, 5.0f}},
      {"CU311", 7, {181.2f, -299.3f, 186.3f, 5.0f}},
      {"     ", 8, {239.7f, -298.2f, 180.8f, 5.0f}},
      {"GE31 ", 8, {239.7f, -298.2f, 180.8f, 5.0f}},
  };
  for (const Row& r : rows) {
    float c[4];
    vx::inst::profile_constants(r.mono, r.icol1, c);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], r.c[k]) << r.mono << " " << r.icol1 << " " << k;
  }
}

// ---------------------------------------------------------------- reader

TEST(Reader, DetectorBlocks) {
  TempDir dir;
  const auto path = dir / "blocks.raw";
  write_file(path,
             // 13 points over two lines, multiplier 1.5
             "    1000      25    1300  1.5000 -1.0000    1   13     12-Dec-2024\n"
             "   100     0   -37     4     9    16    25    36    49    64    81   100\n"
             "   121\n"
             // no point: one empty line
             "    1300      25    1275  1.0000  0.0000    2    0     12-Dec-2024\n"
             "\n"
             // 12 points on one line, multiplier 0
             "    1400      25    1675  0.0000  2.0000    3   12     12-Dec-2024\n"
             "     1     2     3     4     5     6     7     8     9    10    11    12\n"
             // a header that cannot be converted after its third field
             "    1500      25    1775  1.x000  0.0000    4    3     12-Dec-2024\n"
             "     1     2     3\n");
  ASSERT_TRUE(vx::open(1, path.string(), vx::Status::old, vx::Dir::in, false, true));
  ScanHeader h;
  h.pnorm = 1.0f;
  DetectorHeader d;
  ASSERT_EQ(read_detector(1, 1, "reader.raw", h, d, g_data), DetectorRead::ok);
  EXPECT_EQ(d.tmin, 10.0f);
  EXPECT_EQ(d.fstep, 0.25f);
  EXPECT_EQ(d.tmax, 13.0f);
  EXPECT_EQ(d.fmult, 1.5f);
  EXPECT_EQ(d.zero, -0.01f);
  EXPECT_EQ(d.ipt, 13);
  EXPECT_EQ(g_data.fint[0][0], 150.0f);
  EXPECT_EQ(g_data.sig[0][0], 15.0f);
  // A zero between counts of 100 and 37 is a dead channel: left out.
  EXPECT_EQ(g_data.fint[0][1], left_out);
  EXPECT_EQ(g_data.sig[0][1], 1.0f);
  EXPECT_EQ(g_data.fint[0][2], -55.5f);
  EXPECT_EQ(g_data.fint[0][12], 181.5f);
  EXPECT_EQ(g_data.sig[0][12], 16.5f);

  ASSERT_EQ(read_detector(1, 2, "reader.raw", h, d, g_data), DetectorRead::ok);
  EXPECT_EQ(d.ipt, 0);
  ASSERT_EQ(read_detector(1, 3, "reader.raw", h, d, g_data), DetectorRead::ok);
  EXPECT_EQ(d.ipt, 12);
  EXPECT_EQ(d.zero, 0.02f);
  // Multiplier 0: the detector gives no intensity and is left out whole.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(g_data.fint[2][i], left_out);

  const DetectorHeader kept = d;
  EXPECT_EQ(read_detector(1, 4, "reader.raw", h, d, g_data), DetectorRead::unreadable_header);
  EXPECT_EQ(d.tmin, kept.tmin);
  EXPECT_EQ(d.tmax, kept.tmax);
  EXPECT_EQ(d.zero, kept.zero);
  EXPECT_EQ(d.ipt, kept.ipt);
  vx::close(1);
}

// Zero counts that are no observation: which points are left out, and the
// warning, for the counts of one detector multiplied by fmult.
struct ZeroCase {
  const char* what;
  std::vector<float> counts;
  float fmult;
  std::string out;  // per point: 'x' left out, '.' kept
  int k;            // left out with a warning
  std::string err;
};

const ZeroCase* g_zero_case = nullptr;

void run_zero_case() {
  const ZeroCase& c = *g_zero_case;
  std::vector<float> fint;
  for (float x : c.counts) fint.push_back(x * c.fmult);
  const int32_t k = leave_out_zeros(7, "run.raw", c.counts, fint);
  std::string marks;
  for (float f : fint) marks += f == left_out ? 'x' : '.';
  std::printf("%s %d", marks.c_str(), k);
}

TEST(Reader, ZeroCountsLeftOut) {
  const std::string none = " Warning: detector 7 gives no intensity in run.raw: left out\n";
  auto dead = [](int k) {
    return " Warning: detector 7 in run.raw: dead channels left out: " + std::to_string(k) + "\n";
  };
  const ZeroCase cases[] = {
      {"dead detector", {0, 0, 0, 0}, 1.0f, "xxxx", 4, none},
      {"-0 counts as a zero", {0, -0.0f, 0}, 1.0f, "xxx", 3, none},
      {"scale factor 0", {50, 60, 70}, 0.0f, "xxx", 3, none},
      {"dropped, with zeros", {-50, 0, -40, 0}, 1.0f, ".x.x", 0, ""},
      {"negative factor", {50, 0, 60}, -1.0f, ".x.", 0, ""},
      {"weak stretch", {3, 0, 5, 0, 0, 2, 0}, 1.0f, ".......", 0, ""},
      {"isolated zero", {100, 0, 120, 110}, 1.0f, ".x..", 1, dead(1)},
      {"run of zeros", {90, 0, 0, 0, 80}, 1.0f, ".xxx.", 3, dead(3)},
      {"zeros at both ends", {0, 0, 50, 60, 0}, 1.0f, "xx..x", 3, dead(3)},
      {"neighbours averaging 20, then 19.5", {19, 0, 21, 0, 18}, 1.0f, ".x...", 1, dead(1)},
      {"one strong, one weak side", {200, 0, 2, 0, 1}, 1.0f, ".x...", 1, dead(1)},
      {"signs compared by size", {-30, 0, 30}, 1.0f, ".x.", 1, dead(1)},
      {"-0 between counts", {100, -0.0f, 100}, 1.0f, ".x.", 1, dead(1)},
  };
  for (const ZeroCase& c : cases) {
    g_zero_case = &c;
    const vxtest::RunResult r = run_in_child(run_zero_case);
    EXPECT_EQ(r.out, c.out + " " + std::to_string(c.k)) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // A detector without points: nothing.
  std::vector<float> empty;
  EXPECT_EQ(leave_out_zeros(7, "run.raw", empty, empty), 0);
}

TEST(Reader, TwoThousandPointsAccepted) {
  TempDir dir;
  const auto path = dir / "full.raw";
  std::string text = "    1000      25   50975  1.0000  0.0000    1 2000     12-Dec-2024\n";
  for (int i = 1; i <= max_in; ++i) text += "     4" + std::string(i % 12 == 0 ? "\n" : "");
  text += "\n";
  write_file(path, text);
  ASSERT_TRUE(vx::open(1, path.string(), vx::Status::old, vx::Dir::in, false, true));
  ScanHeader h;
  DetectorHeader d;
  ASSERT_EQ(read_detector(1, 32, "full.raw", h, d, g_data), DetectorRead::ok);
  EXPECT_EQ(d.ipt, max_in);
  EXPECT_EQ(g_data.fint[31][max_in - 1], 4.0f);
  EXPECT_EQ(g_data.sig[31][max_in - 1], 2.0f);
  vx::close(1);
}

}  // namespace
}  // namespace merlow
