// vx2 xye: the pattern as three columns, two-theta, intensity and ESD,
// in the form refinement programs' xye readers take without asking: comment
// lines only at the top, '#' in column 1, no blank line anywhere, ASCII only,
// and no point without a positive ESD (a zero or negative ESD would be
// replaced by sqrt(I) or would put the columns out of step).
#include <optional>
#include <string>

#include "pattern.hpp"

namespace vx2 {

namespace {

const PatternOption options[] = {
    {{'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.xye in the current directory"},
     set_output},
    {{'t', "temperature", "K", "add the comment '# Temperature = K' (kelvin), which readers take"}, set_temperature},
    force_option,
};

const vx::cli::Command command{
    .name = "vx2 xye",
    .synopsis = {"[OPTION]... FILE.gsas"},
    .description = "Write the pattern of a GSAS data file as three columns: two-theta in degrees, intensity and ESD. The title "
        "card and the wavelength of the instrument parameter file beside it (same name, extension .inst) head the file "
        "as comments. Undefined points (ESD 0) are left out.",
    .exit_status = "0 when the file was written, 1 when a file cannot be read or written, 2 when the command line "
        "cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
    .max_operands = 1,
};

// A value for a "# Key = value" comment: always with a decimal point.
std::string comment_value(double v) {
  std::string s = number(v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

int xye_main(int argc, char** argv) {
  PatternSettings settings;
  std::vector<std::string> files;
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  const std::optional<double> temperature = settings.temperature;
  const std::string& input = files[0];
  const auto data = load_gsas(command.name, input);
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
    vx::cli::error(command.name, input + " holds no point with a positive ESD");
    return status_failure;
  }
  return write_output(command.name, output_name(settings, input, ".xye"), out, settings.force, input);
}

}  // namespace vx2
