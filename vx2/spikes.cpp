#include "spikes.hpp"

#include <algorithm>
#include <cmath>

namespace vx2::cal {

std::vector<size_t> single_point_outliers(const Detector& d, double sigma) {
  std::vector<size_t> out;
  for (size_t i = 1; i + 1 < d.size(); ++i) {
    if (!d.used[i] || !d.used[i - 1] || !d.used[i + 1]) continue;
    if (d.counts[i] == 0 || d.counts[i - 1] == 0 || d.counts[i + 1] == 0) continue;
    const double around = (d.counts[i - 1] + d.counts[i + 1]) / 2;
    // Under counting statistics alone the difference has the variance of
    // the point plus half that of a neighbour: 1.5 times the level.
    if (std::fabs(d.counts[i] - around) > sigma * std::sqrt(1.5 * std::max(1.0, around)))
      out.push_back(i);
  }
  return out;
}

bool dead_channel(const Detector& d, size_t i) {
  return i > 0 && i + 1 < d.size() && d.used[i] && d.used[i - 1] && d.used[i + 1] && d.counts[i] == 0 &&
         (d.counts[i - 1] + d.counts[i + 1]) / 2 >= dead_neighbours;
}

Detector without_outliers(const Detector& d, double sigma) {
  Detector c = d;
  for (size_t i : single_point_outliers(d, sigma)) c.used[i] = 0;
  for (size_t i = 0; i < d.size(); ++i)
    if (dead_channel(d, i)) c.used[i] = 0;
  return c;
}

}  // namespace vx2::cal
