// A run that stops leaves nothing that looks like a result: outputs it
// did not complete never take their names (a file it was to overwrite stays
// as it was); results completed before the stop stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path fixtures(FIXTURES_DIR);

TEST(FailedRuns, TessupKeepsEarlierResultsOnly) {
  TempDir d;
  const std::string small = read_file(fixtures / "tessup/data/small.vx2");
  write_file(d / "first.vx2", small);
  // The second scan's header line cannot be read (a letter in its monitor
  // prefactor field): the fatal report.
  std::string broken = small;
  broken[57] = 'x';
  write_file(d / "second.vx2", broken);
  auto r = run_program(TESSUP_BIN, {"-k", "first", "second"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fmt: read unexpected character\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(d / "first.raw"));
  EXPECT_FALSE(fs::exists(d / "second.raw"));

  // In sum mode the one result is incomplete when an added scan is refused.
  auto s = run_program(TESSUP_BIN, {"-s", "-k", "second", "first"}, d.path());
  EXPECT_EQ(s.status, 1);
  EXPECT_FALSE(fs::exists(d / "second.raw"));
}

TEST(FailedRuns, MerlowRemovesAnUnfinishedGroupAndKeepsWhatItNeverTouched) {
  TempDir d;
  write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
  // abs.corr missing: nothing of the group may stay.
  auto r = run_program(MERLOW_BIN, {"-a", "-L2", "pair"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(d / "pair.gsas"));
  EXPECT_FALSE(fs::exists(d / "pair.inst"));

  // -c with an existing result: the old files stay as they were.
  write_file(d / "pair.gsas", "old result\n");
  write_file(d / "pair.inst", "old parameters\n");
  r = run_program(MERLOW_BIN, {"-c", "-a", "-L2", "pair"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(d / "pair.gsas"), "old result\n");
  EXPECT_EQ(read_file(d / "pair.inst"), "old parameters\n");

  // stat.check only ever grows.
  EXPECT_EQ(read_file(d / "stat.check"), " file pair.raw\n file pair.raw\n");
}

TEST(FailedRuns, MerlowValuesThatDoNotFitTheGsasFiles) {
  TempDir d;
  write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
  write_file(d / "abs.corr", "huge\n2 1e30 0\n");
  auto r = run_program(MERLOW_BIN, {"-a", "-r", "-L2", "pair"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(" Value too large for the GSAS data file: record 4 point 1 value"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("STOP"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "pair.gsas"));
  EXPECT_FALSE(fs::exists(d / "pair.inst"));

  // A wavelength that does not fit F10.5 in the instrument file.
  std::string raw = read_file(fixtures / "merlow/data/pair.raw");
  raw.replace(50, 8, "999999.0");
  write_file(d / "wide.raw", raw);
  r = run_program(MERLOW_BIN, {"-L2", "wide"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(" Value too large for the GSAS instrument parameter file: record 4 value"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(d / "wide.gsas"));
  EXPECT_FALSE(fs::exists(d / "wide.inst"));
}

TEST(FailedRuns, CreateFailureGivesTheSystemsReason) {
  TempDir d;
  write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
  auto r = run_program(MERLOW_BIN, {"-L2", "pair"}, d.path());
  ASSERT_EQ(r.status, 0);
  r = run_program(MERLOW_BIN, {"-L2", "pair"}, d.path());
  EXPECT_EQ(r.status, 1);
  // The file exists: the message alone, as always.
  EXPECT_NE(r.err.find("  ***ERROR***  Unable to create pair.gsas Does it already exist?\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Reason"), std::string::npos);
  // Another cause: a scan name of 255 characters, the most a directory
  // entry takes, makes a data file name of 256.
  const std::string base(251, 'n');
  write_file(d / (base + ".raw"), read_file(fixtures / "merlow/data/pair.raw"));
  r = run_program(MERLOW_BIN, {"-L2", base}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("  ***ERROR***  Unable to create " + base + ".gsas Does it already exist?\n"
                       "  Reason: File name too long\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

namespace {

TEST(FailedRuns, EndlessLinesAreNotScanFiles) {
  TempDir d;
  fs::create_symlink("/dev/zero", d / "zero.vx2");
  auto r = run_program(TESSUP_BIN, {"-k", "zero"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(" File: zero.vx2 is not a scan file: a line is longer than 1048576 characters\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(d / "zero.raw"));

  // A data line of two megabytes: the header reads, the line does not.
  std::string scan = read_file(fixtures / "tessup/data/small.vx2");
  scan.insert(scan.find("10,20,30"), std::string(2 << 20, '1'));
  write_file(d / "long.vx2", scan);
  r = run_program(TESSUP_BIN, {"-k", "long"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not a scan file"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "long.raw"));
}

TEST(FailedRuns, EndlessLinesOfAbsCorrAreRefused) {
  // abs.corr read to a line longer than any line of a file: the fatal
  // report of the read that met it, not a read that never ends.
  const std::string endless(2 << 20, ' ');
  const std::string formatted =
      "fmt: line longer than 1048576 characters\napparent state: unit 99 named abs.corr\n"
      "last format: (A)\nlately reading sequential formatted external IO\n";
  const std::string free_form =
      "list in: line longer than 1048576 characters\napparent state: unit 99 named abs.corr\n"
      "last format: list io\nlately reading sequential formatted external IO\n";
  struct Row {
    const char* what;
    std::string contents;  // empty: a link to /dev/zero
    std::string report;
  };
  const Row rows[] = {
      {"a device without line feeds", "", formatted},
      {"a title, then blanks without end", "Absorption\n" + endless, free_form},
      {"a title, a count and a coefficient, then blanks without end", "Absorption\n3 1.0" + endless, free_form},
  };
  for (const Row& row : rows) {
    TempDir d;
    write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
    if (row.contents.empty())
      fs::create_symlink("/dev/zero", d / "abs.corr");
    else
      write_file(d / "abs.corr", row.contents);
    auto r = run_program(MERLOW_BIN, {"-a", "-L2", "pair"}, d.path(), "", 60);
    EXPECT_EQ(r.status, 1) << row.what;
    ASSERT_GE(r.err.size(), row.report.size()) << row.what << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - row.report.size()), row.report) << row.what;
    EXPECT_FALSE(fs::exists(d / "pair.gsas")) << row.what;
  }
}

}  // namespace
