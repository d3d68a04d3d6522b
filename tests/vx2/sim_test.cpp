// The built vx2 sim: its scans read through the built tessup and merlow, its
// statistics, its determinism, its command line and its files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "scan_text.hpp"

using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;
using namespace sim_test;

namespace {

// One parsed row of a truth CSV; the detector column is not kept, because read_truth requires it
// to equal the row's position, so the row's index in the vector (plus one) is the detector number.
struct TruthRow {
  double efficiency, scale, zero, background;
};

// Requires the exact header line, then parses each later line with sscanf into five fields and
// requires detector numbers 1, 2, 3… in order. Failures are non-fatal expectations, so a bad row
// is still pushed, with zeros in any field that did not parse. An empty text makes at(0) throw.
std::vector<TruthRow> read_truth(const std::string& csv) {
  std::vector<std::string> l = lines_of(csv);
  EXPECT_EQ(l.at(0), "detector,efficiency,scale,zero,background");
  std::vector<TruthRow> rows;
  for (size_t n = 1; n < l.size(); ++n) {
    int det = 0;
    TruthRow r{};
    EXPECT_EQ(std::sscanf(l[n].c_str(), "%d,%lf,%lf,%lf,%lf", &det, &r.efficiency, &r.scale, &r.zero, &r.background), 5);
    EXPECT_EQ(det, static_cast<int>(n));
    rows.push_back(r);
  }
  return rows;
}

// Formats a number as an eight-character field with four decimals, right aligned (for example
// 1.0234 becomes "  1.0234"), so that a raw record field can be compared character by character,
// rounding included.
std::string f8_4(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%8.4f", x);
  return buf;
}

// The search restarts one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Only '\n' is rewritten; a '\r' already in the text stays, so a text that already has CRLF
// endings would come out with "\r\r\n".
std::string crlf(const std::string& lf) {
  std::string out;
  for (char ch : lf) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

}  // namespace

// Writes a full default scan and its truth to files, converts it with tessup, and checks every
// detector record of the raw file against the truth and every count against the .vx2 text.
TEST(SimThroughTessup, EveryDetectorAndPointReadBack) {
  TempDir dir;
  auto r = run_sim(dir, {"-o", "scan.vx2", "--truth", "scan.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With -o the scan goes to the file, so nothing may reach standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  auto t = run_program(TESSUP_BIN, {"-k", "scan"}, dir.path());
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err.find("Incorrect or angle"), std::string::npos) << t.err;
  EXPECT_EQ(t.err.find("Error"), std::string::npos) << t.err;

  const std::string raw = read_file(dir / "scan.raw");
  EXPECT_EQ(lines_of(raw).size(), 2u + 32u * (1u + 34u));  // 400 points: 34 counts records
  const auto truth = read_truth(read_file(dir / "scan.csv"));
  ASSERT_EQ(truth.size(), 32u);
  const ScanText scan = parse_scan(read_file(dir / "scan.vx2"), 32);
  ASSERT_EQ(scan.counts.size(), 400u);
  const std::vector<std::string> raw_lines = lines_of(raw);
  // The raw file has two leading lines before the first detector record; each detector block is
  // then 1 record plus 34 counts lines, which is why n advances by 35.
  size_t n = 2;
  for (int j = 1; j <= 32; ++j) {
    const std::string rec = raw_lines[n];
    // The first field rises by 500 per detector: 130 for detector 1, 630 for detector 2, up to
    // 15630 for detector 32.
    EXPECT_EQ(std::stoi(rec.substr(0, 8)), 130 + 500 * (j - 1)) << rec;
    EXPECT_EQ(rec.substr(8, 8), "       2") << rec;
    // Scale and zero offset must be the truth values formatted exactly as %8.4f, so the raw file
    // carries the same rounding.
    EXPECT_EQ(rec.substr(24, 8), f8_4(truth[static_cast<size_t>(j - 1)].scale)) << rec;
    EXPECT_EQ(rec.substr(32, 8), f8_4(truth[static_cast<size_t>(j - 1)].zero)) << rec;
    // Columns 40–44 hold the detector number and columns 45–49 the point count, the same count
    // that raw_detector_record reads to skip a block.
    EXPECT_EQ(std::stoi(rec.substr(40, 5)), j) << rec;
    EXPECT_EQ(std::stoi(rec.substr(45, 5)), 400) << rec;
    // The counts pass through unchanged.
    for (size_t i = 0; i < 400; ++i) {
      // Twelve six-character counts per line: point i sits on counts line i / 12 at column 6 × (i
      // % 12). For example, i = 25 is on line n + 3 at columns 6–11.
      const std::string& line = raw_lines[n + 1 + i / 12];
      // The .vx2 counts are indexed by point first and then by detector, so detector j is column j
      // − 1.
      ASSERT_EQ(std::stol(line.substr(6 * (i % 12), 6)), scan.counts[i][static_cast<size_t>(j - 1)])
          << "detector " << j << " point " << i + 1;
    }
    n += 35;
  }
}

TEST(SimThroughTessup, CrLfTruncatedAndFilter) {
  TempDir dir;
  // Without -o the scan is written to standard output.
  auto lf = run_sim(dir, {"--points", "60"});
  auto cr = run_sim(dir, {"--points", "60", "--crlf"});
  ASSERT_EQ(lf.status, 0) << lf.err;
  ASSERT_EQ(cr.status, 0) << cr.err;
  EXPECT_EQ(cr.out, crlf(lf.out));
  write_file(dir / "lf.vx2", lf.out);
  write_file(dir / "cr.vx2", cr.out);

  auto t = run_program(TESSUP_BIN, {"-k", "lf", "cr"}, dir.path());
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err.find("Incorrect or angle"), std::string::npos) << t.err;
  // The raw result must not depend on the line endings of the input.
  EXPECT_EQ(read_file(dir / "cr.raw"), read_file(dir / "lf.raw"));
  // Filter mode gives on standard output what file mode writes.
  auto f = run_program(TESSUP_BIN, {"-f", "-k"}, dir.path(), cr.out);
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, read_file(dir / "lf.raw"));

