// The switches of a merlow run, set from the command line before any file is
// read, and the fixed table sizes.
#pragma once
#include <cstdint>

#include "instrument.hpp"

namespace merlow {

inline constexpr int32_t max_det = vx::instrument::detectors;
inline constexpr int32_t max_in = vx::instrument::max_grid_points;   // points per detector (MAX_IN), also detector-grid bins
inline constexpr int32_t max_out = vx::instrument::max_pattern_points;  // output points (MAX_OUT)
inline constexpr int32_t max_files = 50;   // input files of one run
inline constexpr int32_t max_arg = 50;     // characters of an argument in messages (the argument field)

// Streams of a merlow run.
inline constexpr int scan_unit = 1;       // an input .raw file, also the open test of the scan
inline constexpr int data_unit = 7;       // the GSAS data file
inline constexpr int inst_unit = 8;       // the GSAS instrument parameter file
inline constexpr int statcheck_unit = 9;  // stat.check, open for the whole run
inline constexpr int abs_unit = 99;       // abs.corr

struct Settings {
  bool splineflag = true;   // add background offsets
  bool interpolate = true;  // false: move each point to the closest grid point
  bool overwrite = false;   // an existing GSAS data file may be replaced
  bool sumflag = false;     // all input files form one output group
  bool filterflag = false;  // input from standard input
  bool pipeflag = false;    // GSAS data to standard output, no instrument parameter file
  bool absflag = false;     // absorption correction from abs.corr
  bool rescale = true;      // rescale to approximate counts
  // Interpolated ESDs combine the two neighbours' ESDs in quadrature
  // (the variance of the interpolated value) instead of linearly.
  bool propagate_esd = false;
  int32_t lastdet = max_det;
};

}  // namespace merlow
