// Reading instrument scan files: the header, the data section with its
// marker lines and comma-separated counts, and the faults of both.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.hpp"

using namespace tessup_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;
namespace fs = std::filesystem;

namespace {

// The .raw of a small scan of npts points kept in full, with the given counts
// (counts[j][i], five detectors).
std::string small_raw(int npts, const std::vector<std::vector<int>>& counts) {
  // The calibration columns of the five detector records, the same as those in small_det.
  static const char* const fixed[] = {"  1.0000  0.0000", "  1.1000 -2.5000", "  0.9500  1.7500",
                                      "  1.2500  0.0000", "  1.0000  3.0000"};
  std::string s = small_head;
  for (int j = 1; j <= 5; ++j) {
    char rec[100];
    int ang1 = 200 + 2000 * (j - 1);  // 2 degrees, then 20 degrees apart
    // The last angle is the first plus 50 per further point: with npts 2, detector 1 runs from 200
    // to 250 and detector 5 from 8200 to 8250.
    std::snprintf(rec, sizeof rec, "%8d      50%8d%s%5d%5d     12-DEC-2024\n", ang1,
                  ang1 + 50 * (npts - 1), fixed[j - 1], j, npts);
    s += rec;
    for (int i = 0; i < npts; ++i) {
      // Each count takes six columns, right-aligned.
      std::snprintf(rec, sizeof rec, "%6d", counts[j - 1][i]);
      s += rec;
    }
    // The count line ends with a line feed even when npts is 0, so a scan with no point still has
    // five empty count lines.
    s += "\n";
  }
  return s;
}

// The first n lines of s.
std::string lines(const std::string& s, int n) {
  size_t pos = 0;
  // Counts n line feeds from the start, so the result ends with the nth one.
  for (int k = 0; k < n; ++k) pos = s.find('\n', pos) + 1;
  return s.substr(0, pos);
}

// The three stderr lines that each -k run on x prints before the scan is read; every expected err
// below starts with them.
const std::string opened = "Writing all data to file\n Creating x.raw       \n Opening file x.vx2\n";

}  // namespace

TEST(ScanFile, CrLfLineEndsReadLikeLf) {
  TempDir d;
  std::string s = fixture("small.vx2"), crlf;
  // Every line feed becomes a carriage return and a line feed; messages and .raw must equal those
  // of the unchanged fixture.
  for (char ch : s) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  write_file(d / "x.vx2", crlf);
  auto r = run_tessup(d, {"-k", "x"});
  EXPECT_EQ(r.err, opened + small_summary);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "x.raw"), small_kept());
}

