// The xye file: the pattern as three columns, two-theta, intensity and ESD,
// in the form refinement programs' xye readers take without asking: comment
// lines only at the top, '#' in column 1, no blank line anywhere, ASCII only,
// and no point without a positive ESD (a zero or negative ESD would be
// replaced by sqrt(I) or would put the columns out of step).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gsasfile.hpp"

namespace vx::xye {

struct File {
  std::string text;
  std::size_t points = 0;  // data lines in text; 0: the pattern has nothing to write
};

// The whole file: the title (when not blank), the wavelength (Angstrom) and
// temperature (kelvin) when known as "# Key = value" comments, the column
// heading and one line per point with a positive ESD.
File file_text(const gsas::ReadResult& pattern, std::string_view title, std::optional<double> wavelength,
               std::optional<double> temperature);

}  // namespace vx::xye