  // An aborted measurement: tessup reports it and keeps the whole points.
  auto a = run_sim(dir, {"--points", "60", "--truncate", "25", "-o", "cut.vx2"});
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string cut = read_file(dir / "cut.vx2");
  // The cut file ends in the middle of a counts record, right after a separator.
  EXPECT_EQ(cut.back(), ',');
  EXPECT_EQ(parse_scan(cut, 32).markers.size(), 26u);
  auto c = run_program(TESSUP_BIN, {"-k", "cut"}, dir.path());
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.err.find("Unexpected end of file"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("file will be truncated to match available data"), std::string::npos) << c.err;
  const std::string raw = read_file(dir / "cut.raw");
  // raw_detector_record walks blocks whose length follows each earlier record's count, here 1 +
  // ceil(25 / 12) = 4 lines per detector.
  for (int j = 1; j <= 32; ++j) EXPECT_EQ(std::stoi(raw_detector_record(raw, j).substr(45, 5)), 25) << j;
}

TEST(SimStatistics, VanadiumMeansMatchTheEfficiencies) {
  TempDir dir;
  auto r = run_sim(dir, {"--vanadium", "--sample-seed", "5", "--time", "30", "-o", "v.vx2", "--truth", "v.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto truth = read_truth(read_file(dir / "v.csv"));
  const ScanText scan = parse_scan(read_file(dir / "v.vx2"), 32);
  ASSERT_EQ(scan.counts.size(), 400u);
  const double level = 10.0;  // counts per second of the vanadium scan
  for (size_t j = 0; j < 32; ++j) {
    double sum = 0, sum2 = 0;
    for (const auto& p : scan.counts) {
      sum += static_cast<double>(p[j]);
      sum2 += static_cast<double>(p[j]) * static_cast<double>(p[j]);
    }
    const double n = 400;
    // Expected counts per point are efficiency × 10 per second × 30 seconds; for an efficiency of
    // 0.95 that is 285.
    const double model = truth[j].efficiency * level * 30;
    const double mean = sum / n;
    // The tolerance is four standard errors of a mean of 400 Poisson counts: for a model of 300, 4
    // × √(300/400) ≈ 3.5.
    EXPECT_NEAR(mean, model, 4 * std::sqrt(model / n)) << "detector " << j + 1;
    // Poisson: the variance equals the mean.
    const double var = sum2 / n - mean * mean;
    // The relative spread of a sample variance is about √(2/n), so at n = 400 the ratio may lie
    // within 1 ± 0.35.
    EXPECT_NEAR(var / model, 1.0, 5 * std::sqrt(2 / n)) << "detector " << j + 1;
    // After the written scale factor every detector shows the same level.
    EXPECT_NEAR(mean * truth[j].scale, level * 30, 4 * std::sqrt(model / n) * truth[j].scale);
  }
}

TEST(SimDeterminism, SeedsDecideCountsAndSample) {
  TempDir dir;
  auto a = run_sim(dir, {"--points", "50"});
  auto b = run_sim(dir, {"--points", "50"});
  auto c = run_sim(dir, {"--points", "50", "--seed", "2"});
  auto d = run_sim(dir, {"--points", "50", "--sample-seed", "2"});
  ASSERT_EQ(a.status, 0);
  // Identical options must give byte-identical output.
  EXPECT_EQ(a.out, b.out);
  const ScanText sa = parse_scan(a.out, 32), sc = parse_scan(c.out, 32), sd = parse_scan(d.out, 32);
  // Another counting seed: the same header, other counts.
  EXPECT_EQ(sa.header, sc.header);
  ASSERT_EQ(sa.counts.size(), sc.counts.size());
  int same = 0;
  // Vector equality compares all 32 counts of a point, so a point counts as "same" only if every
  // detector repeats.
  for (size_t i = 0; i < sa.counts.size(); ++i) same += sa.counts[i] == sc.counts[i];
  EXPECT_EQ(same, 0);
  // Another sample: other scale factors (lines 10-12) and zero offsets (14-16).
  for (size_t n : {9u, 10u, 11u, 13u, 14u, 15u}) EXPECT_NE(sa.header[n], sd.header[n]) << n;
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u}) EXPECT_EQ(sa.header[n], sd.header[n]) << n;
}

