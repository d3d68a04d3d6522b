// vx2 plot's picture as a function, for the command and for vx2 report
// (which shows it when it cannot make its interactive plot), and the x
// units and intensity scales both offer.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx2 {

enum class XUnit { two_theta, d, q };
enum class YScale { linear, sqrt, log };

// Two-theta (degrees) in the unit: d = lambda / (2 sin theta) in
// angstrom, Q = 4 pi sin theta / lambda in inverse angstrom, theta half of
// two-theta. NaN where it has no value (d at or below 0 degrees).
double x_of(XUnit unit, double lambda, double two_theta);

// The wavelength of the instrument parameter file beside gsas (same name,
// extension .inst). False with why naming the file when there is none.
bool wavelength_beside(const std::string& gsas, double& lambda, std::string& why);

struct PlotRequest {
  std::string gsas;
  std::vector<std::string> raws;
  std::vector<std::string> summaries;  // --summary; none: looked for beside the .gsas
  XUnit x = XUnit::two_theta;
  YScale scale = YScale::linear;
  std::optional<std::pair<double, double>> range;  // in the x unit
};

// The SVG picture. False after a message on standard error (starting with
// cmd) naming the file that cannot be read; notes on standard error for
// what the picture leaves out.
bool plot_svg(std::string_view cmd, const PlotRequest& request, std::string& svg);

}  // namespace vx2
