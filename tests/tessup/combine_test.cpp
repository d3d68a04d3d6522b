// Summation of scans, the low-angle cut, dropped detectors, statistics, and
// the refusal of a result that cannot be written exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "combine.hpp"
#include "e2e.hpp"

using namespace tessup_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // from must occur in s: if it is absent, find gives npos and replace throws std::out_of_range.
  // Only the first occurrence is replaced.
  s.replace(s.find(from), from.size(), to);
  return s;
}

// A second scan of the same range: another title, date, monitor and counts.
std::string second_scan() {
  std::string h = small_header();
  h = replaced(h, "Small test sample at room temperature", "Second scan");
  h = patch(h, 1, 17, "13-DEC-2024");
  h = patch(h, 1, 47, "     500.    2");  // monitor 500, prefactor 2
  // Four points. In the first point the second detector's value is empty, so the sum keeps the
  // other scan's count there.
  return h +
         "$ M4=  2.000  C= 20.0  T= 300.0\n100,,300,400,500\n"
         "$ M4=  2.500  C= 20.0\n101,201,301,401,501\n"
         "$ M4=  3.000\n102,202,302,402,502\n"
         "$ M4=  3.500\n103,203,303,403,503\n";
}

}  // namespace

// cut_index gives the 1-based first point kept when points below cutval are dropped, counting from
// abeg in steps of ainc. Row one: (3.0 - 2.0) / 0.5 = 2 steps, so points 1 and 2 go and k is 3.
TEST(Cut, FirstWrittenPoint) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float cutval, abeg, ainc;
    int32_t npts, k;
  };
  // With a zero step, only the sign of cutval - abeg matters: above gives npts + 1, below or equal
  // gives 1. The last four rows pin far-out values: infinity and 2.0e9 give npts + 1 and -2.0e9
  // gives 1, but 9.0e8 gives 900000001, which is not held to npts + 1.
  const Case cases[] = {
      {3.0f, 2.0f, 0.5f, 4, 3},
      {2.25f, 2.0f, 0.5f, 4, 2},   // half-way: the lower point is cut, the upper kept
      {2.2f, 2.0f, 0.5f, 4, 1},    // nearest point kept
      {1.0f, 2.0f, 0.5f, 4, 1},    // below the start
      {5.0f, 2.0f, 0.5f, 4, 7},    // beyond the last point
      {3.05f, 3.0f, 0.1f, 100, 1}, // 32-bit: (3.05 - 3) / 0.1 is just below 0.5
      {3.0f, 2.0f, 0.0f, 4, 5},    // zero step: everything cut
      {1.0f, 2.0f, 0.0f, 4, 1},
      {2.0f, 2.0f, 0.0f, 4, 1},    // 0 / 0
      {inf, 0.0f, 1.0f, 4, 5},
      {2.0e9f, 0.0f, 1.0f, 4, 5},
      {-2.0e9f, 0.0f, 1.0f, 4, 1},
      {9.0e8f, 0.0f, 1.0f, 4, 900000001},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tessup::cut_index(c.cutval, c.abeg, c.ainc, c.npts), c.k)
        << c.cutval << " " << c.abeg << " " << c.ainc;
}

// By default detectors 1 to 3 are cut and 4 is not. keepone exempts only detector 1, and keepflag
// exempts all three.
TEST(Cut, WhichDetectorsAndDropSigns) {
  tessup::Settings set;
  for (int32_t j : {1, 2, 3}) EXPECT_TRUE(tessup::is_cut(set, j));
  EXPECT_FALSE(tessup::is_cut(set, 4));
  set.keepone = true;
  EXPECT_FALSE(tessup::is_cut(set, 1));
  EXPECT_TRUE(tessup::is_cut(set, 3));
  set.keepflag = true;  // keep-all wins over -1
  for (int32_t j : {1, 2, 3}) EXPECT_FALSE(tessup::is_cut(set, j));

  // Detector 3 is listed twice, and 33 is listed as well. drop_sign gives -1 only once dropflag is
  // set, and only for a listed detector. CutAndDrop below shows that dropped detectors are written
  // with negated counts.
  set.droplist[0] = 3;
  set.droplist[1] = 3;
  set.droplist[2] = 33;
  EXPECT_EQ(tessup::drop_sign(set, 3), 1);  // no -d given
  set.dropflag = true;
  EXPECT_EQ(tessup::drop_sign(set, 3), -1);
  EXPECT_EQ(tessup::drop_sign(set, 1), 1);
}

