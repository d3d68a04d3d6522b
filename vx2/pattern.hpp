// What plot, xye, cif and check share: their settings, the loading of the
// GSAS files, and the texts and files they write.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "gsasfile.hpp"
#include "instfile.hpp"
#include "options.hpp"
#include "pattern_text.hpp"

namespace vx2 {

// Settings of the commands that read a pattern: -o, --force and, for xye
// and cif, --temperature (kelvin, above 0).
struct PatternSettings {
  std::optional<std::string> output;
  bool force = false;
  std::optional<double> temperature;
};
using PatternOption = vx::cli::Option<PatternSettings>;

// Rows the tables share.
inline constexpr PatternOption force_option{
    {'f', "force", "", "replace an existing output file"},
    [](PatternSettings& s, std::string_view) { s.force = true; }};
void set_output(PatternSettings& s, std::string_view value);
void set_temperature(PatternSettings& s, std::string_view value);

// The GSAS data file, read whole; an unreadable one (or one whose values
// cannot be trusted) is reported naming the file and record.
std::optional<vx::gsas::ReadResult> load_gsas(std::string_view cmd, const std::string& path);

// "FILE: record R, point P: text" (parts left out when 0).
std::string where(const std::string& path, const vx::Problem& p);

// The instrument parameter file refinement programs find by the data file's
// name: same directory, same base name, extension .inst. Empty when absent.
std::string inst_beside(const std::string& gsas_path);

// The output name: -o FILE ("-" for standard output), or the input's base
// name (directory and extension removed) with the extension ext.
std::string output_name(const PatternSettings& s, const std::string& input, std::string_view ext);

// Writes content to path ("-": standard output) through the common output
// writer: an existing file is kept unless force is set, and the input is
// never replaced. Returns 0, or status_failure after a message.
int write_output(std::string_view cmd, const std::string& path, std::string_view content, bool force,
                 const std::string& input);

// The texts of a pattern the exports' writers use too.
using vx::pattern_text::ascii;
using vx::pattern_text::number;

}  // namespace vx2
