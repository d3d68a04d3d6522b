// End-to-end runs of the built merlow in a temporary directory: standard
// output, standard error, exit status and every file of the directory are
// compared with the expected bytes under data/cases/<case>/.
//
// A case directory holds the expected "stdout" and "stderr" (absent: empty),
// the expected contents of every file the run leaves in the directory, and
// optionally "before/": files put into the directory before the run. Input
// files from data/ and the files of before/ must be unchanged after the run
// unless the case names them among the expected files.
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

std::string optional_file(const fs::path& p) { return fs::exists(p) ? read_file(p) : std::string(); }

struct Case {
  std::string name;                 // directory under data/cases
  std::vector<std::string> inputs;  // files copied from data/
  std::vector<std::string> args;
  std::string stdin_file;           // in data/, fed to standard input
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void run_case(const Case& c) {
  const fs::path expected = data_dir / "cases" / c.name;
  ASSERT_TRUE(fs::is_directory(expected)) << expected;
  TempDir dir;
  std::map<std::string, std::string> put;  // every file put in place, with its contents
  for (const auto& in : c.inputs) put[in] = read_file(data_dir / in);
  if (fs::is_directory(expected / "before"))
    for (const auto& e : fs::directory_iterator(expected / "before"))
      put[e.path().filename().string()] = read_file(e.path());
  for (const auto& [name, text] : put) write_file(dir / name, text);

  const std::string in = c.stdin_file.empty() ? "" : read_file(data_dir / c.stdin_file);
  const vxtest::RunResult r = run_program(MERLOW_BIN, c.args, dir.path(), in);

  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, optional_file(expected / "stdout"));
  EXPECT_EQ(r.err, optional_file(expected / "stderr"));

  std::map<std::string, fs::path> want;
  for (const auto& e : fs::directory_iterator(expected)) {
    const std::string name = e.path().filename().string();
    if (name != "stdout" && name != "stderr" && name != "before") want[name] = e.path();
  }
  for (const auto& [name, path] : want) {
    ASSERT_TRUE(fs::exists(dir / name)) << name << " was not written";
    EXPECT_EQ(read_file(dir / name), read_file(path)) << "file " << name;
  }
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (want.count(name)) continue;
    if (put.count(name))
      EXPECT_EQ(read_file(e.path()), put[name]) << name << " was changed";
    else
      ADD_FAILURE() << "unexpected file " << name;
  }
}

class MerlowRun : public testing::TestWithParam<Case> {};

TEST_P(MerlowRun, MatchesExpectedOutput) { run_case(GetParam()); }

// pair.raw: two detectors, 0.25 degree steps, overlapping at 10.75 degrees;
// exact binary angles and counts that are powers of 4, so that the means and
// ESDs of single contributions are exact.
INSTANTIATE_TEST_SUITE_P(
    Runs, MerlowRun,
    testing::Values(
        // Default run: offsets (detector 1 raised by 768 to meet detector 2
        // at their overlap), interpolation, rescaling, both GSAS files.
        Case{"pair_L2", {"pair.raw"}, {"-L2", "pair"}, "", 0},
        // The same with "-" alone, ".raw" given, -l, and -s with one file.
        Case{"single_sum", {"pair.raw"}, {"-s", "-", "pair.raw", "-l2"}, "", 0},
        // No offsets: the overlap disagrees by 21.5 ESDs, a detector warning.
        Case{"pair_o", {"pair.raw"}, {"-L2", "pair", "-O"}, "", 0},
        // Nearest bin (every point used), no rescaling, two detector warnings.
        Case{"pair_Mr", {"pair.raw"}, {"-Mr", "-l2", "pair"}, "", 0},
        // Filter: merlow -f < pair.raw > pair.gsas; no parameter file record,
        // no .inst file, nothing in stat.check but its creation.
        Case{"pair_filter", {}, {"-f", "-L2"}, "pair.raw", 0},
        // Summing two files with monitors 1000 and 500: PNORM 2 for the
        // second, two file warnings, both names on the title card, the
        // parameter file from the last file read.
        Case{"sum", {"sa.raw", "sb.raw"}, {"-s", "-L2", "sa", "sb.raw"}, "", 0},
        // Two output groups; the second is shorter and its pad pairs are 0.
        // short.raw has a zero offset, so its detector 2 is interpolated.
        Case{"two_groups", {"pair.raw", "short.raw"}, {"-L2", "pair", "short"}, "", 0},
        // A dropped detector (negated counts, zeros kept) and undefined points.
        Case{"gap", {"gap.raw"}, {"-L3", "gap"}, "", 0},
        // Detector 2's header cannot be converted: detector 1 alone, and the
        // parameter file keeps detector 1's angles.
        Case{"broken", {"broken.raw"}, {"-L2", "broken"}, "", 1},
        // Not even detector 1 can be read: an empty pattern.
        Case{"none_placed", {"unreadable.raw"}, {"-L2", "unreadable"}, "", 1},
        Case{"abs", {"pair.raw"}, {"-a", "-L2", "pair"}, "", 0},
        Case{"abs_one_term", {"pair.raw"}, {"-ar", "-L2", "pair"}, "", 0},
        Case{"abs_count", {"pair.raw"}, {"-A", "-L2", "pair"}, "", 1},
        Case{"abs_missing", {"pair.raw"}, {"-a", "-L2", "pair"}, "", 1},
        Case{"too_few_blocks", {"pair.raw"}, {"pair"}, "", 1},
        Case{"max_in", {"big.raw"}, {"big"}, "", 1},
        Case{"exists", {"pair.raw"}, {"-L2", "pair"}, "", 1},
        Case{"overwrite", {"pair.raw"}, {"-c", "-L2", "pair"}, "", 0},
        // A base name of 25 characters is opened at full length (not its
        // first 20, which name another file) and cut to 20 on the title card.
        Case{"long_name", {}, {"-L2", "a_rather_long_base_name_x"}, "", 0},
        Case{"usage_none", {}, {}, "", 2},
        // The file after the bad flag is never looked at.
        Case{"usage_bad_flag", {}, {"-cmx", "nofile"}, "", 2},
        // -L, reads a null value: the limit -l-1 left is checked again.
        Case{"usage_limits", {"pair.raw"}, {"-L0", "-L33", "-l-1", "-L,", "-L", "-Lx", "pair"}, "", 2},
        Case{"usage_missing", {"pair.raw"}, {"nofile", "pair.RAW"}, "", 2},
        Case{"usage_flags_only", {}, {"-c", "-L2"}, "", 2},
        Case{"usage_filter_file", {"pair.raw"}, {"-f", "pair"}, "", 2}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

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
  return read_file(data_dir / "cases" / c / file);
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
