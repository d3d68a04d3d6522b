// What the subcommands share: their option tables and the parsing and usage
// text those tables drive, the messages and exit statuses, the loading of
// the GSAS files, and the creation of output files.
#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gsasfile.hpp"
#include "instfile.hpp"

namespace gsastool {

// Exit statuses: 1 for a file that cannot be read or written (and for
// problems found by check), 2 for a command line that cannot be run.
inline constexpr int status_failure = 1;
inline constexpr int status_usage = 2;

struct Option {
  char short_name;               // '\0' when there is none
  std::string_view long_name;    // without the leading "--"
  std::string_view value_name;   // empty for a flag
  std::string_view help;
};

// Rows every subcommand table ends with.
inline constexpr Option force_option{'f', "force", "", "replace an existing output file"};
inline constexpr Option help_option{'h', "help", "", "print this help and exit"};

struct Syntax {
  std::string_view name;       // "xye"
  std::string_view operands;   // "FILE.gsas"
  std::string_view summary;    // what the command does, one paragraph
  std::span<const Option> options;
  size_t min_files = 1;
  size_t max_files = 1;
};

struct Args {
  std::map<std::string, std::string, std::less<>> values;  // by long name; flags hold ""
  std::vector<std::string> files;
  bool has(std::string_view name) const { return values.find(name) != values.end(); }
  std::string value(std::string_view name, std::string fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// The usage text of a subcommand, made from its table.
std::string usage(const Syntax& syntax);

// Parses argv[1..argc-1] (argv[0] is the subcommand's name). Returns an
// exit status when the command is done already: 0 after printing the usage
// text for --help, status_usage after a one-line message on standard error.
std::optional<int> parse(const Syntax& syntax, int argc, char** argv, Args& args);

// One-line messages on standard error, "gsastool CMD: text".
void error(std::string_view cmd, std::string_view text);
// A command-line error: names what is wrong and points to --help.
int usage_error(std::string_view cmd, std::string_view text);

// A number given on the command line; false (after the message) when it is not one.
bool number_option(std::string_view cmd, const Args& args, std::string_view name, double& value);
// The sample temperature of --temperature=K (kelvin, above 0), left empty
// when the option is not given. False after a usage error was reported.
bool temperature_option(std::string_view cmd, const Args& args, std::optional<double>& temperature);

// The GSAS data file, read whole; an unreadable one (or one whose values
// cannot be trusted) is reported naming the file and record.
std::optional<vx::gsas::ReadResult> load_gsas(std::string_view cmd, const std::string& path);

// "FILE: record R, point P: text" (parts left out when 0).
std::string where(const std::string& path, const vx::Problem& p);

// The instrument parameter file refinement programs find by the data file's
// name: same directory, same base name, extension .inst. Empty when absent.
std::string inst_beside(const std::string& gsas_path);

// The output name: -o FILE ("-" for standard output), or the input's base
// name (directory and extension removed) with the extension ext.
std::string output_name(const Args& args, const std::string& input, std::string_view ext);

// Writes content to path ("-": standard output). An existing file is kept
// unless force is set, and the input itself is never replaced. Returns 0,
// or status_failure after a message.
int write_output(std::string_view cmd, const std::string& path, std::string_view content, bool force,
                 const std::string& input);

// Text safe for our outputs: printable ASCII only, anything else becomes '?';
// trailing blanks removed.
std::string ascii(std::string_view s);

// Shortest text that reads back as v ("772", "0.05").
std::string number(double v);

// Two-theta texts of the pattern's grid, all with the same number of
// decimals: as many as its start and step need (at least one), so that
// every angle is written exactly ("3.1", "4.0").
class AngleText {
 public:
  explicit AngleText(const vx::gsas::ReadResult& r);
  std::string operator()(double tth) const;

 private:
  int decimals_ = -1;  // -1: no fixed number of decimals suffices; shortest text
};

}  // namespace gsastool
