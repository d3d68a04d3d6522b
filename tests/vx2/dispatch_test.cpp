// The command table of vx2 and the option parser every command shares: one
// help text per command however it is asked for, the version, one-line
// errors naming the command and option, and the forms an option may take.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "pattern_test.hpp"

namespace {

using namespace pattern_test;
using vxtest::TempDir;

// The commands the top-level help must list and whose own help the loops below check. A command
// missing from this list is not covered by those loops.
const char* const commands[] = {"plot", "xye", "cif", "check", "sim", "cal", "health"};

// True when the string is non-empty and its first newline is its last character. For example,
// "x\n" gives true, while "x" and "x\ny\n" give false.
bool one_line(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

// Each of the three ways of asking must print the same kind of text on standard output with status
// 0. It must start with the usage line and list every command on a line indented by two spaces
// with a space after the name.
TEST(Dispatch, TopLevelHelpListsEveryCommand) {
  TempDir dir;
  for (const char* ask : {"--help", "-h", "help"}) {
    const vxtest::RunResult r = run(dir, {ask});
    EXPECT_EQ(r.status, 0) << ask;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: vx2 COMMAND", 0), 0u);
    for (const char* c : commands) EXPECT_NE(r.out.find(std::string("\n  ") + c + " "), std::string::npos) << c;
  }
}

// The third form puts -h after an unknown option. It must still print the command's help with
// status 0, not a usage error.
TEST(Dispatch, CommandHelpIsTheSameTextEitherWay) {
  TempDir dir;
  for (const char* c : commands) {
    const vxtest::RunResult a = run(dir, {"help", c});
    const vxtest::RunResult b = run(dir, {c, "--help"});
    const vxtest::RunResult h = run(dir, {c, "--no-such-option", "-h"});
    EXPECT_EQ(a.status, 0) << c;
    EXPECT_EQ(b.status, 0) << c;
    EXPECT_EQ(h.status, 0) << c;
    EXPECT_EQ(a.out, b.out) << c;
    EXPECT_EQ(a.out, h.out) << c;
    EXPECT_EQ(a.out.rfind(std::string("Usage: vx2 ") + c + " [OPTION]...", 0), 0u) << a.out;
    EXPECT_NE(a.out.find("\n  -h, --help            print this help and exit\n"), std::string::npos) << c;
    EXPECT_NE(a.out.find("\nExit status: 0 "), std::string::npos) << c;
    EXPECT_EQ(a.err, "");
    // Wrapped to 79 columns.
    size_t start = 0;
    // start marks the beginning of the current line and nl its newline, so nl - start is the
    // line's length without the newline. Any text after the final newline is not measured.
    for (size_t nl = a.out.find('\n'); nl != std::string::npos; start = nl + 1, nl = a.out.find('\n', start))
      EXPECT_LE(nl - start, 79u) << c << ": " << a.out.substr(start, nl - start);
  }
}

// Both the top-level --version and a command's --version must print one line: three dot-separated
// numbers, then a parenthesised source note.
TEST(Dispatch, Version) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"sim", "--version"}}) {
    const vxtest::RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("vx2 [0-9]+\\.[0-9]+\\.[0-9]+ \\(source [^)]+\\)\n"))) << r.out;
  }
}

