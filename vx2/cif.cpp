// vx2 cif: the pattern as a powder CIF for deposition. One data block,
// one two-theta column and one intensity column with its su in parentheses:
// anything that offers a reader a second choice (a second block, a
// two-theta range next to the column, weights next to su) makes it ask.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "version.hpp"
#include "pattern.hpp"

namespace vx2 {

namespace {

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

// A character value: bare when it can be, quoted otherwise, a text field
// when it holds both kinds of quote.
std::string cif_text(const std::string& s) {
  bool bare = !s.empty() && s.find_first_of(" \t'\"") == std::string::npos &&
              std::string_view("_#$'\"[];").find(s[0]) == std::string_view::npos;
  if (bare) return s;
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  return "\n;\n" + s + "\n;";
}

// A multi-line text field; a line may not start with ';'.
std::string cif_field(const std::string& s) { return "\n;\n" + (s.starts_with(";") ? " " + s : s) + "\n;"; }

std::string item(std::string_view tag, const std::string& value) {
  std::string line(tag);
  if (!value.starts_with("\n")) line += std::string(tag.size() < 34 ? 34 - tag.size() : 1, ' ');
  return line + value + "\n";
}

// Intensities and ESDs of the data file are whole counts: both are given
// to the unit, the su at least 1 (refinement programs use a smaller su as 1).
std::string with_su(double value, double su) {
  char v[64], s[64];
  std::snprintf(v, sizeof v, "%.0f", value);
  std::snprintf(s, sizeof s, "%.0f", su < 1.0 ? 1.0 : su);
  std::string text = v;
  if (text == "-0") text = "0";
  return text + "(" + s + ")";
}

// Data block names: printable ASCII without blanks.
std::string block_name(const std::string& input) {
  std::string name = ascii(std::filesystem::path(input).stem().string());
  for (char& c : name)
    if (c == ' ') c = '_';
  return name.empty() ? "pattern" : name;
}

// <date-time>|<block name>|<creator>|<instrument>; the date is the data
// file's modification time, so that the same file gives the same CIF.
std::string block_id(const std::string& input, const std::string& name) {
  struct stat st;
  char when[32] = "?";
  if (::stat(input.c_str(), &st) == 0) {
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    if (::gmtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M", &tm);
  }
  return std::string(when) + "|" + name + "|vx2 cif|VX2";
}

}  // namespace

int cif_main(int argc, char** argv) {
  PatternSettings settings;
  std::vector<std::string> files;
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  const std::optional<double> temperature = settings.temperature;
  const std::string& input = files[0];
  const auto data = load_gsas(command.name, input);
  if (!data) return status_failure;

  std::string wavelength = "?";
  const std::string inst = inst_beside(input);
  if (inst.empty()) {
    vx::cli::error(command.name, "no instrument parameter file beside " + input + ": the wavelength is written as unknown (?)");
  } else {
    const vx::inst::ReadResult ir = vx::inst::read_file(inst);
    if (ir.has_wavelength)
      wavelength = number(ir.wavelength);
    else
      vx::cli::error(command.name, inst + " gives no wavelength: it is written as unknown (?)");
  }

  // A total intensity is never negative in a CIF: such points (a
  // background offset can leave a few) are left out, and said so.
  std::string rows;
  size_t written = 0, negative = 0;
  const AngleText angle(*data);
  for (const vx::gsas::Point& p : data->points) {
    if (!(p.esd > 0.0)) continue;
    if (p.intensity < 0.0) {
      ++negative;
      continue;
    }
    rows += " " + angle(p.tth) + " " + with_su(p.intensity, p.esd) + "\n";
    ++written;
  }
  if (written == 0) {
    vx::cli::error(command.name, input + " holds no point with a positive ESD");
    return status_failure;
  }

  const std::string name = block_name(input);
  const std::string source = ascii(std::filesystem::path(input).filename().string());
  std::string out = "data_" + name + "\n\n";
  out += item("_audit_creation_method", cif_text("vx2 cif " + std::string(vx::project_version()) + " from " + source));
  out += item("_pd_block_id", cif_text(block_id(input, name)));
  const std::string title = ascii(data->title);
  if (!title.empty()) out += item("_pd_spec_description", cif_field(title));
  out += item("_pd_proc_info_data_reduction",
              cif_text("VX2 detectors merged onto one two-theta grid; points without an ESD left out"));
  if (negative > 0)
    out += item("_pd_proc_info_excluded_regions",
                cif_text(std::to_string(negative) + " point" + (negative > 1 ? "s" : "") +
                         " with a negative intensity left out"));
  out += "\n";
  out += item("_diffrn_radiation_probe", "neutron");
  out += item("_diffrn_radiation_wavelength", wavelength);
  if (temperature) out += item("_diffrn_ambient_temperature", number(*temperature));
  out += "\n";
  out += item("_pd_meas_number_of_points", std::to_string(written));
  out += item("_pd_proc_number_of_points", std::to_string(written));
  out += "\nloop_\n _pd_proc_2theta_corrected\n _pd_proc_intensity_total\n";
  out += rows;
  return write_output(command.name, output_name(settings, input, ".cif"), out, settings.force, input);
}

}  // namespace vx2
