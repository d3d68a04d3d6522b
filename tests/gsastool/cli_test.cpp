// gsastool's command line: one help text per command however it is asked
// for, the version, and one-line errors with their exit statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "gsastool_test.hpp"

namespace {

using namespace gsastool_test;
using vxtest::TempDir;

// The list of subcommands that every help test loops over; a new subcommand has to be added here
// to get its help text checked.
const char* const commands[] = {"plot", "xye", "cif", "check"};

// True only for a non-empty string whose one newline is its last character: "a\n" passes, while
// "a" and "a\nb\n" fail.
bool one_line(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

TEST(Cli, TopLevelHelpListsEveryCommand) {
  TempDir dir;
  for (const char* ask : {"--help", "-h", "help"}) {
    const vxtest::RunResult r = run(dir, {ask});
    EXPECT_EQ(r.status, 0) << ask;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: gsastool COMMAND", 0), 0u);
    // Each command has to start its own indented line, with two spaces before it and one space
    // after, so a bare mention of the name elsewhere does not count.
    for (const char* c : commands) EXPECT_NE(r.out.find(std::string("\n  ") + c + " "), std::string::npos) << c;
  }
}

TEST(Cli, CommandHelpIsTheSameTextEitherWay) {
  TempDir dir;
  for (const char* c : commands) {
    const vxtest::RunResult a = run(dir, {"help", c});
    const vxtest::RunResult b = run(dir, {c, "--help"});
    // A help flag outranks a bad option that comes after it: this run exits with 0 and prints the
    // same text as the other two forms, not a usage error.
    const vxtest::RunResult h = run(dir, {c, "-h", "--no-such-option"});
    EXPECT_EQ(a.status, 0) << c;
    EXPECT_EQ(b.status, 0) << c;
    EXPECT_EQ(h.status, 0) << c;
    EXPECT_EQ(a.out, b.out) << c;
    EXPECT_EQ(a.out, h.out) << c;
    // rfind(prefix, 0) returns 0 only when the text begins with prefix.
    EXPECT_EQ(a.out.rfind(std::string("Usage: gsastool ") + c + " [OPTIONS] ", 0), 0u) << a.out;
    EXPECT_NE(a.out.find("  -h, --help"), std::string::npos);
    EXPECT_EQ(a.err, "");
  }
}

TEST(Cli, Version) {
  TempDir dir;
  const vxtest::RunResult r = run(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  // Three dotted numbers, then a non-empty tag in parentheses, then exactly one newline.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("gsastool [0-9]+\\.[0-9]+\\.[0-9]+ \\(source [^)]+\\)\n"))) << r.out;
}

TEST(Cli, UsageErrorsAreOneLinePointingToHelp) {
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // Errors at the top level point to 'gsastool --help', while errors inside a command name that
  // command's help. "help frob" is reported the same way as "frob".
  const Row rows[] = {
      {{}, "gsastool: no command given; see 'gsastool --help'\n"},
      {{"frob"}, "gsastool: unknown command 'frob'; see 'gsastool --help'\n"},
      {{"help", "frob"}, "gsastool: unknown command 'frob'; see 'gsastool --help'\n"},
      {{"--frob"}, "gsastool: unknown option '--frob'; see 'gsastool --help'\n"},
      {{"xye", "--frob", "a.gsas"}, "gsastool xye: unknown option '--frob'; see 'gsastool xye --help'\n"},
      {{"plot", "-z", "a.gsas"}, "gsastool plot: unknown option '-z'; see 'gsastool plot --help'\n"},
      {{"check", "-o", "x", "a.gsas"}, "gsastool check: unknown option '-o'; see 'gsastool check --help'\n"},
      {{"cif"}, "gsastool cif: missing FILE.gsas; see 'gsastool cif --help'\n"},
      {{"xye", "a.gsas", "b.gsas"}, "gsastool xye: unexpected operand 'b.gsas'; see 'gsastool xye --help'\n"},
      {{"check", "a.gsas", "a.inst", "c"}, "gsastool check: unexpected operand 'c'; see 'gsastool check --help'\n"},
      {{"xye", "a.gsas", "-o"}, "gsastool xye: option '-o' needs a value (FILE); see 'gsastool xye --help'\n"},
      {{"xye", "a.gsas", "--output"},
       "gsastool xye: option '--output' needs a value (FILE); see 'gsastool xye --help'\n"},
      {{"xye", "a.gsas", "--force=yes"},
       "gsastool xye: option '--force' takes no value; see 'gsastool xye --help'\n"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    const vxtest::RunResult r = run(dir, row.args);
    // Every usage error exits with 2 and leaves stdout empty.
    EXPECT_EQ(r.status, 2) << row.message;
    EXPECT_EQ(r.err, row.message);
    EXPECT_TRUE(one_line(r.err));
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, OptionForms) {
  TempDir dir;
  vxtest::write_file(dir / "small.gsas", gsas(seven()));
  // The forms are a value after '=', a value joined to the short option, clustered short options
  // whose value comes in the next argument, and "--" ending option parsing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"xye", "small.gsas", "--output=a.xye"}, {"xye", "-ob.xye", "small.gsas"},
        {"xye", "-fo", "c.xye", "small.gsas"}, {"xye", "--", "small.gsas", "--output", "d.xye"}}) {
    const vxtest::RunResult r = run(dir, args);
    // After "--", both "--output" and "d.xye" are operands, so the run fails with 2 and writes no
    // d.xye.
    EXPECT_EQ(r.status, args[1] == "--" ? 2 : 0) << args[1] << r.err;
  }
  EXPECT_TRUE(fs::exists(dir / "a.xye"));
  EXPECT_TRUE(fs::exists(dir / "b.xye"));
  EXPECT_TRUE(fs::exists(dir / "c.xye"));
  EXPECT_FALSE(fs::exists(dir / "d.xye"));
}

}  // namespace
