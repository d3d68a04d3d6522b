/*
 * Parses the vx2cal command line against a single option table that also produces the help text.
 * An optional leading 'health' picks the subcommand. Each remaining argument is then either a file
 * or an option found in the table, and an option is accepted only when its where bits include the
 * current command. Each option's apply function writes straight into the Cli being built, so a
 * repeated option keeps its last value. After the loop, help and version return at once, while the
 * other actions must name a scan and must pair --write-header with -o.
 */
#include "cli.hpp"

#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "tool_options.hpp"

namespace vx2cal {
namespace {

// These are the bits of Option::where: both is cal | health, so a test with & accepts a both
// option for either command.
enum Where : unsigned { cal = 1, health = 2, both = 3 };

using Apply = void (*)(Cli&, std::string_view opt, std::string_view value);

struct Option {
  char short_name;        // 0: none
  std::string_view name;  // long name without the dashes
  std::string_view arg;   // value placeholder; empty for a switch
  unsigned where;         // the commands that take it
  std::string_view help;
  Apply apply;
};

// The whole text must be a finite number, so from_chars stopping early, as on '5x', is an error;
// the value must then lie in lo..hi, inclusive.
double to_real(std::string_view opt, std::string_view v, double lo, double hi) {
  double x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc{} || end != v.data() + v.size() || v.empty() || !std::isfinite(x))
    throw UsageError("--" + std::string(opt) + ": '" + std::string(v) + "' is not a number");
  if (x < lo || x > hi) {
    char buf[96];
    // The range goes into the message through %g, for example 2..1000 for --sigma.
    std::snprintf(buf, sizeof buf, "%g..%g", lo, hi);
    throw UsageError("--" + std::string(opt) + ": '" + std::string(v) + "' is outside " + buf);
  }
  return x;
}

// The order here is the order of the help text; a lambda uses the option name only when it calls
// to_real, which needs the name for its messages.
const Option options[] = {
    {0, "vanadium", "FILE", cal,
     "scale factors from the flat level of the vanadium scan FILE (.vx2 or .raw) instead of the overlaps",
     [](Cli& c, std::string_view, std::string_view v) { c.vanadium = v; }},
    {0, "csv", "", cal, "print detector,scale,scale_su,zero,zero_su lines for scripts instead of the tables",
     [](Cli& c, std::string_view, std::string_view) { c.csv = true; }},
    {0, "write-header", "SCAN", cal,
     "write a copy of the scan file SCAN (.vx2) with the new scale factors and zero offsets to the file of -o",
     [](Cli& c, std::string_view, std::string_view v) { c.write_header = v; }},
    {'o', "output", "FILE", cal, "the copy written by --write-header; an existing FILE is kept unless --force",
     [](Cli& c, std::string_view, std::string_view v) { c.output = v; }},
    {0, "svg", "FILE", health, "also draw the health report as a picture (SVG) in FILE",
     [](Cli& c, std::string_view, std::string_view v) { c.svg = v; }},
    {0, "force", "", both, "replace an existing output file",
     [](Cli& c, std::string_view, std::string_view) { c.force = true; }},
    {0, "sigma", "N", health, "a spike is a single point more than N sigma from its neighbours (default 5)",
     [](Cli& c, std::string_view o, std::string_view v) { c.sigma = to_real(o, v, 2, 1000); }},
    {0, "max-shift", "DEG", both,
     "largest difference of neighbouring zero offsets searched, degrees (default 0.20)",
     [](Cli& c, std::string_view o, std::string_view v) { c.overlap.max_shift = to_real(o, v, 0.01, 2); }},
    {0, "min-contrast", "N", both,
     "an overlap is used when its strongest peak stands N sigma above its surroundings in both detectors (default 20)",
     [](Cli& c, std::string_view o, std::string_view v) { c.overlap.min_contrast = to_real(o, v, 1, 1e6); }},
    {'h', "help", "", both, "print this text and exit",
     [](Cli& c, std::string_view, std::string_view) { c.action = Cli::Action::help; }},
    {0, "version", "", both, "print the version and exit",
     [](Cli& c, std::string_view, std::string_view) { c.action = Cli::Action::version; }},
};

}  // namespace

