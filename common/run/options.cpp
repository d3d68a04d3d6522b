/*
 * Implements the value conversions, the help text and the command-line scan declared for the
 * companion commands. detail::parse walks argv once, finding each option by its long or short name
 * in the table and handing its value to the apply callback, while keeping only the first problem.
 * Once the scan ends, help, then the problem, then version, then the operand counts decide the
 * result. help_text builds its option list from the same table through option_help and wrap, and
 * adds fixed rows for --help and --version.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "version.hpp"

namespace vx::cli {
namespace {

constexpr std::size_t help_column = 24;

const OptionSpec help_row{'h', "help", "", "print this help and exit"};
const OptionSpec version_row{'\0', "version", "", "print the version and exit"};

std::string quoted(std::string_view v) {
  std::string q = "'";
  q.append(v).append("'");
  return q;
}

// "  -o, --output FILE" (or "      --output FILE"), the description from
// column 24, on a line of its own when the head reaches into it.
std::string option_help(const OptionSpec& o) {
  // A head that would leave fewer than two blanks before column 24 puts the description on the
  // next line. "  -o, --output FILE" is 19 characters, so it is simply padded to 24.
  std::string left = o.short_name ? std::string("  -") + o.short_name + ", --" : std::string("      --");
  left += o.long_name;
  if (!o.value_name.empty()) {
    left += ' ';
    left += o.value_name;
  }
  if (left.size() + 2 > help_column) {
    left += '\n';
    left.append(help_column, ' ');
  } else {
    left.resize(help_column, ' ');
  }
  // Continuation lines are indented to column 24 so they line up under the start of the
  // description.
  return left + wrap(o.help, help_column) + "\n";
}

// True only when every byte was written and the flush succeeded, so a failing standard output
// turns --help into status 1.
bool put_stdout(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

// The whole text must be one finite number: empty text, a trailing character as in "1x", and
// infinite or out-of-range values all throw.
double number(std::string_view v) {
  double x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(x))
    throw BadValue(quoted(v) + " is not a number");
  return x;
}

double number(std::string_view v, double lo, double hi) {
  const double x = number(v);
  if (x < lo || x > hi) {
    char range[96];
    // %g keeps the bounds short, so the message reads 0..100 rather than 0.000000..100.000000.
    std::snprintf(range, sizeof range, "%g..%g", lo, hi);
    throw BadValue(quoted(v) + " is outside " + range);
  }
  return x;
}

// Unlike number(), this fails on "1.5" and on "+3", since the integer from_chars stops at the
// point and accepts no plus sign.
std::int64_t whole(std::string_view v, std::int64_t lo, std::int64_t hi) {
  std::int64_t x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) throw BadValue(quoted(v) + " is not a whole number");
  if (x < lo || x > hi) throw BadValue(quoted(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return x;
}

// Splits on single spaces and skips the empty words that runs of spaces leave, so any run of
// blanks becomes one. A word stays on the line while col + 1 + its length is within width. With
// indent 24, a 10-letter word after a line reaching column 70 moves down, since 70 + 1 + 10 = 81.
// The first word of a line never moves, so an overlong word sits whole on its own line.
std::string wrap(std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t col = indent;
  while (!text.empty()) {
    const std::size_t sp = text.find(' ');
    const std::string_view word = text.substr(0, sp);
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
    if (word.empty()) continue;
    if (col > indent && col + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      col = indent;
    } else if (col > indent) {
      out += ' ';
      ++col;
    }
    out += word;
    col += word.size();
  }
  return out;
}

void error(std::string_view name, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(text.size()),
               text.data());
}

int usage_error(const Command& command, std::string_view text) {
  error(command.name, std::string(text) + "; see '" + std::string(command.name) + " --help'");
  return 2;
}

namespace detail {

// Synopsis lines after the first are indented seven blanks to line up under "Usage: ". Each line
// of the description becomes its own wrapped paragraph after an empty line.
std::string help_text(const Command& command, std::span<const OptionSpec* const> table) {
  std::string s;
  for (std::size_t i = 0; i < command.synopsis.size(); ++i)
    s.append(i == 0 ? "Usage: " : "       ").append(command.name).append(" ").append(command.synopsis[i]).append("\n");
  std::string_view d = command.description;
  while (!d.empty()) {
    const std::size_t nl = d.find('\n');
    s.append("\n").append(wrap(d.substr(0, nl))).append("\n");
    d = nl == std::string_view::npos ? std::string_view{} : d.substr(nl + 1);
  }
  s += "\nOptions:\n";
  for (const OptionSpec* o : table) s += option_help(*o);
  s += option_help(help_row);
  s += option_help(version_row);
  // more is appended as it stands, without wrapping.
  if (!command.more.empty()) s.append("\n").append(command.more);
  if (!command.exit_status.empty()) {
    std::string status = "Exit status: ";
    status.append(command.exit_status);
    s.append("\n").append(wrap(status)).append("\n");
  }
  return s;
}

std::optional<int> parse(const Command& command, std::span<const OptionSpec* const> table, int argc, char** argv,
                         const Apply& apply, std::vector<std::string>& operands) {
  // Both lookups scan the table in order, so the first row with a name wins. by_short skips rows
  // without a short name, so '\0' never matches.
  auto by_long = [&](std::string_view name) -> std::ptrdiff_t {
    for (std::size_t r = 0; r < table.size(); ++r)
      if (table[r]->long_name == name) return static_cast<std::ptrdiff_t>(r);
    return -1;
  };
  auto by_short = [&](char c) -> std::ptrdiff_t {
    for (std::size_t r = 0; r < table.size(); ++r)
      if (table[r]->short_name != '\0' && table[r]->short_name == c) return static_cast<std::ptrdiff_t>(r);
    return -1;
  };
  std::string problem;  // the first thing that cannot be run
  bool help = false, version = false, only_operands = false;
  // A BadValue from apply becomes the problem, prefixed with the option's long name. Once a
  // problem is set, the loop applies nothing more.
  auto use = [&](std::size_t row, std::string_view value) {
    try {
      apply(row, value);
    } catch (const BadValue& e) {
      problem = "--" + std::string(table[row]->long_name) + ": " + e.what();
    }
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone "-" and every argument after "--" are operands.
    const bool option = !only_operands && a.size() > 1 && a[0] == '-';
    if (!problem.empty()) {
      // Nothing more is applied; a later --help still gets its text.
      if (a == "--")
        only_operands = true;
      else if (option && (a == "--help" || a == "-h"))
        help = true;
      continue;
    }
    if (!option) {
      operands.emplace_back(a);
      continue;
    }
    if (a == "--") {
      only_operands = true;
      continue;
    }
    if (a.starts_with("--")) {
      const std::size_t eq = a.find('=');
      // The name ends at the first '=', so "--output=a=b" gives the value "a=b".
      const std::string_view name = a.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
      const bool inline_value = eq != std::string_view::npos;
      const std::ptrdiff_t row = by_long(name);
      // Table rows are searched before the built-in help and version rows. row stays -1 for those
      // two, but they never reach use().
      const OptionSpec* o = row >= 0 ? table[static_cast<std::size_t>(row)]
                            : name == help_row.long_name   ? &help_row
                            : name == version_row.long_name ? &version_row
                                                            : nullptr;
      if (o == nullptr) {
        problem = "unknown option '--" + std::string(name) + "'";
      } else if (o->value_name.empty()) {
        if (inline_value)
          problem = "option '--" + std::string(name) + "' takes no value";
        else if (o == &help_row)
          help = true;
        else if (o == &version_row)
          version = true;
        else
          use(static_cast<std::size_t>(row), {});
      } else if (inline_value) {
        use(static_cast<std::size_t>(row), a.substr(eq + 1));
      } else if (i + 1 < argc) {
        use(static_cast<std::size_t>(row), argv[++i]);
      } else {
        problem = "option '--" + std::string(name) + "' needs a value (" + std::string(o->value_name) + ")";
      }
      continue;
    }
    // One or more short options: "-f", "-fo out.xye", "-oout.xye".
    for (std::size_t k = 1; k < a.size() && problem.empty(); ++k) {
      const std::ptrdiff_t row = by_short(a[k]);
      if (row < 0) {
        // -h reaches this branch only when no table row uses 'h'.
        if (a[k] == help_row.short_name)
          help = true;
        else
          problem = "unknown option '-" + std::string(1, a[k]) + "'";
        continue;
      }
      const OptionSpec& o = *table[static_cast<std::size_t>(row)];
      if (o.value_name.empty()) {
        use(static_cast<std::size_t>(row), {});
        continue;
      }
      if (k + 1 < a.size())
        use(static_cast<std::size_t>(row), a.substr(k + 1));
      else if (i + 1 < argc)
        use(static_cast<std::size_t>(row), argv[++i]);
      else
        problem = "option '-" + std::string(1, a[k]) + "' needs a value (" + std::string(o.value_name) + ")";
      break;
    }
  }
  // The order of these checks is the precedence: help wins over any problem, a problem over
  // --version, and operand counts matter only when none of these applies.
  if (help) return put_stdout(help_text(command, table)) ? 0 : 1;
  if (!problem.empty()) return usage_error(command, problem);
  if (version) {
    const std::string_view name = command.name;
    // Only the first word of the command's name is passed, e.g. "vx2" for "vx2 xye".
    vx::print_version(name.substr(0, name.find(' ')));
    return std::ferror(stdout) ? 1 : 0;
  }
  // Too many operands names the first surplus one: with max_operands 1, the second operand is
  // quoted.
  if (operands.size() < command.min_operands) return usage_error(command, "missing " + std::string(command.operand));
  if (operands.size() > command.max_operands)
    return usage_error(command, "unexpected operand '" + operands[command.max_operands] + "'");
  return std::nullopt;
}

}  // namespace detail
}  // namespace vx::cli
