// The command line and the run plan: flag groups, file names, checks, usage
// text, the cut-angle question, announcements, output creation and modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args.hpp"
#include "e2e.hpp"
#include "run_plan.hpp"

using namespace tessup_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;
namespace fs = std::filesystem;

namespace {

// The .raw of small.vx2 cut at 3 degrees: detectors 1 to 3 start at point 3.
std::string small_cut3() {
  return small_head +
         "     300      50     350  1.0000  0.0000    1    2     12-DEC-2024\n"
         "    12    13\n"
         "    2300      50    2350  1.1000 -2.5000    2    2     12-DEC-2024\n"
         "    22    23\n"
         "    4300      50    4350  0.9500  1.7500    3    2     12-DEC-2024\n"
         "    32    33\n" +
         small_det(4) + small_det(5);
}

const std::string cut3_lines =
    "Dropping first     2 points from detector  1\n"
    "Dropping first     2 points from detector  2\n"
    "Dropping first     2 points from detector  3\n";

}  // namespace

TEST(FlagGroups, ActInOrder) {
  struct Case {
    std::vector<std::string> args;
    bool s, k, one, p, f, d, c;
    float cutval;
    int drop[3];
  };
  const Case cases[] = {
      {{"-sk1"}, true, true, true, false, false, false, false, 0.0f, {0, 0, 0}},
      {{"-kd3,5"}, false, true, false, false, false, true, false, 0.0f, {3, 5, 0}},
      {{"-d1,2,3", "-d7"}, false, false, false, false, false, true, false, 3.0f, {7, 2, 3}},
      {{"-c2.5", "-p"}, false, false, false, true, false, false, true, 0.0f, {0, 0, 0}},
      {{"-p", "-c2.5"}, false, false, false, true, false, false, true, 2.5f, {0, 0, 0}},
      {{"-SKP"}, true, true, false, true, false, false, false, 0.0f, {0, 0, 0}},
      {{"-F"}, false, false, false, true, true, false, false, 0.0f, {0, 0, 0}},
      {{"-d"}, false, false, false, false, false, true, false, 3.0f, {0, 0, 0}},
      {{"-c"}, false, false, false, false, false, false, true, 3.0f, {0, 0, 0}},
      // A value ends at the first character that cannot continue it.
      {{"-c1.5s"}, false, false, false, false, false, false, true, 1.5f, {0, 0, 0}},
      {{"-p", "-c"}, false, false, false, true, false, false, true, 0.0f, {0, 0, 0}},
      {{"-"}, false, false, false, false, false, false, false, 3.0f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> store = {"tessup"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    vx::set_args(static_cast<int>(argv.size()), argv.data());
    tessup::Settings set;
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_TRUE(tessup::scan_arguments(set)) << what;
    EXPECT_EQ(set.sumflag, c.s) << what;
    EXPECT_EQ(set.keepflag, c.k) << what;
    EXPECT_EQ(set.keepone, c.one) << what;
    EXPECT_EQ(set.pipeflag, c.p) << what;
    EXPECT_EQ(set.filterflag, c.f) << what;
    EXPECT_EQ(set.dropflag, c.d) << what;
    EXPECT_EQ(set.cutflag, c.c) << what;
    EXPECT_EQ(set.cutval, c.cutval) << what;
    for (int n = 0; n < 3; ++n) EXPECT_EQ(set.droplist[n], c.drop[n]) << what;
    EXPECT_EQ(set.nfiles, 0) << what;
  }
}

TEST(CommandLine, NoArgumentsGivesUsage) {
  TempDir d;
  auto r = run_tessup(d, {});
  EXPECT_EQ(r.err, usage_text);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
}

TEST(CommandLine, InvalidFlagEndsTheExamination) {
  TempDir d;
  // The missing file after the bad flag is never looked at.
  auto r = run_tessup(d, {"-sx", "missing"});
  EXPECT_EQ(r.err, "\n     Invalid command line flag: -x\n\n" + usage_text);
  EXPECT_EQ(r.status, 2);
}

TEST(CommandLine, ScanFilesThatCannotBeOpened) {
  struct Case {
    std::string arg, sought;
  };
  const Case cases[] = {
      {"missing", "missing.vx2"},
      {"missing.vx2", "missing.vx2"},
      {"NAME.VX2", "NAME.VX2.vx2"},  // only the lower-case suffix is stripped
      {"", ".vx2"},
      {"2.5", "2.5.vx2"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "small.vx2", fixture("small.vx2"));
    auto r = run_tessup(d, {"small", c.arg, "-k"});
    EXPECT_EQ(r.err, "\n     Error opening file " + c.sought + "\n" + usage_text) << c.arg;
    EXPECT_EQ(r.status, 2) << c.arg;
    EXPECT_FALSE(fs::exists(d / "small.raw")) << c.arg;
  }
}

TEST(CommandLine, ConflictingSettings) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-f", "small"}, " You cannot specify -f and a input file\n"},
      {{"-k", "-c1", "small"}, " You cannot specify -c and -k together\n"},
      {{"-k", "-s", "small", "-c1"},
       " Only 1 file to process, ignoring -s flag\n You cannot specify -c and -k together\n"},
      {{"-s"}, ""},  // flags only: no file to process
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "small.vx2", fixture("small.vx2"));
    auto r = run_tessup(d, c.args);
    EXPECT_EQ(r.err, c.err + usage_text) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
  }
}

