// Intermediate scan files (.raw) read whole, for the tools that look at every
// detector at once (vx2 plot, cal and health): the scan header
// and every detector block, in file order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vx::raw {

struct RawDetector {
  int32_t block = 0;    // position in the file, from 1: the detector number merlow uses
  int32_t record = 0;   // record number of the detector record
  float tmin = 0.0f;    // nominal two-theta of the first point, degrees
  float fstep = 0.0f;   // step, degrees
  float fmult = 0.0f;   // multiplier of every count
  float zero = 0.0f;    // zero offset, degrees: the true angle of point i is tmin - zero + (i-1) fstep
  std::vector<float> counts;  // a negative count is an excluded (dropped) point
};

struct RawScan {
  std::string path;
  std::string title;
  float preset = 0.0f;  // monitor
  std::vector<RawDetector> detectors;
};

// Reads the file on stream unit (20-29). Returns false with error naming
// the file and the record that cannot be read.
bool read_raw(const std::string& path, int unit, RawScan& scan, std::string& error);

}  // namespace vx::raw