// Every case writes the small header changed to announce two points, appends its data section and
// runs with -k. The .raw must then hold npts points with the given counts. The first case shows
// that counts are taken in detector order across line breaks, and that each point begins at a
// marker line "$ M4=".
TEST(ScanFile, DataSection) {
  const std::string ok = " File complete\n";
  const std::string bad_file = " Error reading file: x.vx2       \n";
  struct Case {
    const char* what;
    // The data section, written directly after the 14 header lines.
    std::string data;
    int npts;  // points written
    std::vector<std::vector<int>> counts;
    // What stderr holds after the three opening lines: each warning with its line, detector and
    // point, then the summary lines.
    std::string messages;
    int status = 0;  // a count that cannot be read is data lost, a result without a point none: status 1
  };
  // Worked numbers: 8+1 is read as 8 times ten to the first, 80. In the 90-column case the line
  // holds eight characters, 79 blanks and 56789, so columns 88 to 90 give 567. In the angle check,
  // 2.001 passes against 2.000 while 2.502 is reported against 2.500. In the statistics case, C=
  // is empty on the first marker and T= x unreadable on the second, which leaves one value of
  // each, so the times read 5.00 and the temperature 10.00. A truncated file keeps status 0 with
  // its one complete point.
  const std::vector<Case> cases = {
      {"counts run across lines and points",
       "$ M4=  2.000\n1,2,3,\n4\n5,6,7\n$ M4=  2.500\n8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}}, ok},
      {"a count after a blank is lost, and reported", "$ M4=  2.000\n1 99,2,3,4,5\n$ M4=  2.500\n6,7,8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}},
       " Warning: text after a count ignored in x.vx2: 1 99\n line # 19  detector# 1  point # 1\n" + ok, 1},
      {"a stray letter after a count is discarded with it and reported, the scan kept whole",
       "$ M4=  2.000\n1,2x,3,4,5\n$ M4=  2.500\n6,7,  8 9 ,9y z\n87O\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 87}},
       " Warning: text after a count ignored in x.vx2: 2x\n line # 19  detector# 2  point # 1\n"
       " Warning: text after a count ignored in x.vx2: 8 9\n line # 21  detector# 3  point # 2\n"
       " Warning: text after a count ignored in x.vx2: 9y z\n line # 21  detector# 4  point # 2\n"
       " Warning: text after a count ignored in x.vx2: 87O\n line # 22  detector# 5  point # 2\n" + ok, 1},
      {"a repeat count, an exponent without a letter, blanks and tabs belong to a count",
       "$ M4=  2.000\n1,3*2 ,3\t,  4  ,5\r\n$ M4=  2.500\n6,7,8+1,9,10 \n", 2,
       {{1, 6}, {2, 7}, {3, 80}, {4, 9}, {5, 10}}, ok},
      {"an empty value is 0", "$ M4=  2.000\n1,,3,4,5\n$ M4=  2.500\n6,7,,9,10\n", 2,
       {{1, 6}, {0, 7}, {3, 0}, {4, 9}, {5, 10}}, ok},
      {"other $ lines and blank lines are skipped",
       "$ comment\n\n$  M4=  9.999\n$ M4=  2.000\n1,2,3,4,5\n   \n$ M4=  2.500\n6,7,8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}}, ok},
      {"angle check", "$ M4=  2.001\n1,2,3,4,5\n$ M4=  2.502  C= 1\n6,7,8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}},
       " Incorrect or angle at point M4=  2.502  C= 1" + std::string(72, ' ') + "\n" +
           " Minimum and maximum count times:     1.00    1.00\n" + ok},
      {"unreadable first angle compares as 0", "$ M4= abc\n1,2,3,4,5\n$ M4=  2.500\n6,7,8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}},
       " Incorrect or angle at point M4= abc" + std::string(81, ' ') + "\n" + ok},
      {"last line without line feed", "$ M4=  2.000\n1,2,3,4,5\n$ M4=  2.500\n6,7,8,9,10", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}}, ok},
      {"more points than announced are not read",
       "$ M4=  2.000\n1,2,3,4,5\n$ M4=  2.500\n6,7,8,9,10\n$ M4=  3.000\nx\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}}, ok},
      {"truncated file", "$ M4=  2.000\n1,2,3,4,5\n$ M4=  2.500\n6,7\n", 1,
       {{1}, {2}, {3}, {4}, {5}},
       bad_file + " Unexpected end of file\n line # 21  detector# 3  point # 2\n"
                  " file will be truncated to match available data\n" + ok},
      {"unreadable count", "$ M4=  2.000\n1,2,3,4,5\n$ M4=  2.500\n6,7,8.5,9,10\n", 1,
       {{1}, {2}, {3}, {4}, {5}},
       bad_file + " Error reading number: 8.5,9,10\n entire line: \n 6,7,8.5,9,10" +
           std::string(78, ' ') + "\n line # 21  detector# 3  point # 2\n"
                                  " remainer of file will be ignored\n" + ok, 1},
      {"a tab line holds no count", "$ M4=  2.000\n1,2,3,4,5\n\t\n", 1, {{1}, {2}, {3}, {4}, {5}},
       bad_file + " Error reading number: \t\n entire line: \n \t" + std::string(89, ' ') +
           "\n line # 20  detector# 1  point # 2\n remainer of file will be ignored\n" + ok, 1},
      {"no point at all: written as it is, said, and no success", "$ M4=  2.000\n1,2,3\n", 0,
       {{}, {}, {}, {}, {}},
       bad_file + " Unexpected end of file\n line # 19  detector# 4  point # 1\n"
                  " file will be truncated to match available data\n" + ok +
           " Warning: no point read from x.vx2\n",
       1},
      {"only 90 columns are seen",
       "$ M4=  2.000\n1,2,3,4," + std::string(79, ' ') + "56789\n$ M4=  2.500\n6,7,8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {567, 10}}, ok},
      {"statistics: temperatures averaged over those read",
       "$ M4=  2.000  T= 10.0 C=\n1,2,3,4,5\n$ M4=  2.500 C= 5 T= x\n6,7,8,9,10\n", 2,
       {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}},
       " Minimum and maximum count times:     5.00    5.00\n"
       " Minimum, maximum & avg temperature:    10.00   10.00   10.00\n" + ok},
  };
  for (const Case& c : cases) {
    TempDir d;
    // with_points rewrites the point count in the first header line, so the header announces two
    // points instead of the fixture's four.
    write_file(d / "x.vx2", with_points(small_header(), 2) + c.data);
    auto r = run_tessup(d, {"-k", "x"});
    EXPECT_EQ(r.err, opened + c.messages) << c.what;
    // Only the padded .raw name goes to stdout.
    EXPECT_EQ(r.out, " x.raw       \n") << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    // small_raw rebuilds the expected file from npts and counts, so a truncated scan must be
    // written with its end angles and point count lowered to match the points kept.
    EXPECT_EQ(read_file(d / "x.raw"), small_raw(c.npts, c.counts)) << c.what;
  }
}

TEST(ScanFile, HeaderFaultsStopTheRun) {
  struct Case {
    const char* what;
    std::string vx2;
    std::string err;  // its beginning
  };
  std::string h = small_header();
  const std::string data = "$ M4=  2.000\n1,2,3,4,5\n";
  const std::vector<Case> cases = {
      {"too many points", with_points(h, 1101) + data,
       " File: x.vx2 contains too many points ( 1101)\n Increase MAX_DATA ( 1100)\n"},
      {"more than 32 detectors", patch(h, 5, 28, "33") + data,
       " File: x.vx2 has an unsupported number of detectors ( 33)\n"},
      {"no detector", patch(h, 5, 28, " 0") + data,
       " File: x.vx2 has an unsupported number of detectors ( 0)\n"},
      {"motor 5", patch(h, 8, 3, "5") + data, " File: x.vx2 has an unexpected motor number ( 5)\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "x.vx2", c.vx2);
    auto r = run_tessup(d, {"-k", "x"});
    EXPECT_EQ(r.err, "Writing all data to file\n Creating x.raw       \n Opening file x.vx2\n" + c.err)
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(read_file(d / "x.raw"), "") << c.what;
  }
}

TEST(ScanFile, UnreadableOrShortHeaderIsFatal) {
  struct Case {
    const char* what;
    std::string vx2;
    std::string first_line;
  };
  std::string h = small_header();
  const std::vector<Case> cases = {
      {"letter in the point count", patch(h, 1, 72, "x"), "fmt: read unexpected character\n"},
      {"letter in a scale factor", patch(h, 10, 5, "x"), "fmt: read unexpected character\n"},
      {"file ends in the header", lines(h, 5), "fmt: end of file\n"},
      // The free-form values run on past a last line without a line feed:
      // the end is met inside the read, not at its start.
      {"values end without a line feed", lines(h, 3) + "  60  40  20  10  30  30  30",
       "list in: end of file\n"},
      {"empty file", "", "fmt: end of file\n"},
      // A bad free-form value is reported as a read of the scan file.
      {"letter among the free-form values", patch(h, 4, 4, "x"),
       "invalid number: incomprehensible list input\n"
       "apparent state: unit 2 named x.vx2\n"
       "last format: list io\n"
       "lately reading sequential formatted external IO\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "x.vx2", c.vx2);
    auto r = run_tessup(d, {"-k", "x"});
    // The tail starts after "Opening file x.vx2\n": find gives the first ".vx2\n" and 5 is its
    // length.
    std::string tail = r.err.substr(r.err.find(".vx2\n") + 5);
    EXPECT_EQ(tail.substr(0, c.first_line.size()), c.first_line) << c.what << "\n" << r.err;
    // Every fault report must also name the unit and the scan file, wherever that line stands in
    // the tail.
    EXPECT_NE(tail.find("apparent state: unit 2 named x.vx2\n"), std::string::npos) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}