TEST(SimPipeline, MergesWithoutInconsistencies) {
  TempDir dir;
  auto r = run_sim(dir, {"-o", "scan.vx2", "--phase", "rutile", "--seed", "9"});
  ASSERT_EQ(r.status, 0) << r.err;
  // tessup must succeed on this scan before merlow can read its output.
  auto t = run_program(TESSUP_BIN, {"-c3", "scan"}, dir.path());
  ASSERT_EQ(t.status, 0) << t.err;
  auto m = run_program(MERLOW_BIN, {"scan"}, dir.path());
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.err.find("Points were not defined"), std::string::npos) << m.err;
  // At 4 sigma a few chance warnings are possible; a fault in the
  // efficiencies or zero offsets gives hundreds.
  EXPECT_LE(count_of(read_file(dir / "stat.check"), "Warning:"), 2) << read_file(dir / "stat.check");
}

TEST(SimCommandLine, HelpAndVersion) {
  TempDir dir;
  for (const char* h : {"--help", "-h"}) {
    // Help is asked for after another valid option and still wins, with status 0 and nothing on
    // standard error.
    auto r = run_sim(dir, {"--points", "3", h});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Usage: vx2 sim [OPTION]...\n")) << r.out;
    for (const char* opt : {"--output FILE", "--truth FILE", "--truncate N", "--sample-seed N", "--dead N", "--header-scale N,S",
                            "--vanadium", "--crlf", "--version", "rutile"})
      EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  }
  auto v = run_sim(dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.substr(0, 18), "vx2 1.0.0 (source ");
  // Neither help nor version may create a file in the working directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SimCommandLine, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"scan.vx2"}, "unexpected operand 'scan.vx2'"},
      {{"--points"}, "option '--points' needs a value (N)"},
      {{"--points", "12x"}, "--points: '12x' is not a whole number"},
      {{"--points=2000"}, "--points: '2000' is outside 1..1100"},
      {{"--crlf=yes"}, "option '--crlf' takes no value"},
      {{"--dead", "3", "--dead", "33"}, "--dead: '33' is outside 1..32"},
      {{"--seed", "-1"}, "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
      {{"--time", "nan"}, "--time: 'nan' is not a number"},
      {{"--phase", "quartz"}, "--phase: 'quartz' is not a known phase (si, ni, rutile)"},
      {{"--uvw", "1,2"}, "--uvw: '1,2' is not three numbers U,V,W"},
      {{"--header-scale", "3"}, "--header-scale: '3' is not a detector and a scale factor N,S"},
      {{"--header-scale", "3,0"}, "--header-scale: scale factor 0 is outside 0.001..999.999"},
      {{"--uvw", "1,2,3,4"}, "--uvw: '1,2,3,4' is not three numbers U,V,W"},
      {{"--step", "0.015"}, "--step: 0.015 is not a whole number of hundredths of a degree above 0"},
      {{"--truncate", "400"}, "--truncate: 400 is not below the number of points (400)"},
      {{"--date", "12-DECEMBER-2026"}, "date \"12-DECEMBER-2026\" is longer than its field (a11)"},
      {{"--title", "two\nlines"}, "title \"two\\nlines\" holds a line break or NUL byte"},
      {{"-o", "same.csv", "--truth", "same.csv"}, "--truth: the same file as --output"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Every case adds its options after a valid truth file and output file, so an empty directory
    // afterwards shows that neither was created.
    std::vector<std::string> args = {"--truth", "t.csv", "-o", "s.vx2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_sim(dir, args);
    // Command-line errors exit with status 2, whereas file errors in SimFiles exit with status 1.
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    // Each message has the program prefix and the pointer to --help, and ends in a newline.
    EXPECT_EQ(r.err, "vx2 sim: " + c.message + "; see 'vx2 sim --help'\n");
    // Nothing is written for a command line that cannot be run.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.message;
  }
}

TEST(SimFiles, ExistingFilesAreKeptUnlessForced) {
  TempDir dir;
  write_file(dir / "old.csv", "keep me\n");
  auto r = run_sim(dir, {"--points", "5", "-o", "new.vx2", "--truth", "old.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 sim: old.csv: file exists (give --force to replace it)\n");
  EXPECT_EQ(read_file(dir / "old.csv"), "keep me\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.vx2"));

  r = run_sim(dir, {"--points", "5", "-o", "new.vx2", "--truth", "old.csv", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --force the old truth is replaced; its first data row starts with detector 1.
  EXPECT_TRUE(read_file(dir / "old.csv").starts_with("detector,efficiency,scale,zero,background\n1,"));
  // The header records the file's name in capitals.
  EXPECT_TRUE(read_file(dir / "new.vx2").starts_with(" NEW.VX2        12-DEC-2026")) << read_file(dir / "new.vx2");

  // A scan that cannot be created leaves no truth file behind.
  r = run_sim(dir, {"--points", "5", "--truth", "t.csv", "-o", "no/such/dir/x.vx2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 sim: no/such/dir/x.vx2: No such file or directory\n");
  // The output path fails, and the truth file is not created.
  EXPECT_FALSE(std::filesystem::exists(dir / "t.csv"));

  // Nor does it touch an old truth file, even with --force, and no
  // temporary file stays behind.
  write_file(dir / "old.csv", "keep me\n");
  r = run_sim(dir, {"--points", "5", "--truth", "old.csv", "-o", "no/such/dir/x.vx2", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir / "old.csv"), "keep me\n");
  // Only files from earlier steps may remain: no temporary file from the failed run.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "old.csv" || e.path().filename() == "new.vx2") << e.path();
}

TEST(SimExamples, RegeneratedExactly) {
  const std::string examples = EXAMPLES_DIR;
  TempDir dir;
  // The script receives the built program and the output directory, and must reproduce every
  // stored example byte for byte.
  auto r = run_program("/bin/sh", {examples + "/make_examples.sh", VX2_BIN, dir.path().string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"sample.vx2", "sample.truth.csv", "sum1.vx2", "sum1.truth.csv", "sum2.vx2",
                           "sum2.truth.csv", "vanadium.vx2", "vanadium.truth.csv", "abs.corr"})
    EXPECT_EQ(read_file(dir / name), read_file(examples + "/" + name)) << name;
}

TEST(SimExamples, RunCleanlyThroughBothPrograms) {
  const std::string examples = EXAMPLES_DIR;
  TempDir dir;
  for (const char* name : {"sample.vx2", "sum1.vx2", "sum2.vx2", "vanadium.vx2", "abs.corr"})
    write_file(dir / name, read_file(examples + "/" + name));
  // The sample and vanadium scans are converted together, and the two sum scans are added with -s.
  auto t = run_program(TESSUP_BIN, {"-c3", "sample", "vanadium"}, dir.path());
  ASSERT_EQ(t.status, 0) << t.err;
  auto s = run_program(TESSUP_BIN, {"-s", "-c3", "sum1", "sum2"}, dir.path());
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err.find("Cannot add"), std::string::npos) << s.err;
  auto m = run_program(MERLOW_BIN, {"-a", "sample", "vanadium", "sum1"}, dir.path());
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.err.find("Points were not defined"), std::string::npos) << m.err;
  // One more chance warning is allowed than in SimPipeline, for the three scans merged.
  EXPECT_LE(count_of(read_file(dir / "stat.check"), "Warning:"), 3) << read_file(dir / "stat.check");
}
