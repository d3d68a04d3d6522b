/*
 * Parses the vx2sim command line with one table of Option entries. Each entry holds a short name,
 * a long name, a value placeholder, help text and an apply function that writes into Cli.
 * parse_command_line walks argv and splits inline values with vx::split_option. It finds the
 * entry, takes a needed value from the next argument when none was given inline, and calls apply.
 * Every problem throws UsageError, whose message names the option and the value. usage_text prints
 * help from the same table, so the help and the parser list the same options. A repeated option
 * overwrites its earlier value, except for the options that append to a list.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "tool_options.hpp"
#include "phases.hpp"

namespace vx2sim {
namespace {

using Apply = void (*)(Cli&, std::string_view opt, std::string_view value);

// apply receives the long name so that converter errors can name the option whichever spelling the
// user typed.
struct Option {
  char short_name;        // 0: none
  std::string_view name;  // long name without the dashes
  std::string_view arg;   // value placeholder; empty for a switch
  std::string_view help;
  Apply apply;
};

// Builds messages such as "--points: 'abc' is not a whole number".
[[noreturn]] void bad(std::string_view opt, std::string_view value, std::string_view what) {
  throw UsageError("--" + std::string(opt) + ": '" + std::string(value) + "' " + std::string(what));
}

// The whole string must be consumed: "12x" and "" fail, and so do a leading '+' and values beyond
// int64, because from_chars refuses them. A well-formed number outside lo..hi fails with the
// range, so --points 0 gives "is outside 1..1100".
std::int64_t to_int(std::string_view opt, std::string_view v, std::int64_t lo, std::int64_t hi) {
  std::int64_t x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc{} || end != v.data() + v.size() || v.empty()) bad(opt, v, "is not a whole number");
  if (x < lo || x > hi) bad(opt, v, "is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return x;
}

// The same whole-string check, for any unsigned 64-bit value. from_chars on an unsigned type does
// not accept '-', so "-1" is refused.
std::uint64_t to_seed(std::string_view opt, std::string_view v) {
  std::uint64_t x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc{} || end != v.data() + v.size() || v.empty())
    bad(opt, v, "is not a whole number from 0 to 18446744073709551615");
  return x;
}

// Besides the whole-string check, "inf" and "nan" parse but are rejected by the isfinite test. No
// range is checked here; each setting's bounds are left to later code.
double to_real(std::string_view opt, std::string_view v) {
  double x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc{} || end != v.data() + v.size() || v.empty() || !std::isfinite(x))
    bad(opt, v, "is not a number");
  return x;
}


// The first two pieces must end at a comma and the third must not. "1,2" fails at the second
// piece, which has no comma. "1,2,3,4" fails at the third, which still contains one. The settings
// change only after all three numbers have parsed.
void set_uvw(Cli& c, std::string_view opt, std::string_view v) {
  double x[3];
  std::string_view rest = v;
  for (int n = 0; n < 3; ++n) {
    size_t comma = rest.find(',');
    if ((n < 2) != (comma != std::string_view::npos)) bad(opt, v, "is not three numbers U,V,W");
    x[n] = to_real(opt, rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  c.settings.u = x[0];
  c.settings.v = x[1];
  c.settings.w = x[2];
}

// Splits at the first comma. The detector must be 1..32 and the rest must be a single number, so
// "3,1,2" fails because "1,2" is not a number. Each use appends an entry, so a repeated detector
// leaves several entries.
void set_header_zero(Cli& c, std::string_view opt, std::string_view v) {
  size_t comma = v.find(',');
  if (comma == std::string_view::npos) bad(opt, v, "is not a detector and a zero offset N,Z");
  int d = static_cast<int>(to_int(opt, v.substr(0, comma), 1, 32));
  c.settings.header_zero.push_back({d, to_real(opt, v.substr(comma + 1))});
}

// Same shape and checks as set_header_zero, for scale factors.
void set_header_scale(Cli& c, std::string_view opt, std::string_view v) {
  size_t comma = v.find(',');
  if (comma == std::string_view::npos) bad(opt, v, "is not a detector and a scale factor N,S");
  int d = static_cast<int>(to_int(opt, v.substr(0, comma), 1, 32));
  c.settings.header_scale.push_back({d, to_real(opt, v.substr(comma + 1))});
}

// An unknown name is refused, and the message lists every known phase from phases().
void set_phase(Cli& c, std::string_view opt, std::string_view v) {
  if (!find_phase(v)) {
    std::string names;
    for (const Phase& p : phases()) names += (names.empty() ? "" : ", ") + std::string(p.name);
    bad(opt, v, "is not a known phase (" + names + ")");
  }
  c.settings.phase = v;
}

// The order of this table is the order of the option help. Only --output and --help have short
// names. --truncate is checked here only against 0..1099. main later checks it against --points,
// because --points may come after it. --help and --version only set the action: later arguments
// are still parsed and can still throw.
const Option options[] = {
    {'o', "output", "FILE", "write the scan to FILE (default: standard output); an existing FILE is kept unless --force",
     [](Cli& c, std::string_view, std::string_view v) { c.output = v; }},
    {0, "truth", "FILE",
     "also write the true efficiency, scale factor, zero offset and background of every detector to FILE (CSV)",
     [](Cli& c, std::string_view, std::string_view v) { c.truth = v; }},
    {0, "force", "", "replace existing output files",
     [](Cli& c, std::string_view, std::string_view) { c.force = true; }},
    {0, "phase", "NAME", "the sample: si, ni or rutile (default si)", set_phase},
    {0, "vanadium", "", "a vanadium scan: flat incoherent scattering, no Bragg lines, no extra backgrounds",
     [](Cli& c, std::string_view, std::string_view) { c.settings.vanadium = true; }},
    {0, "wavelength", "A", "neutron wavelength in angstrom, written with 4 decimals (default 1.5401)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.wavelength = to_real(o, v); }},
    {0, "points", "N", "points per detector, 1..1100 (default 400)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.points = static_cast<int>(to_int(o, v, 1, 1100)); }},
    {0, "start", "DEG", "two-theta of point 1 of detector 1, whole hundredths of a degree (default 1.30)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.start = to_real(o, v); }},
    {0, "step", "DEG", "step in two-theta, whole hundredths of a degree (default 0.02)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.step = to_real(o, v); }},
    {0, "detectors", "N", "number of detectors, 1..32, 5.0 degrees apart (20.0 when there are 5) (default 32)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.detectors = static_cast<int>(to_int(o, v, 1, 32)); }},
    {0, "time", "SEC", "counting time per point in seconds (default 60)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.time = to_real(o, v); }},
    {0, "monitor", "N", "monitor count per point written in the header, 0..99999999 (default 20000)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.monitor = to_int(o, v, 0, 99999999); }},
    {0, "prefactor", "N", "monitor prefactor written in the header, 0..99999 (default 5)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.prefactor = static_cast<int>(to_int(o, v, 0, 99999)); }},
    {0, "temperature", "K", "sample temperature in kelvin (default 295)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.temperature = to_real(o, v); }},
    {0, "uvw", "U,V,W",
     "peak widths: FWHM^2 = U tan^2(theta) + V tan(theta) + W in degrees^2 (default 0.1005,-0.1660,0.1033)", set_uvw},
    {0, "seed", "N", "seed of the counting noise, count times and temperatures (default 1)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.seed = to_seed(o, v); }},
    {0, "sample-seed", "N", "seed of the detector efficiencies, zero offsets and backgrounds (default 1)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.sample_seed = to_seed(o, v); }},
    {0, "dead", "N", "detector N counts nothing (may be repeated)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.dead.push_back(static_cast<int>(to_int(o, v, 1, 32))); }},
    {0, "spiky", "N", "detector N has a few single-point bursts of 1000 counts (may be repeated)",
     [](Cli& c, std::string_view o, std::string_view v) { c.settings.spiky.push_back(static_cast<int>(to_int(o, v, 1, 32))); }},
    {0, "header-nominal", "",
     "write scale factor 1.000 and zero offset 0.00 for every detector in the header (an uncalibrated "
     "instrument); the counts and --truth keep the true values",
     [](Cli& c, std::string_view, std::string_view) { c.settings.header_nominal = true; }},
    {0, "header-zero", "N,Z",
     "write zero offset Z (hundredths of a degree) for detector N in the header instead of its true one "
     "(may be repeated)",
     set_header_zero},
    {0, "header-scale", "N,S",
     "write scale factor S for detector N in the header instead of its true one (may be repeated)",
     set_header_scale},
    {0, "truncate", "N", "end the file inside point N+1, as an aborted measurement (N below the number of points)",
     [](Cli& c, std::string_view o, std::string_view v) { c.truncate = static_cast<std::size_t>(to_int(o, v, 0, 1099)); }},
    {0, "crlf", "", "end lines with CR LF instead of LF",
     [](Cli& c, std::string_view, std::string_view) { c.crlf = true; }},
    {0, "title", "TEXT", "title line of the scan; tessup keeps its first 50 characters (default: the sample)",
     [](Cli& c, std::string_view, std::string_view v) { c.settings.title = v; }},
    {0, "date", "TEXT", "date of the scan, at most 11 characters (default 12-DEC-2026)",
     [](Cli& c, std::string_view, std::string_view v) { c.settings.date = v; }},
    {0, "mono", "TEXT", "monochromator designation, at most 5 characters (default CU311)",
     [](Cli& c, std::string_view, std::string_view v) { c.settings.mono = v; }},
    {'h', "help", "", "print this text and exit",
     [](Cli& c, std::string_view, std::string_view) { c.action = Cli::Action::help; }},
    {0, "version", "", "print the version and exit",
     [](Cli& c, std::string_view, std::string_view) { c.action = Cli::Action::version; }},
};

}  // namespace

// Each value comes either inline or from the next argument. A value taken from the next argument
// is not checked for a leading dash, so "--output --force" sets the output to "--force".
Cli parse_command_line(int argc, const char* const* argv) {
  Cli c;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const vx::OptionArg split = vx::split_option(arg);
    arg = split.option;
    std::string_view value = split.value;
    const bool inline_value = split.inline_value;
    const Option* o = vx::find_option(std::span<const Option>(options), arg);
    if (!o) {
      // A lone "-" is reported as an unexpected argument, not as an unknown option.
      if (arg.size() > 1 && arg[0] == '-')
        throw UsageError("unknown option '" + std::string(arg) + "'; see 'vx2sim --help'");
      throw UsageError("unexpected argument '" + std::string(arg) + "'; see 'vx2sim --help'");
    }
    // A switch given an inline value is refused rather than the value being ignored.
    if (o->arg.empty()) {
      if (inline_value) throw UsageError("--" + std::string(o->name) + " takes no value; see 'vx2sim --help'");
    } else if (!inline_value) {
      // A missing value at the end of the line is reported with the option's placeholder, for
      // example "--points needs a value N".
      if (i + 1 >= argc)
        throw UsageError("--" + std::string(o->name) + " needs a value " + std::string(o->arg) +
                         "; see 'vx2sim --help'");
      value = argv[++i];
    }
    o->apply(c, o->name, value);
  }
  return c;
}

std::string usage_text() {
  std::string s =
      "Usage: vx2sim [OPTION]...\n"
      "Writes a simulated scan file (.vx2) of the 32-detector powder diffractometer VX2:\n"
      "the powder lines of a sample, or the flat scattering of vanadium, seen by detectors\n"
      "that each have their own efficiency, zero offset and background, with Poisson\n"
      "counting noise. The same options always give the same file.\n"
      "\n"
      "Options:\n";
  // Phase names are padded to this column so the descriptions line up. resize would also cut a
  // name of 24 or more characters.
  const size_t col = 24;
  for (const Option& o : options) {
    s += vx::option_help(o.short_name, o.name, o.arg, o.help);
  }
  s += "\nPhases:\n";
  for (const Phase& p : phases()) {
    std::string left = "  " + std::string(p.name);
    left.resize(col, ' ');
    s += left + std::string(p.description) + "\n";
  }
  s +=
      "\n"
      "Exit status: 0 when the scan was written, 1 when an output file cannot be written,\n"
      "2 when the command line cannot be run.\n";
  return s;
}

}  // namespace vx2sim
