// A copy of a scan file's text with new detector scale factors and zero
// offsets: every other byte, line ends included, stays as it was.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "scanfile_write.hpp"

namespace vx::scan {

// text is a whole scan file whose header holds old_scale.size() detectors
// with the values old_scale and old_offset (as its reader took them). The
// two blocks are found where the header layout puts them (after the
// free-form parameter lines, however many those take) and are checked to
// hold exactly the old values before they are replaced. Throws WriteError
// when the blocks are not found or a new value does not fit its field.
std::string with_factors(std::string_view text, const std::vector<double>& old_scale,
                         const std::vector<double>& old_offset, const std::vector<double>& scale,
                         const std::vector<double>& offset);

}  // namespace vx::scan
