// gsastool xye: the pattern as three columns, two-theta, intensity and ESD,
// in the form refinement programs' xye readers take without asking: comment
// lines only at the top, '#' in column 1, no blank line anywhere, ASCII only,
// and no point without a positive ESD (a zero or negative ESD would be
// replaced by sqrt(I) or would put the columns out of step).
#include <optional>
#include <string>

#include "cli.hpp"
#include "commands.hpp"

namespace gsastool {

namespace {

constexpr Option options[] = {
    {'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.xye in the current directory"},
    {'t', "temperature", "K", "add the comment '# Temperature = K' (kelvin), which readers take"},
    force_option,
    help_option,
};

constexpr Syntax syntax{
    "xye",
    "FILE.gsas",
    "Write the pattern of a GSAS data file as three columns: two-theta in degrees,\n"
    "intensity and ESD. The title card and the wavelength of the instrument\n"
    "parameter file beside it (same name, extension .inst) head the file as\n"
    "comments. Undefined points (ESD 0) are left out.",
    options,
};

// A value for a "# Key = value" comment: always with a decimal point.
std::string comment_value(double v) {
  std::string s = number(v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

int xye_main(int argc, char** argv) {
  Args args;
  if (auto done = parse(syntax, argc, argv, args)) return *done;
  std::optional<double> temperature;
  if (!temperature_option(syntax.name, args, temperature)) return status_usage;
  const std::string& input = args.files[0];
  const auto data = load_gsas(syntax.name, input);
  if (!data) return status_failure;

  std::string out;
  const std::string title = ascii(data->title);
  if (!title.empty()) out += "# " + title + "\n";
  if (const std::string inst = inst_beside(input); !inst.empty()) {
    const vx::inst::ReadResult ir = vx::inst::read_file(inst);
    if (ir.has_wavelength) out += "# Wavelength = " + comment_value(ir.wavelength) + "\n";
  }
  if (temperature) out += "# Temperature = " + comment_value(*temperature) + "\n";
  out += "# 2theta intensity esd\n";
  size_t written = 0;
  const AngleText angle(*data);
  for (const vx::gsas::Point& p : data->points) {
    if (!(p.esd > 0.0)) continue;
    out += angle(p.tth) + " " + number(p.intensity) + " " + number(p.esd) + "\n";
    ++written;
  }
  if (written == 0) {
    error(syntax.name, input + " holds no point with a positive ESD");
    return status_failure;
  }
  return write_output(syntax.name, output_name(args, input, ".xye"), out, args.has("force"), input);
}

}  // namespace gsastool
