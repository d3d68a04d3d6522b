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
  float tmax = 0.0f;    // nominal two-theta of the last point, degrees
  int32_t number = 0;   // detector number as written (not used by merlow)
  float fmult = 0.0f;   // multiplier of every count
  float zero = 0.0f;    // zero offset, degrees: the true angle of point i is tmin - zero + (i-1) fstep
  // tmin, fstep, tmax and zero as written, hundredths of a degree
  float ang1 = 0.0f, dang = 0.0f, ang2 = 0.0f, zero_written = 0.0f;
  std::vector<float> counts;  // a negative count is an excluded (dropped) point
};

struct RawScan {
  std::string path;
  std::string title;
  float preset = 0.0f;  // monitor
  float wavelength = 0.0f;            // Angstrom
  int32_t coll1 = 0, coll2 = 0;       // first two collimations
  std::string mono;                   // monochromator designation, trailing blanks removed
  std::string parameters;             // the parameter record, trailing blanks removed
  std::vector<RawDetector> detectors;
};

// Reads the file on stream unit (20-29). Returns false with error naming
// the file and the record that cannot be read.
bool read_raw(const std::string& path, int unit, RawScan& scan, std::string& error);

}  // namespace vx::raw
