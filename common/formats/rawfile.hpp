// The intermediate scan file (.raw) that joins the two programs: the record
// layouts in which tessup writes it and merlow reads it.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "layout.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace vx::raw {

// Written by tessup.
inline const Layout header_out{"(a50,f8.4,2i3,1x,a5,g14.7)"};  // 84 characters
inline const Layout param_out{"(5i6)"};                         // 30 characters
inline const Layout detector_out{"(3i8,2f8.4,2i5,5x,a)"};      // 66 characters
inline const Layout counts_out{"(12i6)"};
inline constexpr int32_t counts_per_record = 12;  // of counts_out

// Read by merlow.
inline const Layout header_in{"(a50,f8.0,2i3,1x,a5,g14.1)"};
inline const Layout param_in{"(A72)"};
inline const Layout detector_in{"(F8.0,F8.0,F8.0,2F8.4,2I5)"};
inline const Layout counts_in{"(12F6.0)"};

// ---------------------------------------------------------------- writer

// Values that hold for the whole result.
struct Result {
  std::string_view label;          // scan title, written in 50 columns
  float wl = 0;                    // wavelength
  int32_t coll1 = 0, coll2 = 0;    // first two collimations
  std::string_view mono;           // monochromator, 5 columns
  float mon = 0;                   // monitor: prefactor x monitor count
  std::span<const int32_t> ipram;  // the five integers of the parameter record
  std::string_view datum;          // date, 11 characters
  float abeg4 = 0, ainc4 = 0;      // motor-4 start and step in degrees
  float delta = 0;                 // nominal spacing of neighbouring detectors
  int32_t npts = 0;                // points per detector
};

// One detector of a result.
struct Detector {
  float scale = 0, offset = 0;        // scale factor, zero offset (passed on unchanged)
  int32_t k = 1;                      // index of the first written point
  int32_t ival = 1;                   // +1, or -1 for a dropped detector
  std::span<const int32_t> counts;    // points 1..npts
};

// The angles of a detector record in hundredths of a degree. Each is an
// integer held in a double, so that a value beyond 32 bits (or not a number)
// can still be recognised and reported.
struct Angles {
  double ang1 = 0, dang = 0, ang2 = 0;
};
Angles angles(const Result& r, int32_t j, int32_t k) noexcept;

// The first value of a result that does not fit its field: the record
// that would hold it (from 1: header 1, parameters 2, then each detector's
// record and its counts records), detector j (0 for the header and
// parameter records), point i (0 for a value of a header or detector
// record), and the value.
struct Misfit {
  int32_t record = 0, det = 0, point = 0;
  bool real = false;
  int32_t ivalue = 0;
  float rvalue = 0;
};
// Checks every value that goes into a numeric field, in record order.
// Returns false and fills m at the first one that would be written as asterisks.
bool find_misfit(const Result& r, std::span<const Detector> dets, Misfit& m) noexcept;
// The same check; a misfit is reported on standard error, naming the file
// (name) and the record, and ends the run with status 1, before anything
// of the result is written.
void require_fit(const Result& r, std::span<const Detector> dets, std::string_view name);

// Header record and parameter record.
void write_header(int unit, const Result& r);
// Detector record of detector j, then its counts records.
void write_detector(int unit, const Result& r, int32_t j, const Detector& d);

// ---------------------------------------------------------------- reader

// The two records that hold for the whole scan.
struct Header {
  Text<51> title;  // columns 1-50; column 51 stays blank
  float wl1 = 0.0f;
  int32_t icol1 = 0, icol2 = 0;
  Text<5> mono;
  float preset = 0.0f;  // monitor of the scan
  Text<72> card;        // the parameter record
};

// A detector record, angles and zero offset in degrees (the file holds
// hundredths of a degree).
struct DetectorHeader {
  float tmin = 0.0f;   // two-theta of the first point
  float fstep = 0.0f;  // step between points
  float tmax = 0.0f;   // two-theta of the last point
  float fmult = 0.0f;  // multiplier of every count (the scale factor)
  float zero = 0.0f;   // zero offset
  int32_t idet = 0;    // detector number as written (readers take blocks in file order)
  int32_t ipt = 0;     // number of points
  // The angles and the zero offset as written, hundredths of a degree.
  float ang1 = 0.0f, dang = 0.0f, ang2 = 0.0f, zero_written = 0.0f;
};

// Reads the header and parameter records. The branches are those of the
// record reads.
Outcome read_header(int unit, Branch b, Header& h);
// Reads a detector record. A record that cannot be converted leaves hdr
// as it was, so that nobody sees a half-read header in hundredths of a degree.
Outcome read_detector(int unit, Branch b, DetectorHeader& hdr);
// Reads the counts records of a detector: c.size() values, twelve to a
// record; no value at all still takes the one (empty) record.
Outcome read_counts(int unit, Branch b, std::span<float> c);

}  // namespace vx::raw
