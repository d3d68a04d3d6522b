// The .raw writer: derived angles in 32-bit arithmetic, the fit check in
// record order, and the counts records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rawfile.hpp"
#include "run_program.hpp"
#include "stream.hpp"

using vxtest::read_file;
using vxtest::TempDir;

namespace {

// Builds a Result with fixed header fields; only the angle parameters and the point count vary
// between cases.
vx::raw::Result result(float abeg4, float ainc4, float delta, int32_t npts) {
  // Static because r.ipram keeps this pointer after the function returns.
  static const int32_t ipram[5] = {20, 40, 130, 1, 2};
  vx::raw::Result r;
  r.label = "title";
  r.wl = 1.5401f;
  r.coll1 = 60;
  r.coll2 = 40;
  r.mono = "GE311";
  r.mon = 1.0e7f;
  r.ipram = ipram;
  r.datum = "12-DEC-2024";
  r.abeg4 = abeg4;
  r.ainc4 = ainc4;
  r.delta = delta;
  r.npts = npts;
  return r;
}

}  // namespace

// Angles come in hundredths of a degree, halves rounded away from zero. The rows fit ang1 = abeg +
// (j−1)·delta + (k−1)·ainc. In row five, 5.0 + 2×5.0 + 6×0.05 = 15.3 gives 1530. ang2 uses npts−1
// steps in place of k−1, so 5.0 + 10 + 999×0.05 = 64.95 gives 6495.
TEST(RawAngles, RoundedIn32BitArithmetic) {
  struct Case {
    float abeg, ainc, delta;
    int32_t npts, j, k;
    double ang1, dang, ang2;
  };
  const Case cases[] = {
      {2.0f, 0.5f, 20.0f, 4, 1, 1, 200, 50, 350},
      {2.0f, 0.5f, 20.0f, 4, 3, 3, 4300, 50, 4350},
      {1.005f, 0.01f, 5.0f, 1, 1, 1, 101, 1, 101},     // 100 x 1.005 is 100.5 in 32 bits
      {-1.005f, 0.01f, 5.0f, 1, 1, 1, -101, 1, -101},  // halves away from zero
      {5.0f, 0.05f, 5.0f, 1000, 3, 7, 1530, 5, 6495},
      {10.0f, 0.05f, 5.0f, 1100, 32, 1, 16500, 5, 21995},
      // the span is rounded on its own: not ang1 + (n - 1) x dang
      {3.0f, 0.025f, 5.0f, 1100, 1, 45, 410, 3, 3048},
      {2.0f, 0.035f, 5.0f, 1100, 1, 1, 200, 4, 4047},
      {2.0f, 0.5f, 20.0f, 4, 1, 6, 450, 50, 350},  // everything cut: ang2 below ang1
  };
  for (const Case& c : cases) {
    vx::raw::Angles a = vx::raw::angles(result(c.abeg, c.ainc, c.delta, c.npts), c.j, c.k);
    EXPECT_EQ(a.ang1, c.ang1) << c.abeg << " " << c.ainc << " j=" << c.j;
    EXPECT_EQ(a.dang, c.dang) << c.abeg << " " << c.ainc;
    EXPECT_EQ(a.ang2, c.ang2) << c.abeg << " " << c.ainc << " j=" << c.j;
  }
}

