// The command lines of the companion commands (vx2 plot, sim, cal, ...):
// one table of options per command drives both the parsing and the help
// text, so that the two cannot drift apart.
//
// Options are found by a short name ("-o FILE", "-oFILE", several switches
// in one "-fo FILE") or a long one ("--output FILE", "--output=FILE");
// every other argument is an operand, "-" included, and so is everything
// after "--". Each option is applied as it comes, so a repeated option is
// seen each time (a list grows, a setting takes the last value). Every
// command takes -h/--help and --version besides its table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vx::cli {

// What is wrong with an option's value ("'x' is not a number"); the
// parser puts the option's name before it.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Conversions for the options' apply functions; they throw BadValue.
double number(std::string_view v);                        // a finite number
double number(std::string_view v, double lo, double hi);  // ... within lo..hi
std::int64_t whole(std::string_view v, std::int64_t lo, std::int64_t hi);

struct OptionSpec {
  char short_name;              // '\0': none
  std::string_view long_name;   // without the dashes
  std::string_view value_name;  // empty for a switch
  std::string_view help;        // one paragraph, wrapped in the help text
};

// A row of a command's table: how the option sets the command's settings
// (value is empty for a switch).
template <class Settings>
struct Option : OptionSpec {
  void (*apply)(Settings& settings, std::string_view value);
};

// What the help text says around the table, and the operands taken.
struct Command {
  std::string_view name = {};                   // "vx2 xye": messages and usage start with it
  std::vector<std::string_view> synopsis = {};  // after "Usage: NAME ", a line each
  std::string_view description = {};            // paragraphs separated by '\n', wrapped
  std::string_view exit_status = {};            // what the statuses mean, wrapped
  std::string_view operand = {};                // named when missing ("FILE.gsas")
  std::size_t min_operands = 0;
  std::size_t max_operands = SIZE_MAX;
  std::string more = {};                        // after the options, as it stands
};

// The words of text filled into lines of at most width columns; lines after
// the first start with indent blanks (the first continues at column indent).
std::string wrap(std::string_view text, std::size_t indent = 0, std::size_t width = 79);

// "NAME: text" on standard error.
void error(std::string_view name, std::string_view text);
// A command line that cannot be run: "NAME: text; see 'NAME --help'" on
// standard error. Returns the usage status, 2.
int usage_error(const Command& command, std::string_view text);

namespace detail {
using Apply = std::function<void(std::size_t row, std::string_view value)>;
std::optional<int> parse(const Command& command, std::span<const OptionSpec* const> table, int argc,
                         char** argv, const Apply& apply, std::vector<std::string>& operands);
// Usage, description, every option (wrapped to 79 columns), then more.
std::string help_text(const Command& command, std::span<const OptionSpec* const> table);

template <class Settings>
std::vector<const OptionSpec*> specs(std::span<const Option<Settings>> table) {
  std::vector<const OptionSpec*> out;
  for (const Option<Settings>& o : table) out.push_back(&o);
  return out;
}
}  // namespace detail

// Parses argv[1..argc-1] (argv[0] is the command's name). Returns nothing
// when the command is to run; otherwise the exit status, after printing the
// help text (--help, which wins over everything else on the line), the
// version, or one line naming what cannot be run.
template <class Settings>
std::optional<int> parse(const Command& command, std::span<const Option<std::type_identity_t<Settings>>> table,
                         int argc, char** argv, Settings& settings, std::vector<std::string>& operands) {
  return detail::parse(
      command, detail::specs(table), argc, argv,
      [&](std::size_t row, std::string_view value) { table[row].apply(settings, value); }, operands);
}

}  // namespace vx::cli
