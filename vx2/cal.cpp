// vx2 cal: detector scale factors and zero offsets from the overlaps of
// neighbouring detectors, or the scale factors from a vanadium scan.
#include <cstdio>
#include <string>
#include <vector>

#include "calibrate.hpp"
#include "commands.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "overlap_options.hpp"
#include "report.hpp"
#include "scanfile.hpp"
#include "scans.hpp"

namespace vx2 {
namespace {

using namespace cal;

// Filled only by the option lambdas below. write_header and output must be given together, as
// cal_main checks before any file is read.
struct CalSettings {
  OverlapSettings overlap;
  std::string vanadium;      // --vanadium FILE
  bool csv = false;
  std::string write_header;  // --write-header SCAN.vx2
  std::string output;        // -o FILE
  bool force = false;
};

using O = vx::cli::Option<CalSettings>;

// Each entry stores its argument in CalSettings. The force, max-shift and min-contrast entries are
// shared option templates, so max-shift and min-contrast fill cli.overlap.
const O options[] = {
    {{0, "vanadium", "FILE",
      "scale factors from the flat level of the vanadium scan FILE (.vx2 or .raw) instead of the overlaps"},
     [](CalSettings& c, std::string_view v) { c.vanadium = v; }},
    {{0, "csv", "", "print detector,scale,scale_su,zero,zero_su lines for scripts instead of the tables"},
     [](CalSettings& c, std::string_view) { c.csv = true; }},
    {{0, "write-header", "SCAN",
      "write a copy of the scan file SCAN (.vx2) with the new scale factors and zero offsets to the file of -o"},
     [](CalSettings& c, std::string_view v) { c.write_header = v; }},
    {{'o', "output", "FILE", "the copy written by --write-header; an existing FILE is kept unless --force"},
     [](CalSettings& c, std::string_view v) { c.output = v; }},
    force_option<CalSettings>,
    max_shift_option<CalSettings>,
    min_contrast_option<CalSettings>,
};

// Used both for the help text and as the prefix of every error message printed by fail and
// usage_error.
const vx::cli::Command command{
    .name = "vx2 cal",
    .synopsis = {"[OPTION]... SCAN...", "--vanadium FILE [OPTION]... [SCAN]..."},
    .description = "Refines the detector scale factors and zero offsets of the diffractometer VX2 from the overlaps of "
        "neighbouring detectors in one or more scans (.vx2 or .raw), or the scale factors from a vanadium scan, with "
        "standard uncertainties from the counting statistics. Overlaps fix only ratios of scale factors and "
        "differences of zero offsets: each chain of linked detectors is normalised so that its mean equals the mean "
        "of the header's values over the same detectors, leaving out a header value that stands out from the rest of "
        "the chain. A chain of two detectors cannot tell which of its header values is wrong: its values are printed, "
        "not written.",
    .exit_status = "0 when the calibration was printed (and written), "
        "1 when a file cannot be read or written, 2 when the command line cannot be run.",
    .operand = "SCAN",
};

// Prints the message under the command's name and returns status_failure, the status used for
// files that cannot be read or written.
int fail(const std::string& message) {
  vx::cli::error(command.name, message);
  return status_failure;
}

// True only when every byte was written and the flush succeeded, so a full or closed standard
// output is reported instead of being lost.
bool put(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

// Parses the options, loads the scans and any vanadium, checks that every file has the same number
// of detectors, calibrates, renders the report, writes the --write-header copy if asked, and only
// then prints the report.
int cal_main(int argc, char** argv) {
  CalSettings cli;
  std::vector<std::string> files;
  // parse hands back a status when the run ends there; otherwise it fills cli and files.
  if (auto done = vx::cli::parse(command, options, argc, argv, cli, files)) return *done;
  // A vanadium alone is enough. calibrate then leaves every zero offset undetermined, because
  // have_zero is false.
  if (files.empty() && cli.vanadium.empty()) return vx::cli::usage_error(command, "no scan (and no --vanadium) given");
  if (!cli.write_header.empty() && cli.output.empty())
    return vx::cli::usage_error(command, "--write-header needs -o FILE for the copy");
  if (cli.write_header.empty() && !cli.output.empty())
    return vx::cli::usage_error(command, "-o is only for the copy of --write-header");

  std::vector<Scan> scans;
  std::string error;
  if (!load_all(command.name, files, scans, error)) return fail(error);
  Scan vanadium;
  if (!cli.vanadium.empty()) {
    std::vector<Scan> v;
    if (!load_all(command.name, {cli.vanadium}, v, error)) return fail(error);
    vanadium = std::move(v.front());
  }
  // The detector count comes from the first scan, or from the vanadium when there are no scans.
  // calibrate indexes every scan by this count, so a mismatch must stop the run here.
  const size_t n = scans.empty() ? vanadium.detectors.size() : scans.front().detectors.size();
  for (const Scan& s : scans)
    if (s.detectors.size() != n)
      return fail(s.path + ": " + std::to_string(s.detectors.size()) + " detectors, " + scans.front().path + " has " +
                  std::to_string(n));
  if (!cli.vanadium.empty() && vanadium.detectors.size() != n)
    return fail(vanadium.path + ": " + std::to_string(vanadium.detectors.size()) + " detectors, the scans have " +
                std::to_string(n));
  // A null vanadium pointer selects scale factors from the overlap ratios.
  const Calibration result = calibrate(scans, cli.vanadium.empty() ? nullptr : &vanadium, cli.overlap);

  std::string text;
  // The report is rendered before the copy is written, so if the header blocks cannot be written
  // the command exits before any file is created.
  try {
    text = cli.csv ? csv(result) : table(result) + "\n" + header_blocks(result);
  } catch (const vx::scan::WriteError& e) {
    return fail(std::string("the header blocks cannot be written: ") + e.what());
  }
  if (!cli.write_header.empty()) {
    // The copy: the scan's own text with only the two blocks replaced.
    Scan target;
    std::string warning, content;
    // The target may be a scan that is not among the operands. Its detector count must still match
    // the calibration's.
    if (!load(cli.write_header, target, error, warning)) return fail(error);
    if (target.detectors.size() != n)
      return fail(cli.write_header + ": " + std::to_string(target.detectors.size()) +
                  " detectors, the calibration has " + std::to_string(n));
    if (!read_file(cli.write_header, content, error)) return fail(error);
    // The target's current header values are passed to with_factors together with the new ones.
    std::vector<double> old_scale, old_zero;
    for (const Detector& d : target.detectors) {
      old_scale.push_back(d.scale);
      old_zero.push_back(d.zero);
    }
    std::string copy;
    try {
      copy = vx::scan::with_factors(content, old_scale, old_zero, new_scales(result), new_zeros(result));
    } catch (const vx::scan::WriteError& e) {
      return fail(cli.write_header + ": " + e.what());
    }
    // Every file that was read is listed as an input for write_output_file. An existing -o file is
    // kept unless --force sets replace.
    std::vector<std::string> inputs = files;
    inputs.push_back(cli.write_header);
    if (!cli.vanadium.empty()) inputs.push_back(cli.vanadium);
    std::string why;
    if (!vx::write_output_file(cli.output, copy, {.replace = cli.force, .inputs = inputs}, why))
      return fail(cli.output + ": " + why);
  }
  // The report goes out only after the copy has been written. A failed copy therefore leaves
  // standard output empty.
  if (!put(text)) return fail("standard output: cannot write");
  return 0;
}

}  // namespace vx2