TEST(Statistics, MinimumMaximumAndAverageOfTheValuesRead) {
  tessup::Stats st;
  // add_time keeps only the minimum and maximum. Temperatures are averaged by finish_stats: (290 +
  // 300) / 2 = 295. With no temperatures it leaves tavg 0 and tmax -1.
  for (float t : {10.0f, 12.0f, 8.0f, 11.0f}) tessup::add_time(st, t);
  EXPECT_EQ(st.cmin, 8.0f);
  EXPECT_EQ(st.cmax, 12.0f);
  tessup::add_temp(st, 290.0f);
  tessup::add_temp(st, 300.0f);
  tessup::finish_stats(st);
  EXPECT_EQ(st.tmin, 290.0f);
  EXPECT_EQ(st.tmax, 300.0f);
  EXPECT_EQ(st.tavg, 295.0f);
  tessup::Stats none;
  tessup::finish_stats(none);
  EXPECT_EQ(none.tavg, 0.0f);
  EXPECT_EQ(none.tmax, -1.0f);
}

TEST(Sum, CountsAndMonitorsAddUp) {
  TempDir d;
  write_file(d / "small.vx2", fixture("small.vx2"));
  write_file(d / "sumb.vx2", second_scan());
  // With -s the .raw takes the first scan's name. Detector 1 point 1 is 110: the second scan's 100
  // plus small.vx2's 10. Detector 2 point 1 stays 20, because the second scan's value there is
  // empty.
  auto r = run_tessup(d, {"-s", "-k", "small", "sumb"});
  EXPECT_EQ(r.out, " small.raw   \n");
  EXPECT_EQ(r.err,
            "Adding files: small sumb \n"
            "Writing all data to file\n"
            " Creating small.raw   \n"
            " Opening file small.vx2\n"
            " Opening file sumb.vx2\n"
            " Minimum and maximum count times:    20.00   20.00\n"
            " Minimum, maximum & avg temperature:   300.00  300.00  300.00\n"
            " File complete\n");
  EXPECT_EQ(r.status, 0);
  // Title and date of the last file; monitor 3 x 1000 + 2 x 500; the empty
  // value of the added file adds nothing.
  EXPECT_EQ(read_file(d / "small.raw"),
            "Second scan                                         1.5401 60 40 GE311  4000.000    \n"
            "    20    40   130     1     2\n"
            "     200      50     350  1.0000  0.0000    1    4     13-DEC-2024\n"
            "   110   112   114   116\n"
            "    2200      50    2350  1.1000 -2.5000    2    4     13-DEC-2024\n"
            "    20   222   224   226\n"
            "    4200      50    4350  0.9500  1.7500    3    4     13-DEC-2024\n"
            "   330   332   334   336\n"
            "    6200      50    6350  1.2500  0.0000    4    4     13-DEC-2024\n"
            "   440   442   444   446\n"
            "    8200      50    8350  1.0000  3.0000    5    4     13-DEC-2024\n"
            "   550   552   554   556\n");
}

// Three files of 4, 3 and 4 points. The three-point file shortens the sum to 3 points, and
// again.vx2 draws the warning a second time because it still has 4. Detector 1 point 1 is 10 + 1 +
// 10 = 21. The monitor is 9000, three files of 3000 each.
TEST(Sum, FilesOfDifferentLengthShortenTheResult) {
  TempDir d;
  write_file(d / "small.vx2", fixture("small.vx2"));
  write_file(d / "short.vx2", with_points(small_header(), 3) +
                                  "$ M4=  2.000\n1,1,1,1,1\n$ M4=  2.500\n1,1,1,1,1\n"
                                  "$ M4=  3.000\n1,1,1,1,1\n");
  write_file(d / "again.vx2", fixture("small.vx2"));
  auto r = run_tessup(d, {"-sk", "small", "short", "again"});
  const std::string warning = " Warning: files are not the same length\n Dropping    1 points\n";
  EXPECT_EQ(r.err,
            "Adding files: small short again \n"
            "Writing all data to file\n"
            " Creating small.raw   \n"
            " Opening file small.vx2\n"
            " Opening file short.vx2\n" + warning +
            " Opening file again.vx2\n" + warning + small_summary);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "small.raw"),
            "Small test sample at room temperature               1.5401 60 40 GE311  9000.000    \n"
            "    20    40   130     1     2\n"
            "     200      50     300  1.0000  0.0000    1    3     12-DEC-2024\n"
            "    21    23    25\n"
            "    2200      50    2300  1.1000 -2.5000    2    3     12-DEC-2024\n"
            "    41    43    45\n"
            "    4200      50    4300  0.9500  1.7500    3    3     12-DEC-2024\n"
            "    61    63    65\n"
            "    6200      50    6300  1.2500  0.0000    4    3     12-DEC-2024\n"
            "    81    83    85\n"
            "    8200      50    8300  1.0000  3.0000    5    3     12-DEC-2024\n"
            "   101   103   105\n");
}

