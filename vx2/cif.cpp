// vx2 cif: the pattern as a powder CIF for deposition (cif.hpp has the
// form), with the wavelength of the instrument parameter file beside it.
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

#include "cif.hpp"
#include "pattern.hpp"
#include "version.hpp"

namespace vx2 {

namespace {

// The options cif accepts; each handler fills the PatternSettings that cif_main reads after
// parsing, where only output, temperature and force are used.
const PatternOption options[] = {
    {{'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.cif in the current directory"},
     set_output},
    {{'t', "temperature", "K", "sample temperature in kelvin (the data file does not hold it)"}, set_temperature},
    force_option,
};

const vx::cli::Command command{
    .name = "vx2 cif",
    .synopsis = {"[OPTION]... FILE.gsas"},
    .description = "Write the pattern of a GSAS data file as a powder CIF for deposition: one data block with the probe, the "
        "wavelength of the instrument parameter file beside it (same name, extension .inst), the temperature when "
        "given, the title card and one loop of two-theta and intensity(su). Undefined points (ESD 0) and points of "
        "negative intensity are left out. Keep the .inst beside the .cif: refinement programs take the wavelength "
        "from it.",
    .exit_status = "0 when the file was written, 1 when a file cannot be read or written, 2 when the command line "
        "cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
    .max_operands = 1,
};

// The date of the block id: the data file's modification time, so that the
// same file gives the same CIF; "?" when it cannot be had.
std::string modified(const std::string& input) {
  struct stat st;
  // The buffer starts as "?" and is returned unchanged when stat or gmtime_r fails. The format
  // fills 16 characters plus the terminator, well inside 32.
  char when[32] = "?";
  if (::stat(input.c_str(), &st) == 0) {
    std::tm tm{};
    // The time is broken down in UTC, so the date does not depend on the local time zone of the
    // machine that writes the CIF.
    const std::time_t t = st.st_mtime;
    if (::gmtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M", &tm);
  }
  return when;
}

}  // namespace

int cif_main(int argc, char** argv) {
  PatternSettings settings;
  std::vector<std::string> files;
  // parse returns a status when the run ends there. Otherwise min_operands and max_operands of 1
  // leave exactly one file, so files[0] exists.
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  const std::optional<double> temperature = settings.temperature;
  const std::string& input = files[0];
  // load_gsas reports its own error under the command's name; an empty result ends the run with
  // status 1.
  const auto data = load_gsas(command.name, input);
  if (!data) return status_failure;

  std::optional<double> wavelength;
  // Only the .inst of the same base name is looked at, not one the data file names. A missing
  // file, or one without a wavelength, is a warning: the CIF is still written, with the wavelength
  // as ?.
  const std::string inst = inst_beside(input);
  if (inst.empty()) {
    vx::cli::error(command.name, "no instrument parameter file beside " + input + ": the wavelength is written as unknown (?)");
  } else {
    const vx::inst::ReadResult ir = vx::inst::read_file(inst);
    if (ir.has_wavelength)
      wavelength = ir.wavelength;
    else
      vx::cli::error(command.name, inst + " gives no wavelength: it is written as unknown (?)");
  }

  const vx::cif::Origin origin{
      .data_file = input, .modified = modified(input), .version = std::string(vx::project_version())};
  const vx::cif::File out = vx::cif::file_text(*data, data->title, wavelength, temperature, origin);
  // file_text counts the points it kept. With none left, nothing is written and the run fails
  // rather than leaving a CIF without data.
  if (out.points == 0) {
    vx::cli::error(command.name, input + " holds no point with a positive ESD");
    return status_failure;
  }
  // output_name gives the -o file, else BASE.cif in the current directory.
  return write_output(command.name, output_name(settings, input, ".cif"), out.text, settings.force, input);
}

}  // namespace vx2