// find_misfit returns true when every value fits its field. Otherwise it fills the Misfit with the
// first value that does not, in the order the records are written. In "wavelength first", coll2
// and scale2 also misfit, but record 1's wavelength is reported.
TEST(RawFit, FirstMisfitInRecordOrder) {
  std::vector<int32_t> counts = {5, 1000000, 999999, -99999};
  struct Case {
    const char* what;
    float wl, scale2;
    int32_t coll2, k1, ival2;
    bool fits;
    int32_t record, det, point;
    bool real;
    int32_t ivalue;
    float rvalue;
  };
  const Case cases[] = {
      {"all fit", 1.5f, 1.0f, 40, 3, 1, true, 0, 0, 0, false, 0, 0},
      {"wavelength first", 1000.0f, 1000.0f, 1000, 1, 1, false, 1, 0, 0, true, 0, 1000.0f},
      {"collimation", 999.9999f, 1.0f, -100, 1, 1, false, 1, 0, 0, false, -100, 0},
      {"count of detector 1", 1.5f, 1.0f, 40, 1, 1, false, 4, 1, 2, false, 1000000, 0},
      {"scale of detector 2", 1.5f, -100.0f, 40, 3, 1, false, 5, 2, 0, true, 0, -100.0f},
      {"negated count", 1.5f, 1.0f, 40, 3, -1, false, 6, 2, 3, false, -999999, 0},
      {"scale rounds to -99.9999", 1.5f, -99.99994f, 40, 3, 1, true, 0, 0, 0, false, 0, 0},
      {"scale rounds to -100.0000", 1.5f, -99.99996f, 40, 3, 1, false, 5, 2, 0, true, 0, -99.99996f},
  };
  for (const Case& c : cases) {
    vx::raw::Result r = result(2.0f, 0.5f, 20.0f, 4);
    r.wl = c.wl;
    r.coll2 = c.coll2;
    // Detector 1 reads from point k1; detector 2 keeps its counts 3 and 4
    // (999999 and -99999) only: -999999 needs seven columns.
    vx::raw::Detector d[2];
    d[0].scale = d[1].scale = 1.0f;
    d[0].k = c.k1;
    d[0].counts = counts;
    d[1].scale = c.scale2;
    d[1].k = 3;
    d[1].ival = c.ival2;
    d[1].counts = counts;
    vx::raw::Misfit m;
    // Both detectors share the same counts vector. Only their starting point, sign (ival) and
    // scale differ per case.
    EXPECT_EQ(vx::raw::find_misfit(r, d, m), c.fits) << c.what;
    if (c.fits) continue;
    EXPECT_EQ(m.record, c.record) << c.what;
    EXPECT_EQ(m.det, c.det) << c.what;
    EXPECT_EQ(m.point, c.point) << c.what;
    EXPECT_EQ(m.real, c.real) << c.what;
    if (c.real)
      EXPECT_EQ(m.rvalue, c.rvalue) << c.what;
    else
      EXPECT_EQ(m.ivalue, c.ivalue) << c.what;
  }
}

// Detector 2 starts at point 2 and negates its 12 counts. Its start, 2 + 20 + 0.5 = 22.5, is
// written as 2250. Detector 3 starts past the last point, so its zero counts produce the empty
// final record.
TEST(RawWriter, RecordsOfADetector) {
  TempDir d;
  std::vector<int32_t> counts;
  // Counts 1 to 13, with the fifth set to 0.
  for (int32_t i = 1; i <= 13; ++i) counts.push_back(i == 5 ? 0 : i);
  vx::raw::Result r = result(2.0f, 0.5f, 20.0f, 13);
  vx::raw::Detector kept{1.25f, -2.5f, 1, 1, counts};
  vx::raw::Detector twelve{1.0f, 0.0f, 2, -1, counts};
  vx::raw::Detector none{1.0f, 0.0f, 14, 1, counts};
  // The header and the detector records are written through unit 1, which must be open for output
  // first.
  ASSERT_TRUE(vx::open(1, (d / "t.raw").string(), vx::Status::fresh, vx::Dir::out));
  vx::raw::write_header(1, r);
  vx::raw::write_detector(1, r, 1, kept);
  vx::raw::write_detector(1, r, 2, twelve);
  vx::raw::write_detector(1, r, 3, none);
  vx::close(1);
  EXPECT_EQ(read_file(d / "t.raw"),
            "title                                               1.5401 60 40 GE311 0.1000000E+08\n"
            "    20    40   130     1     2\n"
            "     200      50     800  1.2500 -2.5000    1   13     12-DEC-2024\n"
            "     1     2     3     4     0     6     7     8     9    10    11    12\n"
            "    13\n"
            "    2250      50    2800  1.0000  0.0000    2   12     12-DEC-2024\n"
            "    -2    -3    -4     0    -6    -7    -8    -9   -10   -11   -12   -13\n"
            "    4850      50    4800  1.0000  0.0000    3    0     12-DEC-2024\n"
            "\n");
}
