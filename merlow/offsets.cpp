#include "offsets.hpp"

#include <cmath>

#include "numeric.hpp"
#include "record_io.hpp"

namespace merlow {

namespace {
const vx::Layout heading_layout{"(2a)"};
const vx::Layout table_layout{"(6(i4,a,f8.2))"};
}  // namespace

void overlap_differences(const Grids& g, int32_t lastdet, float* avintdiff) {
  for (int32_t k = 0; k < max_det; ++k) avintdiff[k] = 0.0f;
  for (int32_t j = 1; j <= lastdet - 1; ++j) {
    const int32_t jx = j - 1;
    float oversum1 = 0.0f, overwt1 = 0.0f, oversum2 = 0.0f, overwt2 = 0.0f;
    const float q = (g.ttstart[jx + 1] - g.ttstart[jx]) / g.gstep;
    const int64_t n = vx::nint(q) + 1;
    // A pair whose upper grid begins below the lower one has no overlap
    // taken: its difference stays 0, as for a pair without overlap.
    if (n < 1) continue;
    int32_t i1 = 0;
    for (int64_t i = n; i <= g.npt[jx]; ++i) {
      ++i1;
      oversum1 = oversum1 + g.wsint[jx][i - 1];
      // Bins of the upper detector beyond its grid hold nothing.
      const bool in_upper = i1 <= g.npt[jx + 1];
      oversum2 = oversum2 + (in_upper ? g.wsint[jx + 1][i1 - 1] : 0.0f);
      overwt1 = overwt1 + g.sumw[jx][i - 1];
      overwt2 = overwt2 + (in_upper ? g.sumw[jx + 1][i1 - 1] : 0.0f);
    }
    if (!(overwt1 > 0.0f) || !(overwt2 > 0.0f)) continue;  // no level on one side
    oversum1 = oversum1 / overwt1;
    overwt1 = 1.0f / std::sqrt(overwt1);
    oversum2 = oversum2 / overwt2;
    overwt2 = 1.0f / std::sqrt(overwt2);
    if (std::fabs(oversum1 - oversum2) > 2.0f * std::sqrt(overwt1 * overwt1 + overwt2 * overwt2))
      avintdiff[jx] = oversum1 - oversum2;
  }
}

void compute_offsets(const Grids& g, const Settings& s, float* fcorr) {
  for (int32_t k = 0; k < max_det; ++k) fcorr[k] = 0.0f;
  if (!s.splineflag) return;

  float avintdiff[max_det];
  overlap_differences(g, s.lastdet, avintdiff);
  // fcorr(i) and avintdiff(i) of the 1-based chain live at index i-1.
  for (int32_t i = reference_detector - 1; i >= 1; --i) fcorr[i - 1] = fcorr[i] - avintdiff[i - 1];
  for (int32_t i = reference_detector + 1; i <= s.lastdet; ++i)
    fcorr[i - 1] = fcorr[i - 2] + avintdiff[i - 2];

  vx::write(vx::err_unit, heading_layout, "The following background spline ",
            "corrections will be added to each detector");
  vx::RecordWriter w(vx::err_unit, table_layout);
  for (int32_t j = 1; j <= s.lastdet; ++j) {
    w.item(j);
    w.item(":");
    w.item(fcorr[j - 1]);
  }
  w.finish();
}

}  // namespace merlow
