// Runs of the built merlow that need a directory prepared in a way the case
// folders (tests/e2e/cases) cannot describe: directories in the way of an
// output, many files, names with blanks, the bundled example.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path data_dir = fs::path(FIXTURES_DIR) / "merlow" / "data";

// ---------------------------------------------------------------- runs that
// need a directory or many files in place

const std::string banner = "Transformation of 32 det VX2 data to GSAS format\n\n";
const std::string modes =
    " Offsets will be added to data to spline backgrounds\n Data will be interpolated\n";

std::string reading(const std::string& name) {
  std::string padded = name;
  if (padded.size() < 50) padded.resize(50, ' ');
  return " Reading input from " + padded + "\n";
}

// The stderr lines of one pair.raw group after "Creating pair.gsas".
const std::string pair_group_tail =
    " PNORM=  1.\n"
    "The following background spline corrections will be added to each detector\n"
    "   1:  768.00   2:    0.00\n"
    " Rescaling factor is times  3.82142854\n";

std::string expected(const std::string& c, const std::string& file) {
  const fs::path dir = fs::path(FIXTURES_DIR) / "e2e" / "cases" / ("merlow_" + c);
  return fs::exists(dir / "after" / file) ? read_file(dir / "after" / file) : read_file(dir / file);
}

TEST(MerlowRunErrors, DataFileThatCannotBeOverwritten) {
  TempDir dir;
  write_file(dir / "pair.raw", read_file(data_dir / "pair.raw"));
  fs::create_directory(dir / "pair.gsas");
  const auto r = run_program(MERLOW_BIN, {"-c", "-L2", "pair"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, banner + modes + " Will overwrite existing output files!\n" + reading("pair.raw") +
                       "  ***ERROR***  Unable to overwrite pair.gsas Protection problem?\n"
                       "  Reason: Is a directory\n");
  EXPECT_FALSE(fs::exists(dir / "pair.inst"));
  EXPECT_EQ(read_file(dir / "stat.check"), " file pair.raw\n");
}

TEST(MerlowRunErrors, ParameterFileThatCannotBeCreated) {
  TempDir dir;
  write_file(dir / "pair.raw", read_file(data_dir / "pair.raw"));
  fs::create_directory(dir / "pair.inst");
  const auto r = run_program(MERLOW_BIN, {"-L2", "pair"}, dir.path());
  // The data file is complete, the run goes on to its end, but does not
  // report success.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + modes + reading("pair.raw") + " Creating pair.gsas\n" + pair_group_tail +
                       " Unable to create instrument parameter file pair.inst\n"
                       "STOP OK statement executed\n");
  EXPECT_EQ(read_file(dir / "pair.gsas"), expected("pair_L2", "pair.gsas"));
  EXPECT_TRUE(fs::is_directory(dir / "pair.inst"));
}

TEST(MerlowRunErrors, DataFileClosedWhenParameterFileFails) {
  // Two groups writing the same data file: the second overwrites the first
  // and never appends to it.
  TempDir dir;
  write_file(dir / "pair.raw", read_file(data_dir / "pair.raw"));
  fs::create_directory(dir / "pair.inst");
  const auto r = run_program(MERLOW_BIN, {"-c", "-L2", "pair", "pair"}, dir.path());
  const std::string group = reading("pair.raw") + " Creating pair.gsas\n" + pair_group_tail +
                            " Unable to create instrument parameter file pair.inst\n";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + modes + " Will overwrite existing output files!\n" + group + group +
                       "STOP OK statement executed\n");
  EXPECT_EQ(read_file(dir / "pair.gsas"), expected("pair_L2", "pair.gsas"));
  EXPECT_EQ(read_file(dir / "stat.check"), " file pair.raw\n file pair.raw\n");
}

TEST(MerlowRunErrors, FiftyFilesAtMost) {
  TempDir dir;
  const std::string pair = read_file(data_dir / "pair.raw");
  std::vector<std::string> args{"-s", "-L2"};
  for (int k = 1; k <= 51; ++k) {
    std::string name = "f";
    name += std::to_string(100 + k);
    write_file(dir / (name + ".raw"), pair);
    args.push_back(name);
  }
  const auto r51 = run_program(MERLOW_BIN, args, dir.path());
  EXPECT_EQ(r51.status, 1);
  EXPECT_EQ(r51.err, " Sorry, this program can only process 50 files\n");
  EXPECT_EQ(read_file(dir / "stat.check"), "");
  EXPECT_FALSE(fs::exists(dir / "f101.gsas"));

  args.pop_back();  // 50 files are summed into one group
  const auto r50 = run_program(MERLOW_BIN, args, dir.path());
  EXPECT_EQ(r50.status, 0);
  EXPECT_NE(r50.err.find("STOP OK statement executed\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "f101.gsas"));
  EXPECT_TRUE(fs::exists(dir / "f101.inst"));
}

TEST(MerlowRunErrors, BlankBeforeRawStaysInTheName) {
  // "run .raw" is the file named and checked; "run.raw" is another file.
  TempDir dir;
  write_file(dir / "run .raw", read_file(data_dir / "pair.raw"));
  write_file(dir / "run.raw", "not a scan\n");
  const auto r = run_program(MERLOW_BIN, {"-L2", "run .raw"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner + modes + reading("run .raw") + " Creating run .gsas\n" + pair_group_tail +
                       " Creating run .inst\n" + "STOP OK statement executed\n");
  const std::string pair_gsas = expected("pair_L2", "pair.gsas");
  // The title card shows the name without its blank, where pair stood.
  EXPECT_EQ(read_file(dir / "run .gsas"),
            std::string("Pair of detectors") + std::string(59, ' ') + "run \r\n" +
                "Instrument parameter file:run .inst" + std::string(45, ' ') + "\r\n" +
                pair_gsas.substr(164));
  EXPECT_EQ(read_file(dir / "run .inst"), expected("pair_L2", "pair.inst"));
  EXPECT_EQ(read_file(dir / "run.raw"), "not a scan\n");
  EXPECT_EQ(read_file(dir / "stat.check"), " file run .raw\n");
}

// The bundled example: four detectors 5 degrees apart, each 5.95 degrees
// wide in steps of 0.05, the first starting at 10 degrees. Its counts are
// simulated, so only the parts that follow from the layout are checked.
TEST(MerlowExample, RunsOnTheBundledExample) {
  TempDir dir;
  write_file(dir / "fourdet.raw", read_file(fs::path(EXAMPLES_DIR) / "fourdet.raw"));
  const auto r = run_program(MERLOW_BIN, {"-c", "-L4", "fourdet"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string start = banner + modes + " Will overwrite existing output files!\n" +
                            reading("fourdet.raw") + " Creating fourdet.gsas\n PNORM=  1.\n";
  EXPECT_EQ(r.err.substr(0, start.size()), start);
  EXPECT_NE(r.err.find("\n Creating fourdet.inst\nSTOP OK statement executed\n"), std::string::npos);
  const std::string gsas = read_file(dir / "fourdet.gsas");
  // Output grid from 10.00 to the end of detector 4 (25 + 118 x 0.05 =
  // 30.90 degrees): 419 points in 84 data records.
  ASSERT_EQ(gsas.size(), 82u * (3 + 84));
  EXPECT_EQ(gsas.substr(164, 82), std::string("BANK  1      419      84 CONST    1000.00      5.00 0 0 ESD") +
                                      std::string(21, ' ') + "\r\n");
  EXPECT_TRUE(fs::exists(dir / "fourdet.inst"));
}

}  // namespace
