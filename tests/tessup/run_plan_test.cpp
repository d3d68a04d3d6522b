// The command line and the run plan: flag groups, file names, checks and the
// cut-angle question, as tables of variants. Whole runs (usage text, modes,
// announcements, output creation) are case folders under tests/e2e/cases.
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


// Each row gives arguments and the settings scan_arguments must leave: the flags s, k, 1, p, f, d
// and c, the cut angle and the three drop slots. The rows show that order counts. -k, -p and -f
// set the cut angle to 0, while 3.0 stays otherwise. A later -c with a value overrides that, and
// -c without a value keeps what is already set. A second -d refills the drop list from its first
// slot, so -d1,2,3 -d7 gives 7, 2, 3.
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
    // The strings live in store and argv points into them, so store must outlive every use of
    // argv; element 0 stands for the program name, as on a real command line.
    std::vector<std::string> store = {"tessup"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    vx::set_args(static_cast<int>(argv.size()), argv.data());
    tessup::Settings set;
    // The label joins at most the first two arguments, which is all any row has.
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
    // No row names a file, so the file count stays 0 whatever the flags.
    EXPECT_EQ(set.nfiles, 0) << what;
  }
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
    // "small" opens, so the error names only the second argument, and -k after the names is still
    // read as a flag. The absent small.raw shows that no output is created until every file has
    // been checked.
    auto r = run_tessup(d, {"small", c.arg, "-k"});
    EXPECT_EQ(r.err, "\n     Error opening file " + c.sought + "\n" + usage_text) << c.arg;
    EXPECT_EQ(r.status, 2) << c.arg;
    EXPECT_FALSE(fs::exists(d / "small.raw")) << c.arg;
  }
}

// In every row the expected text is followed by the usage text, with status 2 and nothing on
// stdout. The third row shows the one-file warning about -s printed before the -c and -k conflict,
// and -c1 counted although it follows the file name.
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
  // Files f1.vx2 to f51.vx2 are empty. The run must stop on the count alone, with status 1 and
  // without the usage text, and f1.raw must not exist.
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
    // Neither -k nor -c is given, so the run asks for the cut angle on stdout and takes the answer
    // from stdin.
    auto r = run_tessup(d, {"small"}, c.answer);
    EXPECT_EQ(r.out, " Enter a cutoff value for dropping data [3]:  small.raw   \n") << c.answer;
    // The first 43 characters are the announcement line: 15 for "Dropping data <", 5 for the angle
    // and 23 for the rest with its line feed.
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
    // The prompt is written before the answer fails, and the absent small.raw shows that the
    // question comes before the output file is made.
    EXPECT_EQ(r.out, " Enter a cutoff value for dropping data [3]: ");
    EXPECT_EQ(r.err.substr(0, c.first_line.size()), c.first_line);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(d / "small.raw"));
  }
}