Cli parse_command_line(int argc, const char* const* argv) {
  Cli c;
  int i = 1;
  // 'health' is a subcommand only as the first argument; anywhere else it is taken as a file name.
  if (argc > 1 && std::string_view(argv[1]) == "health") {
    c.action = Cli::Action::health;
    ++i;
  }
  const bool is_health = c.action == Cli::Action::health;
  const std::string see = is_health ? "; see 'vx2cal health --help'" : "; see 'vx2cal --help'";
  bool only_files = false;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone '-', an empty argument and anything not starting with '-' are files, and so is
    // everything after '--'.
    if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
      c.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    const vx::OptionArg split = vx::split_option(arg);
    arg = split.option;
    std::string_view value = split.value;
    const bool inline_value = split.inline_value;
    const Option* o = vx::find_option(std::span<const Option>(options), arg);
    // An option that belongs to the other command gets its own message, so 'vx2cal --svg' says it
    // is not an option of the calibration.
    if (!o || !(o->where & (is_health ? health : cal))) {
      std::string what = o ? " is not an option of " + std::string(is_health ? "vx2cal health" : "the calibration")
                           : " is not an option";
      throw UsageError("'" + std::string(arg) + "'" + what + see);
    }
    // A switch refuses an inline value; an option that takes an argument and has none inline takes
    // the next word, even one starting with '-'.
    if (o->arg.empty()) {
      if (inline_value) throw UsageError("--" + std::string(o->name) + " takes no value" + see);
    } else if (!inline_value) {
      if (i + 1 >= argc) throw UsageError("--" + std::string(o->name) + " needs a value " + std::string(o->arg) + see);
      value = argv[++i];
    }
    o->apply(c, o->name, value);
  }
  // Help and version skip the checks below, though an invalid option anywhere on the line has
  // already thrown.
  if (c.action == Cli::Action::help || c.action == Cli::Action::version) return c;
  // vanadium is a calibration-only option, so the health subcommand always needs a scan.
  if (c.files.empty() && c.vanadium.empty())
    throw UsageError(std::string(is_health ? "no scan given" : "no scan (and no --vanadium) given") + see);
  // -o and --write-header must be given together.
  if (!c.write_header.empty() && c.output.empty()) throw UsageError("--write-header needs -o FILE for the copy" + see);
  if (c.write_header.empty() && !c.output.empty()) throw UsageError("-o is only for the copy of --write-header" + see);
  return c;
}

std::string usage_text(bool is_health) {
  std::string s =
      is_health
          ? "Usage: vx2cal health [OPTION]... SCAN...\n"
            "Reports the health of every detector of each scan (.vx2 or .raw): points, dead\n"
            "channels, spikes, the overlap chi-square against each neighbour, and the drift of its\n"
            "efficiency and zero offset against the header's values, with a verdict (ok, check,\n"
            "bad) per detector.\n"
          : "Usage: vx2cal [OPTION]... SCAN...\n"
            "       vx2cal --vanadium FILE [OPTION]... [SCAN]...\n"
            "       vx2cal health [OPTION]... SCAN...\n"
            "Refines the detector scale factors and zero offsets of the diffractometer VX2 from\n"
            "the overlaps of neighbouring detectors in one or more scans (.vx2 or .raw), or the\n"
            "scale factors from a vanadium scan, with standard uncertainties from the counting\n"
            "statistics. Overlaps fix only ratios of scale factors and differences of zero\n"
            "offsets: each chain of linked detectors is normalised so that its mean equals the\n"
            "mean of the header's values over the same detectors, leaving out a header value\n"
            "that stands out from the rest of the chain. A chain of two detectors cannot tell\n"
            "which of its header values is wrong: its values are printed, not written.\n";
  s += "\nOptions:\n";
  for (const Option& o : options) {
    // Only the options of the command whose help is shown are listed.
    if (!(o.where & (is_health ? health : cal))) continue;
    s += vx::option_help(o.short_name, o.name, o.arg, o.help);
  }
  s += is_health ? "\nExit status: 0 when every scan was reported (whatever the verdicts), 1 when a file\n"
                   "cannot be read or written, 2 when the command line cannot be run.\n"
                 : "\nExit status: 0 when the calibration was printed (and written), 1 when a file cannot\n"
                   "be read or written, 2 when the command line cannot be run.\n";
  return s;
}

}  // namespace vx2cal