TEST(CommandLine, AtMostFiftyFiles) {
  TempDir d;
  std::vector<std::string> args = {"-k"};
  for (int n = 1; n <= 51; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, 1, 'f');
    write_file(d / (name + ".vx2"), "");
    args.push_back(name);
  }
  auto r = run_tessup(d, args);
  EXPECT_EQ(r.err, " Sorry, this program can only process 50 files\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(d / "f1.raw"));
}

TEST(CutQuestion, AnswerSetsTheCutAngle) {
  struct Case {
    std::string answer;
    std::string announced;
  };
  const Case cases[] = {
      {"2.4\n", "  2.4"},
      {"2.4", "  2.4"},        // a last line without a line feed is the answer
      {std::string(1, '\0'), "  3.0"},  // ... also one that begins with a NUL byte
      {"2.4\r\n", "  2.4"},
      {"\n", "  3.0"},         // blank: the default
      {",\n", "  3.0"},        // a null value: the default
      {"\t\n", "  3.0"},       // no value at all: the default
      {"  1.0 9\n", "  1.0"},  // one value is read
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "small.vx2", fixture("small.vx2"));
    auto r = run_tessup(d, {"small"}, c.answer);
    EXPECT_EQ(r.out, " Enter a cutoff value for dropping data [3]:  small.raw   \n") << c.answer;
    EXPECT_EQ(r.err.substr(0, 43), "Dropping data <" + c.announced + " deg. in detectors 1-3\n")
        << c.answer;
    EXPECT_EQ(r.status, 0) << c.answer;
  }
}

TEST(CutQuestion, NoAnswerOrAnUnreadableOneIsFatal) {
  struct Case {
    std::string in, first_line;
  };
  const Case cases[] = {
      {"", "fmt: end of file\n"},
      {"abc\n", "invalid number: incomprehensible list input\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    write_file(d / "small.vx2", fixture("small.vx2"));
    auto r = run_tessup(d, {"small"}, c.in);
    EXPECT_EQ(r.out, " Enter a cutoff value for dropping data [3]: ");
    EXPECT_EQ(r.err.substr(0, c.first_line.size()), c.first_line);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(d / "small.raw"));
  }
}

TEST(RunPlan, SeparateModeWithCutAndSummary) {
  TempDir d;
  write_file(d / "small.vx2", fixture("small.vx2"));
  auto r = run_tessup(d, {"-c3", "small.vx2"});
  EXPECT_EQ(r.out, " small.raw   \n");
  EXPECT_EQ(r.err, "Dropping data <  3.0 deg. in detectors 1-3\n"
                   " Creating small.raw   \n"
                   " Opening file small.vx2\n" +
                       cut3_lines + small_summary);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "small.raw"), small_cut3());
}

