// The built vx2 cal: its outputs, its files and its command-line errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "cal_test.hpp"

using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;
using namespace cal_test;

namespace {

// Splits on line feeds; a last line without one is kept, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The CSV lines of two calibrations agree: the same fields empty, the
// numbers within tol (scale factors) or 10 tol (zero offsets).
void same_csv(const std::string& a, const std::string& b, double tol) {
  // Row 0 is the column header and is skipped.
  std::vector<std::string> la = lines(a), lb = lines(b);
  ASSERT_EQ(la.size(), lb.size());
  for (size_t n = 1; n < la.size(); ++n) {
    double x[5] = {}, y[5] = {};
    // sscanf stops at the first empty field, so na counts the leading numbers: "7,,,," gives 1 and
    // a full line gives 5. Both lines must stop at the same place.
    int na = std::sscanf(la[n].c_str(), "%lf,%lf,%lf,%lf,%lf", &x[0], &x[1], &x[2], &x[3], &x[4]);
    int nb = std::sscanf(lb[n].c_str(), "%lf,%lf,%lf,%lf,%lf", &y[0], &y[1], &y[2], &y[3], &y[4]);
    ASSERT_EQ(na, nb) << la[n] << " / " << lb[n];
    // Field 0 is the detector number; fields 0 to 2 use tol, and fields 3 and 4, the zero offset
    // and its su, use ten times tol.
    for (int k = 0; k < na; ++k) EXPECT_NEAR(x[k], y[k], k < 3 ? tol : 10 * tol) << la[n] << " / " << lb[n];
  }
}

// A single simulated scan of 800 points, rutile phase and nominal header is made once for the
// whole suite. Every test runs in its directory, so files a test writes there, such as new.vx2,
// h.svg and text.vx2, stay there for the tests that follow.
class Cli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Only the scan file is needed here, so the truth that simulate returns is dropped.
    simulate(*dir_, "scan", {"--header-nominal", "--phase", "rutile", "--points", "800"});
  }
  static void TearDownTestSuite() { delete dir_; }
  // vx2 with args, in the directory of the simulated scan.
  vxtest::RunResult vx2(const std::vector<std::string>& args) { return run_program(VX2_BIN, args, dir_->path()); }
  // args is taken by value so that "cal" can be put in front without touching the caller's vector.
  vxtest::RunResult cal(std::vector<std::string> args) {
    args.insert(args.begin(), "cal");
    return vx2(args);
  }
  static TempDir* dir_;
};
TempDir* Cli::dir_ = nullptr;

}  // namespace

