// vx2 health: the health of every detector of each scan, as a table and,
// with --svg, a picture.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"
#include "detector_health.hpp"
#include "health_svg.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "overlap_options.hpp"
#include "scans.hpp"

namespace vx2 {
namespace {

using namespace cal;

// health_main copies overlap and sigma into HealthSettings; svg and force only steer the writing
// of the picture.
struct HealthCli {
  OverlapSettings overlap;
  double sigma = 5;  // spikes beyond this many sigma
  std::string svg;   // --svg FILE
  bool force = false;
};

using O = vx::cli::Option<HealthCli>;

// The shared options are the templates instantiated for HealthCli and act on the same object as
// the lambdas here.
const O options[] = {
    {{0, "svg", "FILE", "also draw the health report as a picture (SVG) in FILE"},
     [](HealthCli& c, std::string_view v) { c.svg = v; }},
    force_option<HealthCli>,
    {{0, "sigma", "N", "a spike is a single point more than N sigma from its neighbours (default 5)"},
     [](HealthCli& c, std::string_view v) { c.sigma = vx::cli::number(v, 2, 1000); }},
    max_shift_option<HealthCli>,
    min_contrast_option<HealthCli>,
};

// With no max_operands, any number of scans may be given.
const vx::cli::Command command{
    .name = "vx2 health",
    .synopsis = {"[OPTION]... SCAN..."},
    .description = "Reports the health of every detector of each scan (.vx2 or .raw): points, dead channels, spikes, the "
        "overlap chi-square against each neighbour, and the drift of its efficiency and zero offset against the "
        "header's values, with a verdict (ok, check, bad) per detector.",
    .exit_status = "0 when every scan was reported (whatever the verdicts), "
        "1 when a file cannot be read or written, 2 when the command line cannot be run.",
    .operand = "SCAN",
    .min_operands = 1,
};

int fail(const std::string& message) {
  vx::cli::error(command.name, message);
  return status_failure;
}

}  // namespace

int health_main(int argc, char** argv) {
  HealthCli cli;
  std::vector<std::string> files;
  if (auto done = vx::cli::parse(command, options, argc, argv, cli, files)) return *done;

  std::vector<Scan> scans;
  std::string error;
  // Every scan is read before any is reported, so one unreadable file ends the run with status 1
  // and no table printed.
  if (!load_all(command.name, files, scans, error)) return fail(error);
  HealthSettings hs;
  hs.overlap = cli.overlap;
  hs.sigma = cli.sigma;
  std::vector<Health> reports;
  std::string text;
  // Each report is kept so that the picture draws every scan; the tables are separated by one
  // blank line.
  for (const Scan& s : scans) {
    reports.push_back(health(s, hs));
    if (!text.empty()) text += "\n";
    text += health_table(reports.back());
  }
  // The picture is written before the tables, so a failed write returns 1 with nothing printed;
  // inputs lets write_output_file see the scans.
  if (!cli.svg.empty()) {
    std::string why;
    if (!vx::write_output_file(cli.svg, health_svg(reports, hs), {.replace = cli.force, .inputs = files}, why))
      return fail(cli.svg + ": " + why);
  }
  // Verdicts never change the status: a detector judged check or bad still gives 0, and only a
  // short or failed write gives 1.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail("standard output: cannot write");
  return 0;
}

}  // namespace vx2
