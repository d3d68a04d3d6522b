// vx2 sim: writes a simulated instrument scan file (.vx2), and with --truth
// the truth behind every detector.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "instrument.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "phases.hpp"
#include "scanfile.hpp"
#include "simulate.hpp"

namespace vx2 {
namespace {

using sim::Settings;

// Only model reaches the simulation. The other fields decide where and how the formatted text is
// written.
struct SimSettings {
  Settings model;
  std::string output;  // empty or "-": standard output
  std::string truth;   // empty: no truth file
  bool force = false;
  bool crlf = false;
  std::optional<std::size_t> truncate;  // points written before the abort
};

using vx::cli::BadValue;

// Builds "'VALUE' WHAT" and throws it as BadValue out of an option setter.
[[noreturn]] void bad(std::string_view value, std::string_view what) {
  std::string m = "'";
  m.append(value).append("' ").append(what);
  throw BadValue(m);
}

// Detector numbers are limited to 1..vx::instrument::detectors, which the static_assert below pins
// to 32.
int detector(std::string_view v) { return static_cast<int>(vx::cli::whole(v, 1, vx::instrument::detectors)); }

// The whole text must be digits that fit in 64 bits. For example, "12x" stops before x and is
// refused, "-1" fails to parse, and a value past the maximum gives result_out_of_range.
std::uint64_t seed(std::string_view v) {
  std::uint64_t x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size())
    bad(v, "is not a whole number from 0 to 18446744073709551615");
  return x;
}

// Exactly two commas are needed: the first two pieces must end at a comma and the third must not.
// So "1,2" fails at the second piece and "1,2,3,4" fails at the third. u, v and w are set only
// after all three pieces parse.
void set_uvw(SimSettings& c, std::string_view v) {
  double x[3];
  std::string_view rest = v;
  for (int n = 0; n < 3; ++n) {
    const size_t comma = rest.find(',');
    if ((n < 2) != (comma != std::string_view::npos)) bad(v, "is not three numbers U,V,W");
    x[n] = vx::cli::number(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  c.model.u = x[0];
  c.model.v = x[1];
  c.model.w = x[2];
}

// "N,X": a detector and a value.
std::pair<int, double> detector_value(std::string_view v, std::string_view what) {
  // Splits at the first comma, so "5,1.2" gives detector 5 and value 1.2. A text without a comma
  // is rejected with the caller's wording.
  const size_t comma = v.find(',');
  if (comma == std::string_view::npos) bad(v, what);
  return {detector(v.substr(0, comma)), vx::cli::number(v.substr(comma + 1))};
}

void set_phase(SimSettings& c, std::string_view v) {
  // An unknown name is refused with every name from sim::phases() listed, separated by commas.
  if (!sim::find_phase(v)) {
    std::string names;
    for (const sim::Phase& p : sim::phases()) names += (names.empty() ? "" : ", ") + std::string(p.name);
    bad(v, "is not a known phase (" + names + ")");
  }
  c.model.phase = v;
}

using O = vx::cli::Option<SimSettings>;

// Each entry pairs a help line with a setter that checks and stores one option's value. Range
// checks happen in these setters while the command line is parsed.
const O options[] = {
    {{'o', "output", "FILE",
      "write the scan to FILE (default: standard output); an existing FILE is kept unless --force"},
     [](SimSettings& c, std::string_view v) { c.output = v; }},
    {{0, "truth", "FILE",
      "also write the true efficiency, scale factor, zero offset and background of every detector to FILE (CSV)"},
     [](SimSettings& c, std::string_view v) { c.truth = v; }},
    {{0, "force", "", "replace existing output files"}, [](SimSettings& c, std::string_view) { c.force = true; }},
    {{0, "phase", "NAME", "the sample: si, ni or rutile (default si)"}, set_phase},
    {{0, "vanadium", "", "a vanadium scan: flat incoherent scattering, no Bragg lines, no extra backgrounds"},
     [](SimSettings& c, std::string_view) { c.model.vanadium = true; }},
    {{0, "wavelength", "A", "neutron wavelength in angstrom, written with 4 decimals (default 1.5401)"},
     [](SimSettings& c, std::string_view v) { c.model.wavelength = vx::cli::number(v); }},
    {{0, "points", "N", "points per detector, 1..1100 (default 400)"},
     [](SimSettings& c, std::string_view v) {
       // Points are limited to 1..vx::instrument::max_scan_points.
       c.model.points = static_cast<int>(vx::cli::whole(v, 1, vx::instrument::max_scan_points));
     }},
    {{0, "start", "DEG", "two-theta of point 1 of detector 1, whole hundredths of a degree (default 1.30)"},
     [](SimSettings& c, std::string_view v) { c.model.start = vx::cli::number(v); }},
    {{0, "step", "DEG", "step in two-theta, whole hundredths of a degree (default 0.02)"},
     [](SimSettings& c, std::string_view v) { c.model.step = vx::cli::number(v); }},
    {{0, "detectors", "N", "number of detectors, 1..32, 5.0 degrees apart (20.0 when there are 5) (default 32)"},
     [](SimSettings& c, std::string_view v) { c.model.detectors = detector(v); }},
    {{0, "time", "SEC", "counting time per point in seconds (default 60)"},
     [](SimSettings& c, std::string_view v) { c.model.time = vx::cli::number(v); }},
    {{0, "monitor", "N", "monitor count per point written in the header, 0..99999999 (default 20000)"},
     [](SimSettings& c, std::string_view v) { c.model.monitor = vx::cli::whole(v, 0, 99999999); }},
    {{0, "prefactor", "N", "monitor prefactor written in the header, 0..99999 (default 5)"},
     [](SimSettings& c, std::string_view v) { c.model.prefactor = static_cast<int>(vx::cli::whole(v, 0, 99999)); }},
    {{0, "temperature", "K", "sample temperature in kelvin (default 295)"},
     [](SimSettings& c, std::string_view v) { c.model.temperature = vx::cli::number(v); }},
    {{0, "uvw", "U,V,W",
      "peak widths: FWHM^2 = U tan^2(theta) + V tan(theta) + W in degrees^2 (default 0.1005,-0.1660,0.1033)"},
     set_uvw},
    {{0, "seed", "N", "seed of the counting noise, count times and temperatures (default 1)"},
     [](SimSettings& c, std::string_view v) { c.model.seed = seed(v); }},
    {{0, "sample-seed", "N", "seed of the detector efficiencies, zero offsets and backgrounds (default 1)"},
     [](SimSettings& c, std::string_view v) { c.model.sample_seed = seed(v); }},
    {{0, "dead", "N", "detector N counts nothing (may be repeated)"},
     [](SimSettings& c, std::string_view v) { c.model.dead.push_back(detector(v)); }},
    {{0, "spiky", "N", "detector N has a few single-point bursts of 1000 counts (may be repeated)"},
     [](SimSettings& c, std::string_view v) { c.model.spiky.push_back(detector(v)); }},
    {{0, "header-nominal", "",
      "write scale factor 1.000 and zero offset 0.00 for every detector in the header (an uncalibrated "
      "instrument); the counts and --truth keep the true values"},
     [](SimSettings& c, std::string_view) { c.model.header_nominal = true; }},
    {{0, "header-zero", "N,Z",
      "write zero offset Z (hundredths of a degree) for detector N in the header instead of its true one "
      "(may be repeated)"},
     [](SimSettings& c, std::string_view v) {
       // Repeated --header-zero options append, so several detectors can be overridden.
       c.model.header_zero.push_back(detector_value(v, "is not a detector and a zero offset N,Z"));
     }},
    {{0, "header-scale", "N,S",
      "write scale factor S for detector N in the header instead of its true one (may be repeated)"},
     [](SimSettings& c, std::string_view v) {
       c.model.header_scale.push_back(detector_value(v, "is not a detector and a scale factor N,S"));
     }},
    {{0, "truncate", "N", "end the file inside point N+1, as an aborted measurement (N below the number of points)"},
     [](SimSettings& c, std::string_view v) {
       // Only the instrument's maximum is checked here. The comparison against --points comes
       // after parsing, because --points may follow --truncate on the command line.
       c.truncate = static_cast<std::size_t>(vx::cli::whole(v, 0, vx::instrument::max_scan_points - 1));
     }},
    {{0, "crlf", "", "end lines with CR LF instead of LF"}, [](SimSettings& c, std::string_view) { c.crlf = true; }},
    {{0, "title", "TEXT", "title line of the scan; tessup keeps its first 50 characters (default: the sample)"},
     [](SimSettings& c, std::string_view v) { c.model.title = v; }},
    {{0, "date", "TEXT", "date of the scan, at most 11 characters (default 12-DEC-2026)"},
     [](SimSettings& c, std::string_view v) { c.model.date = v; }},
    {{0, "mono", "TEXT", "monochromator designation, at most 5 characters (default CU311)"},
     [](SimSettings& c, std::string_view v) { c.model.mono = v; }},
};

// The help text's list of phases.
std::string phases_text() {
  std::string s = "Phases:\n";
  for (const sim::Phase& p : sim::phases()) {
    std::string left = "  " + std::string(p.name);
    // Each name is padded to a 24-column field, and a name longer than 22 characters is cut.
    left.resize(24, ' ');
    s += left + std::string(p.description) + "\n";
  }
  return s;
}

// The instrument records its own file name in capitals.
std::string recorded_name(const std::string& output) {
  // Only the base name is recorded, in capitals and at most 12 characters. For example,
  // "out/scan_a.vx2" gives "SCAN_A.VX2", and standard output gives "VX2SIM.VX2".
  std::string base = output.empty() ? "VX2SIM.VX2" : std::filesystem::path(output).filename().string();
  for (char& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return base.substr(0, 12);
}

// Guards the help and description texts, which state 32 detectors outright.
static_assert(vx::instrument::detectors == 32, "the help texts of vx2 sim name 32 detectors");

}  // namespace

// Parses options, checks the combinations a single option cannot check, simulates and formats
// everything in memory, then writes the files and finally standard output.
int sim_main(int argc, char** argv) {
  const vx::cli::Command command{
      .name = "vx2 sim",
      .synopsis = {"[OPTION]..."},
      .description = "Writes a simulated scan file (.vx2) of the 32-detector powder diffractometer VX2: the powder lines of a "
          "sample, or the flat scattering of vanadium, seen by detectors that each have their own efficiency, zero "
          "offset and background, with Poisson counting noise. The same options always give the same file.",
      .exit_status = "0 when the scan was written, 1 when an output file cannot be written, 2 when the command line "
          "cannot be run.",
      .operand = "",
      .min_operands = 0,
      .max_operands = 0,
      .more = phases_text(),
  };
  SimSettings cli;
  std::vector<std::string> operands;
  // A value here means parsing already ended the run, for example after help or a bad option, and
  // it is the exit status.
  if (auto done = vx::cli::parse(command, options, argc, argv, cli, operands)) return *done;
  // For example, with --points 400, --truncate 399 is accepted and 400 is refused.
  if (cli.truncate && *cli.truncate >= static_cast<std::size_t>(cli.model.points))
    return vx::cli::usage_error(command, "--truncate: " + std::to_string(*cli.truncate) +
                                             " is not below the number of points (" +
                                             std::to_string(cli.model.points) + ")");
  const bool to_stdout = cli.output.empty() || cli.output == "-";
  // The two paths are compared as written, so only identical strings are caught.
  if (!to_stdout && cli.output == cli.truth) return vx::cli::usage_error(command, "--truth: the same file as --output");

  // Everything is made before any file is touched: a refused setting leaves
  // no file behind.
  cli.model.file_name = recorded_name(to_stdout ? std::string() : cli.output);
  std::string scan, truth;
  try {
    // Setting and formatting errors from the simulation and the writer are reported as usage
    // errors, like bad options.
    sim::Simulation simulation = sim::simulate(cli.model);
    vx::scan::WriteOptions o;
    o.crlf = cli.crlf;
    o.cut_after_point = cli.truncate;
    scan = vx::scan::format(simulation.scan, o);
    if (!cli.truth.empty()) truth = sim::truth_csv(simulation);
  } catch (const sim::SettingsError& e) {
    return vx::cli::usage_error(command, e.what());
  } catch (const vx::scan::WriteError& e) {
    return vx::cli::usage_error(command, e.what());
  }

  // Both files are complete beside their targets before either is put in
  // place; after a failure neither is left behind, and old files stay.
  struct Target {
    // The references point at cli's paths and at the local strings, which outlive every use of
    // targets.
    const std::string& path;
    const std::string& content;
  };
  // The truth file is staged and committed first, then the scan file. Standard output is never
  // staged.
  std::vector<Target> targets;
  if (!cli.truth.empty()) targets.push_back({cli.truth, truth});
  if (!to_stdout) targets.push_back({cli.output, scan});
  std::vector<vx::OutputFile> staged(targets.size());
  std::string why;
  for (size_t k = 0; k < targets.size(); ++k)
    if (!staged[k].stage(targets[k].path, targets[k].content, {.replace = cli.force}, why)) {
      vx::cli::error(command.name, targets[k].path + ": " + why);
      return status_failure;
    }
  // Commits start only after every target was staged without error.
  for (size_t k = 0; k < targets.size(); ++k)
    if (!staged[k].commit(why)) {
      vx::cli::error(command.name, targets[k].path + ": " + why);
      return status_failure;
    }
  // Standard output is written last, after any files are in place. A short write or a failed flush
  // gives status_failure with errno's message.
  if (to_stdout && (std::fwrite(scan.data(), 1, scan.size(), stdout) != scan.size() || std::fflush(stdout) != 0)) {
    vx::cli::error(command.name, std::string("standard output: ") + std::strerror(errno));
    return status_failure;
  }
  return 0;
}

}  // namespace vx2
