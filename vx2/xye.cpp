// vx2 xye: the pattern as three columns, two-theta, intensity and ESD
// (xye.hpp has the form), with the wavelength of the instrument parameter
// file beside it.
#include <optional>
#include <string>

#include "pattern.hpp"
#include "xye.hpp"

namespace vx2 {

namespace {

// Each entry pairs a help line with the function that stores its value in the PatternSettings that
// vx::cli::parse fills.
const PatternOption options[] = {
    {{'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.xye in the current directory"},
     set_output},
    {{'t', "temperature", "K", "add the comment '# Temperature = K' (kelvin), which readers take"}, set_temperature},
    force_option,
};

// Exactly one operand, the GSAS file; min_operands and max_operands are both 1.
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

}  // namespace

int xye_main(int argc, char** argv) {
  PatternSettings settings;
  std::vector<std::string> files;
  // A set optional means parse has already ended the run (help, version or a usage error) and
  // holds its exit status; otherwise files holds the one operand.
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  const std::optional<double> temperature = settings.temperature;
  const std::string& input = files[0];
  const auto data = load_gsas(command.name, input);
  if (!data) return status_failure;

  std::optional<double> wavelength;
  // The wavelength is optional: with no .inst beside the input, or one without a wavelength, the
  // file is still written, only without that comment.
  if (const std::string inst = inst_beside(input); !inst.empty()) {
    const vx::inst::ReadResult ir = vx::inst::read_file(inst);
    if (ir.has_wavelength) wavelength = ir.wavelength;
  }
  const vx::xye::File out = vx::xye::file_text(*data, data->title, wavelength, temperature);
  // Points with ESD 0 are left out, so a pattern made only of such points would give an empty
  // file; that case is reported as a failure instead.
  if (out.points == 0) {
    vx::cli::error(command.name, input + " holds no point with a positive ESD");
    return status_failure;
  }
  // Without -o, output_name derives the target from the input and the extension .xye, as BASE.xye
  // in the option's help.
  return write_output(command.name, output_name(settings, input, ".xye"), out.text, settings.force, input);
}

}  // namespace vx2
