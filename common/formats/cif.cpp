/*
 * Builds the deposition powder CIF as one string. file_text walks the pattern's points and keeps
 * only rows with a positive ESD and a non-negative intensity. It then writes the header items
 * through item and value and appends the loop. value chooses between a bare, quoted or text-field
 * form. block_name and block_id derive the block's name and identifier from the Origin.
 */
#include "cif.hpp"

#include <cstdio>
#include <filesystem>

#include "pattern_text.hpp"

namespace vx::cif {

namespace {

using pattern_text::ascii;
using pattern_text::number;

// Intensities and ESDs of the data file are whole counts: both are given
// to the unit, the su at least 1 (refinement programs use a smaller su as 1).
std::string with_su(double value, double su) {
  char v[64], s[64];
  std::snprintf(v, sizeof v, "%.0f", value);
  std::snprintf(s, sizeof s, "%.0f", su < 1.0 ? 1.0 : su);
  std::string text = v;
  // "%.0f" prints a value such as -0.4 as "-0", which is written as "0" instead.
  if (text == "-0") text = "0";
  return text + "(" + s + ")";
}

std::string enclosed(std::string_view open, std::string_view s, std::string_view close) {
  std::string out(open);
  out += s;
  out += close;
  return out;
}

// Data block names: printable ASCII without blanks.
std::string block_name(const std::string& data_file) {
  std::string name = ascii(std::filesystem::path(data_file).stem().string());
  for (char& c : name)
    if (c == ' ') c = '_';
  // A data file name with an empty stem still gives a block name, so "data_" is never left without
  // one.
  return name.empty() ? "pattern" : name;
}

// <date-time>|<block name>|<creator>|<instrument>
std::string block_id(const std::string& modified, const std::string& name) {
  return modified + "|" + name + "|vx2 cif|VX2";
}

}  // namespace

std::string value(std::string_view s) {
  // A value is bare only when it holds no blank, tab or quote and does not start with one of
  // _#$'"[];. For example, "abc" stays bare, while "_x" or "a b" goes in single quotes. An empty
  // value is never bare and becomes ''.
  const bool bare = !s.empty() && s.find_first_of(" \t'\"") == std::string_view::npos &&
                    std::string_view("_#$'\"[];").find(s[0]) == std::string_view::npos;
  if (bare) return std::string(s);
  if (s.find('\'') == std::string_view::npos) return enclosed("'", s, "'");
  if (s.find('"') == std::string_view::npos) return enclosed("\"", s, "\"");
  return enclosed("\n;\n", s, "\n;");
}

// A text that starts with ';' gets a leading blank, so its first line cannot be read as the
// field's closing semicolon.
std::string text_field(std::string_view s) { return enclosed(s.starts_with(";") ? "\n;\n " : "\n;\n", s, "\n;"); }

std::string item(std::string_view tag, std::string_view text) {
  std::string line(tag);
  // For example, a 25-character tag gets 9 blanks, so its value starts in column 35. A tag of 34
  // or more characters gets a single blank.
  if (!text.starts_with("\n")) line += std::string(tag.size() < 34 ? 34 - tag.size() : 1, ' ');
  line += text;
  return line + "\n";
}

File file_text(const gsas::ReadResult& pattern, std::string_view title, std::optional<double> wavelength,
               std::optional<double> temperature, const Origin& origin) {
  File f;
  std::string rows;
  size_t negative = 0;
  const pattern_text::AngleText angle(pattern);
  for (const gsas::Point& p : pattern.points) {
    // Written as a negation, so a NaN ESD is dropped as well as a zero or negative one.
    if (!(p.esd > 0.0)) continue;
    if (p.intensity < 0.0) {
      ++negative;
      continue;
    }
    rows += " " + angle(p.tth) + " " + with_su(p.intensity, p.esd) + "\n";
    ++f.points;
  }

  const std::string name = block_name(origin.data_file);
  const std::string source = ascii(std::filesystem::path(origin.data_file).filename().string());
  std::string& out = f.text;
  out = "data_" + name + "\n\n";
  out += item("_audit_creation_method", value("vx2 cif " + origin.version + " from " + source));
  out += item("_pd_block_id", value(block_id(origin.modified, name)));
  const std::string heading = ascii(title);
  if (!heading.empty()) out += item("_pd_spec_description", text_field(heading));
  out += item("_pd_proc_info_data_reduction",
              value("VX2 detectors merged onto one two-theta grid; points without an ESD left out"));
  if (negative > 0)
    out += item("_pd_proc_info_excluded_regions",
                value(std::to_string(negative) + " point" + (negative > 1 ? "s" : "") +
                       " with a negative intensity left out"));
  out += "\n";
  out += item("_diffrn_radiation_probe", "neutron");
  out += item("_diffrn_radiation_wavelength", wavelength ? number(*wavelength) : "?");
  if (temperature) out += item("_diffrn_ambient_temperature", number(*temperature));
  out += "\n";
  out += item("_pd_meas_number_of_points", std::to_string(f.points));
  out += item("_pd_proc_number_of_points", std::to_string(f.points));
  out += "\nloop_\n _pd_proc_2theta_corrected\n _pd_proc_intensity_total\n";
  out += rows;
  return f;
}

}  // namespace vx::cif