TEST_F(Cli, CsvHasOneLinePerDetectorAndEmptyFieldsForUndetermined) {
  vxtest::RunResult r = cal({"--csv", "scan.vx2"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = lines(r.out);
  // One column header and one line per detector: 33 lines means 32 detectors.
  ASSERT_EQ(l.size(), 33u);
  EXPECT_EQ(l[0], "detector,scale,scale_su,zero,zero_su");
  int empty = 0, full = 0;
  for (size_t j = 1; j < l.size(); ++j) {
    EXPECT_EQ(l[j].substr(0, l[j].find(',')), std::to_string(j));
    // An undetermined detector is written as its number followed by four empty fields.
    if (l[j] == std::to_string(j) + ",,,,")
      ++empty;
    else
      ++full;
  }
  EXPECT_GT(empty, 0);  // the ends of the chain
  EXPECT_GT(full, 15);
}

TEST_F(Cli, TableSaysHowValuesAreNormalisedAndPrintsTheHeaderBlocks) {
  vxtest::RunResult r = cal({"scan.vx2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "mean of the header's values")) << r.out;
  EXPECT_TRUE(has(r.out, "leaving out a header value that stands out")) << r.out;
  EXPECT_TRUE(has(r.out, "mean of the header's zero offsets")) << r.out;
  EXPECT_TRUE(has(r.out, "undetermined"));
  EXPECT_TRUE(has(r.out, "\n Detector scale factors\n"));
  EXPECT_TRUE(has(r.out, "\n Zero offsets in hundredths of a degree\n"));
}

// The copy differs from the scan in the factor lines only, holds what the
// printed blocks say, and reads back with the new values as its header.
TEST_F(Cli, WriteHeaderCopiesTheScanWithTheNewValues) {
  vxtest::RunResult r = cal({"scan.vx2", "--write-header", "scan.vx2", "-o", "new.vx2"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> a = lines(read_file(dir_->path() / "scan.vx2")), b = lines(read_file(dir_->path() / "new.vx2"));
  // The copy must have as many lines as the scan and differ from it in two to six of them, the
  // factor lines.
  ASSERT_EQ(a.size(), b.size());
  std::vector<std::string> changed;
  for (size_t n = 0; n < a.size(); ++n)
    if (a[n] != b[n]) changed.push_back(b[n]);
  EXPECT_GE(changed.size(), 2u);
  EXPECT_LE(changed.size(), 6u);
  std::vector<std::string> out = lines(r.out);
  size_t at = 0;
  while (at < out.size() && out[at] != " Detector scale factors") ++at;
  ASSERT_LT(at + 3, out.size());
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(b[9 + n], out[at + 1 + n]) << n;  // the scale lines after line 9
  // Read back: the header now holds the new values (rounded to their
  // decimals), and calibrating the copy gives them again.
  vxtest::RunResult first = cal({"--csv", "scan.vx2"}), again = cal({"--csv", "new.vx2"});
  ASSERT_EQ(again.status, 0) << again.err;
  same_csv(first.out, again.out, 0.0006);

  // Never over an existing file without --force, never over an input.
  vxtest::RunResult exists = cal({"scan.vx2", "--write-header", "scan.vx2", "-o", "new.vx2"});
  EXPECT_EQ(exists.status, 1);
  EXPECT_TRUE(has(exists.err, "new.vx2: file exists")) << exists.err;
  vxtest::RunResult forced = cal({"scan.vx2", "--write-header", "scan.vx2", "-o", "new.vx2", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  const std::string before = read_file(dir_->path() / "scan.vx2");
  // An output named as an input is refused even with --force, and the scan must stay byte for byte
  // as it was.
  vxtest::RunResult input = cal({"scan.vx2", "--write-header", "scan.vx2", "-o", "scan.vx2", "--force"});
  EXPECT_EQ(input.status, 1);
  EXPECT_TRUE(has(input.err, "scan.vx2: is an input")) << input.err;
  EXPECT_EQ(read_file(dir_->path() / "scan.vx2"), before);
}

// tessup's .raw of the same scan (nothing cut) gives the same calibration.
TEST_F(Cli, RawFileGivesTheSameCalibration) {
  TempDir d;
  write_file(d / "scan.vx2", read_file(dir_->path() / "scan.vx2"));
  // tessup -k writes scan.raw next to the copied scan in its own directory, keeping every point.
  vxtest::RunResult t = run_program(TESSUP_BIN, {"-k", "scan"}, d.path());
  ASSERT_EQ(t.status, 0) << t.err;
  vxtest::RunResult raw = run_program(VX2_BIN, {"cal", "--csv", "scan.raw"}, d.path());
  vxtest::RunResult scan = run_program(VX2_BIN, {"cal", "--csv", "scan.vx2"}, d.path());
  ASSERT_EQ(raw.status, 0) << raw.err;
  same_csv(raw.out, scan.out, 0.0002);  // angles pass through hundredths of a degree
}

TEST_F(Cli, HealthAndItsPicture) {
  vxtest::RunResult r = vx2({"health", "scan.vx2", "--svg", "h.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Health of scan.vx2"));
  EXPECT_TRUE(has(r.out, "Verdicts: "));
  const std::string svg = read_file(dir_->path() / "h.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(has(svg, "</svg>\n"));
  EXPECT_TRUE(has(svg, "<title>detector 16: "));
  // The picture, like the header copy, is not written over an existing file.
  vxtest::RunResult again = vx2({"health", "scan.vx2", "--svg", "h.svg"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(has(again.err, "h.svg: file exists")) << again.err;
}

// Status 1 is for a file that cannot be opened or read, and 2 is for a bad command line; stdout
// stays empty in every case. For example, --sigma=1 lies below its range 2..1000, and --max-shift
// 9 lies above 0.01..2.
TEST_F(Cli, ErrorsNameTheFileOrValue) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"cal", "missing.vx2"}, 1, "vx2 cal: missing.vx2: No such file or directory"},
      {{"cal", "missing.raw"}, 1, "vx2 cal: missing.raw: No such file or directory"},
      {{"health", "missing.raw"}, 1, "vx2 health: missing.raw: No such file or directory"},
      {{"cal", "--vanadium", "nov.vx2", "scan.vx2"}, 1, "nov.vx2: No such file or directory"},
      {{"cal", "--bogus", "scan.vx2"}, 2, "vx2 cal: unknown option '--bogus'; see 'vx2 cal --help'"},
      {{"cal", "--sigma", "3", "scan.vx2"}, 2, "unknown option '--sigma'"},
      {{"health", "--write-header", "scan.vx2", "scan.vx2"}, 2, "vx2 health: unknown option '--write-header'"},
      {{"health", "--sigma", "abc", "scan.vx2"}, 2, "vx2 health: --sigma: 'abc' is not a number; see 'vx2 health --help'"},
      {{"health", "--sigma=1", "scan.vx2"}, 2, "--sigma: '1' is outside 2..1000"},
      {{"cal", "--max-shift", "9", "scan.vx2"}, 2, "--max-shift: '9' is outside 0.01..2"},
      {{"cal", "--vanadium"}, 2, "option '--vanadium' needs a value (FILE)"},
      {{"cal"}, 2, "vx2 cal: no scan (and no --vanadium) given"},
      {{"health"}, 2, "vx2 health: missing SCAN"},
      {{"cal", "-o", "x.vx2", "scan.vx2"}, 2, "-o is only for the copy of --write-header"},
      {{"cal", "--write-header", "scan.vx2", "scan.vx2"}, 2, "--write-header needs -o FILE"},
  };
  for (const Case& c : cases) {
    vxtest::RunResult r = vx2(c.args);
    EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A file whose text is not a scan still fails with status 1, and the message names the file.
  write_file(dir_->path() / "text.vx2", "not a scan\n");
  vxtest::RunResult r = cal({"text.vx2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "text.vx2:")) << r.err;
}

// Each command has its own help: health lists --sigma but not --vanadium, and --version output
// begins with "vx2 ".
TEST_F(Cli, HelpAndVersion) {
  vxtest::RunResult h = cal({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_TRUE(has(h.out, "Usage: vx2 cal [OPTION]... SCAN..."));
  EXPECT_TRUE(has(h.out, "--vanadium FILE"));
  vxtest::RunResult hh = vx2({"health", "--help"});
  EXPECT_EQ(hh.status, 0);
  EXPECT_TRUE(has(hh.out, "--sigma N"));
  EXPECT_FALSE(has(hh.out, "--vanadium"));
  vxtest::RunResult v = cal({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("vx2 ", 0), 0u) << v.out;
}