TEST(RunPlan, AnnouncementsOfSumKeepAndDropList) {
  TempDir d;
  const std::vector<std::string> names = {"a1", "b22", "c333", "d4444", "e55555", "f666666",
                                          "a_rather_long_scan_name"};
  std::vector<std::string> args = {"-sk", "-d3,3,40,0,5"};
  for (const auto& n : names) {
    write_file(d / (n + ".vx2"), fixture("small.vx2"));
    args.push_back(n);
  }
  auto r = run_tessup(d, args);
  EXPECT_EQ(r.err.substr(0, r.err.find(" Opening")),
            "Adding files: a1 b22 c333 d4444 e55555 \n"
            "f666666 a_rather_long_scan_name \n"
            "Writing all data to file\n"
            "Dropping detectors:\n"
            "     3\n"
            "     5\n"
            " Creating a1.raw      \n");
  EXPECT_EQ(r.out, " a1.raw      \n");
  EXPECT_EQ(r.status, 0);
}

TEST(RunPlan, LongBaseNamesAreNeverCut) {
  TempDir d;
  const std::string name = "a_scan_name_of_forty_characters_or_so_x";
  write_file(d / (name + ".vx2"), fixture("small.vx2"));
  auto r = run_tessup(d, {"-k", name});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " " + name + ".raw\n");
  EXPECT_EQ(r.err, "Writing all data to file\n"
                   " Creating " + name + ".raw\n"
                   " Opening file " + name + ".vx2\n" + small_summary);
  EXPECT_EQ(read_file(d / (name + ".raw")), small_kept());
}

TEST(RunPlan, FilterModeWritesOnlyTheResult) {
  TempDir d;
  auto r = run_tessup(d, {"-f"}, fixture("small.vx2"));
  EXPECT_EQ(r.out, small_cut3());
  EXPECT_EQ(r.err, "Dropping data <  3.0 deg. in detectors 1-3\n"
                   " Sending output to stdout\n" + cut3_lines);
  EXPECT_EQ(r.status, 0);
  // -s with -f: the same run, with an "Adding files: " line of no name.
  auto s = run_tessup(d, {"-s", "-f"}, fixture("small.vx2"));
  EXPECT_EQ(s.out, r.out);
  EXPECT_EQ(s.err, "Adding files:  \n" + r.err);
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(fs::is_empty(d.path()));
}

TEST(RunPlan, PipeModeSendsEveryResultToStandardOutput) {
  TempDir d;
  write_file(d / "small.vx2", fixture("small.vx2"));
  write_file(d / "again.vx2", fixture("small.vx2"));
  auto r = run_tessup(d, {"-pk", "small", "again"});
  EXPECT_EQ(r.out, small_kept() + small_kept());
  EXPECT_EQ(r.err, "Writing all data to file\n"
                   " Sending output to stdout\n"
                   " Opening file small.vx2\n"
                   " Sending output to stdout\n"
                   " Opening file again.vx2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(d / "small.raw"));
}

TEST(RunPlan, AnExistingOutputStopsTheRunAndStaysUntouched) {
  TempDir d;
  write_file(d / "small.vx2", fixture("small.vx2"));
  write_file(d / "other.vx2", fixture("small.vx2"));
  write_file(d / "third.vx2", fixture("small.vx2"));
  write_file(d / "other.raw", "keep me\n");
  auto r = run_tessup(d, {"-k", "small", "other", "third"});
  EXPECT_EQ(r.out, " small.raw   \n");
  EXPECT_EQ(r.err, "Writing all data to file\n"
                   " Creating small.raw   \n"
                   " Opening file small.vx2\n" + small_summary +
                   " Creating other.raw   \n"
                   "  ***ERROR***  Unable to create other.raw    Does it already exist?\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(d / "small.raw"), small_kept());
  EXPECT_EQ(read_file(d / "other.raw"), "keep me\n");
  EXPECT_FALSE(fs::exists(d / "third.raw"));
}
