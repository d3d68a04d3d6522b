// What vx2 cal prints of a calibration: the table, the two header blocks
// ready to paste, or the CSV lines for scripts.
#pragma once
#include <string>
#include <vector>

#include "calibrate.hpp"

namespace vx2::cal {

std::string table(const Calibration& c);
// The blocks as in a scan file's header; a value that is undetermined, or
// from a chain too short to single out a wrong header value, keeps the
// header's. Throws vx::scan::WriteError for a value that does not fit.
std::string header_blocks(const Calibration& c);
std::string csv(const Calibration& c);

// The values to write: the new ones where writable (Estimate::writable),
// else the header's.
std::vector<double> new_scales(const Calibration& c);
std::vector<double> new_zeros(const Calibration& c);

}  // namespace vx2::cal
