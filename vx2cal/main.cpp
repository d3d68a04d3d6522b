// vx2cal: detector scale factors and zero offsets from the overlaps of
// neighbouring detectors (or a vanadium scan), and the detectors' health.
#include <cstdio>
#include <string>
#include <vector>

#include "calibrate.hpp"
#include "cli.hpp"
#include "health.hpp"
#include "health_svg.hpp"
#include "output.hpp"
#include "report.hpp"
#include "scanfile_edit.hpp"
#include "scans.hpp"
#include "version.hpp"

namespace {

using namespace vx2cal;

// Every error goes to stderr with the program's prefix, and the given status becomes the exit
// status.
int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vx2cal: %s\n", message.c_str());
  return status;
}

// Stops at the first file that cannot be loaded, with error set by load; a warning is printed and
// its file is still used.
bool load_all(const std::vector<std::string>& paths, std::vector<Scan>& scans, std::string& error) {
  for (const std::string& p : paths) {
    Scan s;
    std::string warning;
    if (!load(p, s, error, warning)) return false;
    if (!warning.empty()) std::fprintf(stderr, "vx2cal: warning: %s\n", warning.c_str());
    scans.push_back(std::move(s));
  }
  return true;
}

bool put(const std::string& text) {
  // Returns false on a short write or a failed flush, so a closed or full standard output gives
  // status 1 instead of a silent loss.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

int run_health(const Cli& cli) {
  std::vector<Scan> scans;
  std::string error;
  // All scans are loaded before any report, so an unreadable file gives no partial output.
  if (!load_all(cli.files, scans, error)) return fail(status_failure, error);
  HealthSettings hs;
  hs.overlap = cli.overlap;
  hs.sigma = cli.sigma;
  std::vector<Health> reports;
  std::string text;
  for (const Scan& s : scans) {
    reports.push_back(health(s, hs));
    if (!text.empty()) text += "\n";
    text += health_table(reports.back());
  }
  // The scans are passed as inputs, so write_file refuses to replace one of them with the SVG; the
  // SVG is written before the table, so a failure there prints no table.
  if (!cli.svg.empty() && !write_file(cli.svg, health_svg(reports, hs), cli.force, cli.files, error))
    return fail(status_failure, error);
  if (!put(text)) return fail(status_failure, "standard output: cannot write");
  return 0;
}

int run_calibration(const Cli& cli) {
  std::vector<Scan> scans;
  std::string error;
  if (!load_all(cli.files, scans, error)) return fail(status_failure, error);
  Scan vanadium;
  if (!cli.vanadium.empty()) {
    std::vector<Scan> v;
    if (!load_all({cli.vanadium}, v, error)) return fail(status_failure, error);
    vanadium = std::move(v.front());
  }
  // With only --vanadium, its detector count sets n; every scan, the vanadium and the header
  // target must match it.
  const size_t n = scans.empty() ? vanadium.detectors.size() : scans.front().detectors.size();
  for (const Scan& s : scans)
    if (s.detectors.size() != n)
      return fail(status_failure, s.path + ": " + std::to_string(s.detectors.size()) + " detectors, " +
                                      scans.front().path + " has " + std::to_string(n));
  if (!cli.vanadium.empty() && vanadium.detectors.size() != n)
    return fail(status_failure, vanadium.path + ": " + std::to_string(vanadium.detectors.size()) +
                                    " detectors, the scans have " + std::to_string(n));
  const Calibration cal = calibrate(scans, cli.vanadium.empty() ? nullptr : &vanadium, cli.overlap);

  std::string text;
  try {
    // The text is built before anything is written, so an error in the header blocks leaves no
    // copy behind.
    text = cli.csv ? csv(cal) : table(cal) + "\n" + header_blocks(cal);
  } catch (const vx::scan::WriteError& e) {
    return fail(status_failure, std::string("the header blocks cannot be written: ") + e.what());
  }
  if (!cli.write_header.empty()) {
    // The copy: the scan's own text with only the two blocks replaced.
    Scan target;
    std::string warning, content;
    if (!load(cli.write_header, target, error, warning)) return fail(status_failure, error);
    if (target.detectors.size() != n)
      return fail(status_failure, cli.write_header + ": " + std::to_string(target.detectors.size()) +
                                      " detectors, the calibration has " + std::to_string(n));
    // The file is read twice: load supplies the old factors, and read_file the exact text in which
    // with_factors replaces them.
    if (!read_file(cli.write_header, content, error)) return fail(status_failure, error);
    std::vector<double> old_scale, old_zero;
    for (const Detector& d : target.detectors) {
      old_scale.push_back(d.scale);
      old_zero.push_back(d.zero);
    }
    std::string copy;
    try {
      copy = vx::scan::with_factors(content, old_scale, old_zero, new_scales(cal), new_zeros(cal));
    } catch (const vx::scan::WriteError& e) {
      return fail(status_failure, cli.write_header + ": " + e.what());
    }
    // Every file read in this run counts as an input that the copy may not replace.
    std::vector<std::string> inputs = cli.files;
    inputs.push_back(cli.write_header);
    if (!cli.vanadium.empty()) inputs.push_back(cli.vanadium);
    if (!write_file(cli.output, copy, cli.force, inputs, error)) return fail(status_failure, error);
  }
  // The results are printed only after the copy, if one was asked for, has been written.
  if (!put(text)) return fail(status_failure, "standard output: cannot write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Cli cli;
  try {
    cli = parse_command_line(argc, argv);
  } catch (const UsageError& e) {
    return fail(status_usage, e.what());
  }
  switch (cli.action) {
    case Cli::Action::help:
      // The help text is chosen again from argv[1], because the action no longer says whether
      // 'health' was given.
      return put(usage_text(argc > 1 && std::string(argv[1]) == "health")) ? 0 : status_failure;
    case Cli::Action::version:
      vx::print_version("vx2cal");
      // A failed flush of the version text gives status 1.
      return std::fflush(stdout) == 0 ? 0 : status_failure;
    case Cli::Action::health:
      return run_health(cli);
    case Cli::Action::calibrate:
      break;
  }
  return run_calibration(cli);
}
