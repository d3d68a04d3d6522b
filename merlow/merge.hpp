// Merging the detectors onto one two-theta grid. While the files of an
// output group are read, each detector's points are placed on its own
// detector grid as inverse-variance weighted sums; when the group is
// complete the bins become means, the background offsets are added and all
// detectors are merged onto the output grid.
#pragma once
#include <cstdint>

#include "raw_reader.hpp"
#include "settings.hpp"

namespace merlow {

// The detector grids and their accumulators, kept for one output group.
// Grid index n (1-based) of detector j stands for ttstart[j-1] + (n-1)*gstep.
struct Grids {
  float gstep = 0.0f;
  float ttstart[max_det] = {};
  float wsint[max_det][max_in];  // sum of weight x intensity
  float sumw[max_det][max_in];   // sum of weights
  int32_t npt[max_det] = {};     // highest grid index reached in this group
  // Which grids this group has set up. When summing, the first file that
  // places a detector fixes its origin (normally the group's first file), and
  // the first detector placed fixes the step (detector 1 of the first file).
  bool step_set = false;
  bool origin_set[max_det] = {};
  int32_t lastplaced = 0;  // highest detector placed in this group
};

// The merged pattern on the output grid; point n (1-based) stands for
// tstart + (n-1)*gstep.
struct Pattern {
  float tstart = 0.0f;
  float gstep = 0.0f;
  int32_t npnts = 0;
  int32_t undefined = 0;  // points no detector reached with weight
  float fintv[max_out];
  float sigv[max_out];  // 0 marks an undefined point
};

// Clears the accumulators before the first file of an output group.
void begin_group(Grids& g);

// Whether the next detector placed gives the group's grids their step:
// every detector outside a sum, the first one placed in a summed group.
inline bool takes_step(const Grids& g, const Settings& s) noexcept { return !s.sumflag || !g.step_set; }

// Puts detector j (1-based) of the current file on its detector grid.
// first_file: this is the first file of the output group.
// statcheck counts the warning groups of the run.
void place_detector(Grids& g, const Settings& s, int32_t j, bool first_file,
                    const DetectorHeader& hdr, const float* fint, const float* sig,
                    int32_t& statcheck);

// Finishing a group: the output range, the merge of the per-detector means
// (with the offsets fcorr[0..31] added) and the final points (with their
// messages).
void merge_detectors(const Grids& g, const Settings& s, const float* fcorr, Pattern& p,
                     int32_t& statcheck);

// Origin of a detector grid for the first point's true angle a.
float grid_origin(float a, float gstep, bool interpolate) noexcept;

}  // namespace merlow
