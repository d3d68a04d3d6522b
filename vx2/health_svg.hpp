// The health report as a standalone SVG picture: per detector its
// efficiency and zero drift with their uncertainties, and its verdict.
#pragma once
#include <string>
#include <vector>

#include "detector_health.hpp"

namespace vx2::cal {

std::string health_svg(const std::vector<Health>& reports, const HealthSettings& s);

}  // namespace vx2::cal