TEST(Sum, MotorFourMustMatch) {
  struct Case {
    size_t column;
    std::string value, message;
  };
  const Case cases[] = {
      {7, "    2.001", "Motor 4 start value ( 2.001) differs from previous ( 2.000)\n"},
      {16, "    0.501", "Motor 4 increment value (0.501) differs from previous (0.500)\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "small.vx2", fixture("small.vx2"));
    write_file(d / "off.vx2", patch(fixture("small.vx2"), 8, c.column, c.value));
    auto r = run_tessup(d, {"-s", "-k", "small", "off"});
    EXPECT_EQ(r.err,
              "Adding files: small off \n"
              "Writing all data to file\n"
              " Creating small.raw   \n"
              " Opening file small.vx2\n"
              " Opening file off.vx2\n"
              "Cannot add file \n"
              "off.vx2     \n" + c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // read_file gives empty text both for an empty file and for a missing one, so this accepts
    // either.
    EXPECT_EQ(read_file(d / "small.raw"), "");
  }
}

TEST(Sum, IdenticalScansAlwaysAdd) {
  // A start whose last digit stands in column 15 of the motor line: a
  // narrower field for an added file would read it as 2.0 and refuse it.
  TempDir d;
  const std::string scan = patch(fixture("small.vx2"), 8, 7, "    2.001");
  write_file(d / "one.vx2", scan);
  write_file(d / "two.vx2", scan);
  auto r = run_tessup(d, {"-sk", "one", "two"});
  EXPECT_EQ(r.err, "Adding files: one two \nWriting all data to file\n Creating one.raw     \n"
                   " Opening file one.vx2\n Opening file two.vx2\n" + small_summary);
  EXPECT_EQ(r.status, 0);
  std::string raw = read_file(d / "one.raw");
  // The first header line is the title and fields up to column 70, followed by the monitor field:
  // 6000, twice one scan's 3000.
  EXPECT_EQ(raw.substr(0, 84), small_head.substr(0, 70) + "  6000.000    ");
  // detector 1: both scans' counts
  EXPECT_EQ(raw.substr(raw.find("12-DEC-2024\n") + 12, 25), "    20    22    24    26\n");
}

// gaps.vx2 has one point whose values are all empty. Each detector must read 0 there, not a value
// left over from small.vx2, which is processed just before it in the same run.
TEST(Sum, NoCountLeaksIntoTheNextScan) {
  TempDir d;
  write_file(d / "small.vx2", fixture("small.vx2"));
  write_file(d / "gaps.vx2", with_points(small_header(), 1) + "$ M4=  2.000\n,,,,,\n");
  auto r = run_tessup(d, {"-pk", "small", "gaps"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Writing all data to file\n"
                   " Sending output to stdout\n Opening file small.vx2\n"
                   " Sending output to stdout\n Opening file gaps.vx2\n");
  EXPECT_EQ(r.out, small_kept() + small_head +
                       "     200      50     200  1.0000  0.0000    1    1     12-DEC-2024\n     0\n"
                       "    2200      50    2200  1.1000 -2.5000    2    1     12-DEC-2024\n     0\n"
                       "    4200      50    4200  0.9500  1.7500    3    1     12-DEC-2024\n     0\n"
                       "    6200      50    6200  1.2500  0.0000    4    1     12-DEC-2024\n     0\n"
                       "    8200      50    8200  1.0000  3.0000    5    1     12-DEC-2024\n     0\n");
}

// small.vx2 starts at 2.0 with step 0.5 and has four points. -c3 drops (3 - 2) / 0.5 = 2 points
// from detectors 2 and 3, because -1 leaves detector 1 uncut. -c1 lies below the start and drops
// 0. -c100 drops 196, more than the four points, so the point count is written as 4 - 196 = -192
// and the count lines are empty.
TEST(CutAndDrop, DetectorsWrittenFromPointK) {
  struct Case {
    std::vector<std::string> flags;
    std::string announce;
    std::string cut_lines;
    std::string dets;  // detector blocks 1 to 3
  };
  const Case cases[] = {
      {{"-1", "-c3", "-d2,5"},
       "Dropping data <  3.0 deg. in detectors 2-3\nDropping detectors:\n     2\n     5\n",
       "Dropping first     2 points from detector  2\nDropping first     2 points from detector  3\n",
       small_det(1) +
           "    2300      50    2350  1.1000 -2.5000    2    2     12-DEC-2024\n"
           "   -22   -23\n"
           "    4300      50    4350  0.9500  1.7500    3    2     12-DEC-2024\n"
           "    32    33\n"},
      {{"-c1", "-d", "-d5"},
       "Dropping data <  1.0 deg. in detectors 1-3\nDropping detectors:\n     5\n",
       "Dropping first     0 points from detector  1\nDropping first     0 points from detector  2\n"
       "Dropping first     0 points from detector  3\n",
       small_det(1) + small_det(2) + small_det(3)},
      {{"-c100"},  // every point of detectors 1 to 3 is cut
       "Dropping data <100.0 deg. in detectors 1-3\n",
       "Dropping first   196 points from detector  1\nDropping first   196 points from detector  2\n"
       "Dropping first   196 points from detector  3\n",
       "   10000      50     350  1.0000  0.0000    1 -192     12-DEC-2024\n\n"
       "   12000      50    2350  1.1000 -2.5000    2 -192     12-DEC-2024\n\n"
       "   14000      50    4350  0.9500  1.7500    3 -192     12-DEC-2024\n\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "small.vx2", fixture("small.vx2"));
    std::vector<std::string> args = c.flags;
    args.push_back("small");
    auto r = run_tessup(d, args);
    EXPECT_EQ(r.err, c.announce + " Creating small.raw   \n Opening file small.vx2\n" + c.cut_lines +
                         small_summary)
        << c.flags[0];
    EXPECT_EQ(r.status, 0);
    // Detector 5 is on the -d list in the first two cases, so its counts are expected negated. In
    // the first case detector 2 is both cut and dropped, so its two remaining points show as -22
    // and -23.
    std::string det5 = small_det(5);
    if (c.announce.find("     5\n") != std::string::npos)
      det5 = "    8200      50    8350  1.0000  3.0000    5    4     12-DEC-2024\n"
             "   -50   -51   -52   -53\n";
    EXPECT_EQ(read_file(d / "small.raw"), small_head + c.dets + small_det(4) + det5) << c.flags[0];
  }
}

TEST(CutAndDrop, ZeroStepCutsEverything) {
  TempDir d;
  std::string h = patch(small_header(), 8, 16, "    0.000");
  write_file(d / "flat.vx2", with_points(h, 1) + "$ M4=  2.000\n1,2,3,4,5\n");
  auto r = run_tessup(d, {"-c3", "flat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "flat.raw"),
            small_head +
                "     200       0     200  1.0000  0.0000    1    0     12-DEC-2024\n\n"
                "    2200       0    2200  1.1000 -2.5000    2    0     12-DEC-2024\n\n"
                "    4200       0    4200  0.9500  1.7500    3    0     12-DEC-2024\n\n"
                "    6200       0    6200  1.2500  0.0000    4    1     12-DEC-2024\n     4\n"
                "    8200       0    8200  1.0000  3.0000    5    1     12-DEC-2024\n     5\n");
}

TEST(TooLarge, NothingIsWrittenForAValueThatDoesNotFit) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    std::string vx2;
    std::string message;
  };
  const std::string h = small_header();
  const std::string prefix = " Value too large for the .raw file x.raw: record";
  // In the expected .raw texts, count fields are six characters wide: 1000000 and -100000 need
  // seven, while 99999 in detector 4 fits. -c10000 drops (10000 - 2) / 0.5 = 19996 points, so the
  // point count would be 4 - 19996 = -19992.
  const std::vector<Case> cases = {
      // small.vx2: detector records 3, 5, 7, ... each with one counts record
      {"count", {"-c3"}, with_points(h, 1) + "$ M4=  2.000\n1,1000000,3,1000000,5\n",
       prefix + " 10 detector 4 point 1 value 1000000\n"},  // detector 2 has no written point
      {"negated count", {"-k", "-d5"}, with_points(h, 1) + "$ M4=  2.000\n1,2,3,99999,100000\n",
       prefix + " 12 detector 5 point 1 value -100000\n"},
      {"wavelength", {"-k"}, replaced(fixture("small.vx2"), "1.5401", "123456"),
       prefix + " 1 value  123456.\n"},
      // 1e38 x 10 overflows: the g14.7 field would hold INF, which no reader takes
      {"monitor", {"-k"}, patch(fixture("small.vx2"), 1, 47, "     1e38   10"),
       prefix + " 1 value  Infinity\n"},
      {"scale factor", {"-k"}, patch(fixture("small.vx2"), 10, 22, "1000.00"),
       prefix + " 9 detector 4 value  1000.\n"},
      {"point count", {"-c10000"}, fixture("small.vx2"), prefix + " 3 detector 1 value -19992\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "x.vx2", c.vx2);
    std::vector<std::string> args = c.flags;
    args.push_back("x");
    auto r = run_tessup(d, args);
    // 20 is the length of " Opening file x.vx2\n", so err keeps only what follows that line.
    std::string err = r.err.substr(r.err.find(" Opening file x.vx2\n") + 20);
    EXPECT_EQ(err, c.message) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // Each case makes one value too wide for its field. The run must name it, exit with 1, write
    // nothing to standard output and leave no x.raw.
    EXPECT_FALSE(std::filesystem::exists(d / "x.raw")) << c.what;  // a failed run leaves no result behind
  }
}
