// vx2 check: every record of a GSAS data file (and of its instrument
// parameter file) that a refinement program would reject or misread, by
// record and point. What the readers do with each fault is the reason for
// each rule: a zero ESD on a positive intensity is a division by zero that
// fails the whole load; asterisks cannot be read; readers that ignore the
// point count take every pair of every record, pad pairs included; records
// are read as 80 columns ended by CR LF; the wavelength and zero come from
// the instrument file alone.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pattern.hpp"

namespace vx2 {

namespace {

// Characters of the instrument parameter file's name the writer holds.
constexpr size_t parm_name_width = 50;

const vx::cli::Command command{
    .name = "vx2 check",
    .synopsis = {"[OPTION]... FILE.gsas [FILE.inst]"},
    .description = "List every record of a GSAS data file that a refinement program would reject or misread: a positive "
        "intensity with ESD 0, a field of asterisks, pad pairs after the last point that are not 0. 0., a BANK record "
        "that disagrees with the data records, records that are not 80 characters ended by CR LF, a pattern without "
        "a single point of weight (ESD above 0), BANK start and step that put points outside -180 to 180 degrees or "
        "several points at one angle, a parameter-file record naming a file that is not beside it. The instrument "
        "parameter file (given, else the one the data file names, else the one beside it with the extension .inst) is "
        "checked for its wavelength, zero and profile records.",
    .exit_status = "0 and one line when there is nothing to report, "
        "1 when there is something to report or a file cannot be read, 2 when the command line cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
    .max_operands = 2,
};

// A value as the data file writes it: whole numbers with their trailing point.
std::string written(double v) {
  std::string s = number(v);
  return s.find_first_of(".e") == std::string::npos ? s + "." : s;
}

// Rules on the values themselves; the reader has reported what it could not read.
void value_rules(const vx::gsas::ReadResult& r, std::vector<vx::Problem>& out) {
  auto zero_esd = [&out](const vx::gsas::Point& p, int32_t point) {
    if (p.intensity > 0.0 && p.esd == 0.0)
      out.push_back({p.record, point,
                     "positive intensity " + number(p.intensity) +
                         " with ESD 0.: the reader divides by the ESD and the file fails to load",
                     false});
  };
  // A pattern without one point of weight: it loads, and holds nothing to
  // refine (a scan cut short before its first point still makes one).
  bool weighted = false;
  for (const vx::gsas::Point& p : r.points) weighted = weighted || p.esd > 0.0;
  if (!weighted && vx::first_unreadable(r.problems) == nullptr)
    out.push_back({r.bank_record, 0,
                   "no point of the " + std::to_string(r.points.size()) +
                       " has an ESD above 0.: the pattern holds nothing to refine",
                   false});
  int32_t point = 0;
  for (const vx::gsas::Point& p : r.points) zero_esd(p, ++point);
  for (const vx::gsas::Point& p : r.pads) {
    ++point;
    if (p.intensity != 0.0 || p.esd != 0.0)
      out.push_back({p.record, point,
                     "pad pair after the last point holds " + written(p.intensity) + " " + written(p.esd) +
                         ", not 0. 0.: readers that ignore the point count take it as a point",
                     false});
    zero_esd(p, point);
  }
}

// The instrument parameter file the parameter-file record names, as a
// refinement program finds it beside the data file; empty when the record
// names none, or names one that is not there.
std::string named_inst(const std::string& input, const vx::gsas::ReadResult& r) {
  if (r.parmfile.empty()) return {};
  namespace fs = std::filesystem;
  const fs::path named(r.parmfile);
  const fs::path path = named.is_absolute() ? named : fs::path(input).parent_path() / named;
  std::error_code ec;
  return fs::is_regular_file(path, ec) ? path.string() : std::string();
}

// A named file that is not there fails the refinement program's load. The
// name is held in 50 characters; one that fills them may have been cut.
// named: what named_inst found.
void parm_rule(const vx::gsas::ReadResult& r, const std::string& named, std::vector<vx::Problem>& out) {
  if (r.parmfile.empty() || !named.empty()) return;
  std::string text = "names the instrument parameter file '" + r.parmfile + "', which is not beside the data file";
  if (r.parmfile.size() >= parm_name_width)
    text += " (the name fills the record's " + std::to_string(parm_name_width) + " characters: it may have been cut)";
  out.push_back({r.parm_record, 0, text, false});
}

}  // namespace

int check_main(int argc, char** argv) {
  PatternSettings settings;
  std::vector<std::string> files;
  if (auto done = vx::cli::parse(command, std::span<const PatternOption>(), argc, argv, settings, files)) return *done;
  const std::string& input = files[0];
  vx::gsas::ReadResult data = vx::gsas::read_file(input);
  if (!data.opened) {
    vx::cli::error(command.name, "cannot read " + input + ": " + data.problems.front().text);
    return status_failure;
  }
  std::vector<vx::Problem> problems = data.problems;
  value_rules(data, problems);
  const std::string named = named_inst(input, data);
  parm_rule(data, named, problems);
  vx::sort_problems(problems);

  const bool inst_given = files.size() > 1;
  // Given, else the one the data file names (what a refinement program
  // loads), else the one of the data file's base name.
  std::string inst = inst_given ? files[1] : named;
  if (inst.empty()) inst = inst_beside(input);
  std::vector<vx::Problem> inst_problems;
  if (!inst.empty()) {
    const vx::inst::ReadResult ir = vx::inst::read_file(inst);
    if (!ir.opened) {
      vx::cli::error(command.name, "cannot read " + inst + ": " + ir.problems.front().text);
      return status_failure;
    }
    inst_problems = ir.problems;
  }

  std::string out;
  for (const vx::Problem& p : problems) out += where(input, p) + "\n";
  for (const vx::Problem& p : inst_problems) out += where(inst, p) + "\n";
  const bool clean = out.empty();
  if (clean) {
    out = "no problems in " + input;
    out += inst.empty() ? " (no instrument parameter file beside it)\n" : " and " + inst + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return status_failure;
  return clean ? 0 : status_failure;
}

}  // namespace vx2
