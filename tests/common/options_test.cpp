// The option parser of the companion commands, on a small table: the forms
// an option may take, repeated options, operands, and the one line that
// names what cannot be run.
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The target the option handlers write into; parse passes it to each matching handler.
struct Settings {
  std::string output;
  bool force = false;
  double level = 0;
  std::vector<long> items;
};

// Each entry gives a short letter (0 for none), a long name, a value placeholder (empty means the
// option takes no value), help text, and a handler. number and whole check the value's range. Item
// values are appended, so repeats accumulate.
const vx::cli::Option<Settings> table[] = {
    {{'o', "output", "FILE", "write to FILE"}, [](Settings& s, std::string_view v) { s.output = v; }},
    {{'f', "force", "", "replace an existing file"}, [](Settings& s, std::string_view) { s.force = true; }},
    {{0, "level", "N", "a level from 1 to 10"},
     [](Settings& s, std::string_view v) { s.level = vx::cli::number(v, 1, 10); }},
    {{0, "item", "N", "an item, 1..99 (may be repeated)"},
     [](Settings& s, std::string_view v) { s.items.push_back(static_cast<long>(vx::cli::whole(v, 1, 99))); }},
};

// The name prefixes every error line and the usage line. Exactly one operand is accepted, and FILE
// names it in the "missing" message.
const vx::cli::Command command{
    .name = "tool sub",
    .synopsis = {"[OPTION]... FILE"},
    .description = "Does something with FILE.",
    .exit_status = "0 when done.",
    .operand = "FILE",
    .min_operands = 1,
    .max_operands = 1,
};

// status empty means parsing succeeded and the command should run; 2 means an unusable command
// line; 0 means help was printed.
struct Parsed {
  std::optional<int> status;
  Settings settings;
  std::vector<std::string> operands;
  std::string err;
};

// Prepends "sub" as argv[0] and builds a null-terminated argv of pointers into args. Those
// pointers stay valid because args is not changed afterwards. Stderr is captured around the call.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "sub");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  CaptureStderr();
  // argc counts the program name but not the terminating null pointer.
  p.status = vx::cli::parse(command, table, static_cast<int>(args.size()), argv.data(), p.settings, p.operands);
  p.err = GetCapturedStderr();
  return p;
}

// Every form yields output "x" and operand "a". "-fo x" bundles the flag -f with -o, whose value
// is the next argument.
TEST(Options, FormsOfAnOption) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--output=x", "a"}, {"--output", "x", "a"}, {"-ox", "a"}, {"-o", "x", "a"},
        {"a", "-fo", "x"}, {"-f", "--output", "x", "--", "a"}}) {
    const Parsed p = parse(args);
    EXPECT_FALSE(p.status) << args[0] << ": " << p.err;
    EXPECT_EQ(p.settings.output, "x") << args[0];
    EXPECT_EQ(p.operands, std::vector<std::string>{"a"}) << args[0];
  }
  // An option's value may look like an option; after "--" and "-" alone are operands.
  const Parsed v = parse({"--output", "--force", "--", "-f"});
  EXPECT_FALSE(v.status) << v.err;
  EXPECT_EQ(v.settings.output, "--force");
  EXPECT_FALSE(v.settings.force);
  EXPECT_EQ(v.operands, std::vector<std::string>{"-f"});
  EXPECT_EQ(parse({"-"}).operands, std::vector<std::string>{"-"});
}

// Items accumulate to {3, 7}. For level the last one given, 9, wins.
TEST(Options, RepeatedOptions) {
  const Parsed p = parse({"--item", "3", "a", "--item=7", "--level", "2", "--level=9"});
  EXPECT_FALSE(p.status) << p.err;
  EXPECT_EQ(p.settings.items, (std::vector<long>{3, 7}));
  EXPECT_EQ(p.settings.level, 9);
}

// Each unusable line gives status 2 and one stderr line: the command name, the problem, and a
// pointer to --help.
TEST(Options, CommandLinesThatCannotBeRun) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus", "a"}, "unknown option '--bogus'"},
      {{"-fz", "a"}, "unknown option '-z'"},
      {{"a", "--output"}, "option '--output' needs a value (FILE)"},
      {{"a", "-o"}, "option '-o' needs a value (FILE)"},
      {{"--force=yes", "a"}, "option '--force' takes no value"},
      {{"--help=yes", "a"}, "option '--help' takes no value"},
      {{"--level", "x", "a"}, "--level: 'x' is not a number"},
      {{"--level=nan", "a"}, "--level: 'nan' is not a number"},
      {{"--level", "11", "a"}, "--level: '11' is outside 1..10"},
      {{"--item", "2.5", "a"}, "--item: '2.5' is not a whole number"},
      {{"--item", "", "a"}, "--item: '' is not a whole number"},
      {{"--item", "100", "a"}, "--item: '100' is outside 1..99"},
      {{}, "missing FILE"},
      {{"a", "b"}, "unexpected operand 'b'"},
      // The first problem is named, not a later one.
      {{"--item", "0", "--bogus", "a"}, "--item: '0' is outside 1..99"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.status, 2) << c.message;
    EXPECT_EQ(p.err, "tool sub: " + c.message + "; see 'tool sub --help'\n");
  }
}

// -h wins even after an unknown option and a bad value: status 0 and nothing on stderr. The help
// lists the table's entries in order, then -h/--help and --version.
TEST(Options, HelpWinsAndComesFromTheTable) {
  testing::internal::CaptureStdout();
  const Parsed p = parse({"--bogus", "--level", "x", "-h"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(out,
            "Usage: tool sub [OPTION]... FILE\n"
            "\n"
            "Does something with FILE.\n"
            "\n"
            "Options:\n"
            "  -o, --output FILE     write to FILE\n"
            "  -f, --force           replace an existing file\n"
            "      --level N         a level from 1 to 10\n"
            "      --item N          an item, 1..99 (may be repeated)\n"
            "  -h, --help            print this help and exit\n"
            "      --version         print the version and exit\n"
            "\n"
            "Exit status: 0 when done.\n");
}

// Continuation lines are indented by the given column. The first line of 11 four-letter words is
// 54 characters; at column 24 it ends at 78. Adding " llll" would reach 83, past 79.
TEST(Options, WrapFillsLinesUpTo79Columns) {
  const std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq";
  EXPECT_EQ(vx::cli::wrap(words, 24, 79),
            "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk\n"
            "                        llll mmmm nnnn oooo pppp qqqq");
  EXPECT_EQ(vx::cli::wrap(std::string(90, 'x'), 0, 79), std::string(90, 'x'));  // a long word stands alone
}

}  // namespace