// Every command line that cannot be run: status 2, one line on standard
// error that names the command and what is wrong, nothing on standard output.
TEST(Dispatch, UsageErrorsAreOneLinePointingToHelp) {
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // Errors met before a command is known start with "vx2:" and point to 'vx2 --help'. Errors after
  // the command start with "vx2 CMD:" and point to that command's help. "help frob" is reported as
  // an unknown command at the top level.
  const Row rows[] = {
      {{}, "vx2: no command given; see 'vx2 --help'\n"},
      {{"frob"}, "vx2: unknown command 'frob'; see 'vx2 --help'\n"},
      {{"help", "frob"}, "vx2: unknown command 'frob'; see 'vx2 --help'\n"},
      {{"--frob"}, "vx2: unknown option '--frob'; see 'vx2 --help'\n"},
      {{"xye", "--frob", "a.gsas"}, "vx2 xye: unknown option '--frob'; see 'vx2 xye --help'\n"},
      {{"plot", "-z", "a.gsas"}, "vx2 plot: unknown option '-z'; see 'vx2 plot --help'\n"},
      {{"check", "-o", "x", "a.gsas"}, "vx2 check: unknown option '-o'; see 'vx2 check --help'\n"},
      {{"cal", "--svg", "x.svg", "a.vx2"}, "vx2 cal: unknown option '--svg'; see 'vx2 cal --help'\n"},
      {{"cif"}, "vx2 cif: missing FILE.gsas; see 'vx2 cif --help'\n"},
      {{"health"}, "vx2 health: missing SCAN; see 'vx2 health --help'\n"},
      {{"xye", "a.gsas", "b.gsas"}, "vx2 xye: unexpected operand 'b.gsas'; see 'vx2 xye --help'\n"},
      {{"check", "a.gsas", "a.inst", "c"}, "vx2 check: unexpected operand 'c'; see 'vx2 check --help'\n"},
      {{"sim", "out.vx2"}, "vx2 sim: unexpected operand 'out.vx2'; see 'vx2 sim --help'\n"},
      {{"xye", "a.gsas", "-o"}, "vx2 xye: option '-o' needs a value (FILE); see 'vx2 xye --help'\n"},
      {{"xye", "a.gsas", "--output"}, "vx2 xye: option '--output' needs a value (FILE); see 'vx2 xye --help'\n"},
      {{"xye", "a.gsas", "--force=yes"}, "vx2 xye: option '--force' takes no value; see 'vx2 xye --help'\n"},
      {{"cif", "-t", "0", "a.gsas"},
       "vx2 cif: --temperature: '0' is not a temperature above 0 K; see 'vx2 cif --help'\n"},
      {{"xye", "--temperature=warm", "a.gsas"},
       "vx2 xye: --temperature: 'warm' is not a number; see 'vx2 xye --help'\n"},
      {{"cal", "--min-contrast", "x", "a.vx2"}, "vx2 cal: --min-contrast: 'x' is not a number; see 'vx2 cal --help'\n"},
      // The first problem is the one named.
      {{"sim", "--points", "0", "--frob"}, "vx2 sim: --points: '0' is outside 1..1100; see 'vx2 sim --help'\n"},
  };
  TempDir dir;
  // All rows run in one empty directory. Each must fail while its arguments are parsed, so files
  // such as a.gsas are never needed.
  for (const Row& row : rows) {
    const vxtest::RunResult r = run(dir, row.args);
    EXPECT_EQ(r.status, 2) << row.message;
    EXPECT_EQ(r.err, row.message);
    EXPECT_TRUE(one_line(r.err));
    EXPECT_EQ(r.out, "");
  }
}

// --name=value, --name value, -xVALUE, -x VALUE, switches bundled, "--"
// ending the options, and a repeated option seen each time.
TEST(Dispatch, OptionForms) {
  TempDir dir;
  vxtest::write_file(dir / "small.gsas", gsas(seven()));
  // "-fo c.xye" bundles -f with -o, and -o takes the next argument as its value. After "--",
  // "--output" and "d.xye" are operands, so xye sees an unexpected operand, exits 2 and writes no
  // d.xye.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"xye", "small.gsas", "--output=a.xye"}, {"xye", "-ob.xye", "small.gsas"},
        {"xye", "-fo", "c.xye", "small.gsas"}, {"xye", "--output", "e.xye", "small.gsas"},
        {"xye", "--", "small.gsas", "--output", "d.xye"}}) {
    const vxtest::RunResult r = run(dir, args);
    // args[1] is the first argument after the command, and only the "--" row has it equal to "--".
    EXPECT_EQ(r.status, args[1] == "--" ? 2 : 0) << args[1] << r.err;
  }
  for (const char* name : {"a.xye", "b.xye", "c.xye", "e.xye"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_FALSE(fs::exists(dir / "d.xye"));

  // "-" is an operand: standard output.
  const vxtest::RunResult out = run(dir, {"xye", "-t", "295", "small.gsas", "-o", "-"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("# Temperature = 295.0\n"), std::string::npos) << out.out;

  // The last value of a setting counts; a list takes every one.
  const vxtest::RunResult last = run(dir, {"xye", "-t", "1", "--temperature=77", "small.gsas", "-o", "-"});
  EXPECT_NE(last.out.find("# Temperature = 77.0\n"), std::string::npos) << last.out;
  // --dead is given once in the separate form and once with "=". Both values must show up as lines
  // beginning "3,0.000000," and "7,0.000000," in t.csv, with no such line for detector 4, while
  // the main output goes to standard output.
  const vxtest::RunResult dead =
      run(dir, {"sim", "--points", "3", "--detectors", "8", "--dead", "3", "--dead=7", "--truth", "t.csv", "-o", "-"});
  ASSERT_EQ(dead.status, 0) << dead.err;
  const std::string truth = vxtest::read_file(dir / "t.csv");
  EXPECT_NE(truth.find("\n3,0.000000,"), std::string::npos) << truth;
  EXPECT_NE(truth.find("\n7,0.000000,"), std::string::npos) << truth;
  EXPECT_EQ(truth.find("\n4,0.000000,"), std::string::npos) << truth;
}

}  // namespace
