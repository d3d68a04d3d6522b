// The tables of a tessup run: the settings from the command line and the
// count-time and temperature statistics of a scan. The held values of the
// scan and its count table are the scan file's (scanfile.hpp). The run plan
// owns them all for the whole run.
#pragma once
#include <cstdint>
#include <string_view>

#include "scanfile.hpp"
#include "text.hpp"

namespace tessup {

inline constexpr int32_t max_files = 50;
using vx::scan::max_data;
using vx::scan::max_det;
using Scan = vx::scan::Scan;

// Streams of a tessup run.
inline constexpr int unit_out = 1;  // a created .raw file
inline constexpr int unit_in = 2;   // a scan file

// Names in messages stand in a field of at least this many characters.
inline constexpr size_t name_field = 12;

struct Settings {
  bool sumflag = false;     // -s: add all scans into one result
  bool keepflag = false;    // -k: no low-angle cut
  bool keepone = false;     // -1: cut detectors 2 and 3 only
  bool pipeflag = false;    // -p, -f: results to standard output
  bool filterflag = false;  // -f: the one scan from standard input
  bool dropflag = false;    // -d given
  bool cutflag = false;     // -c given
  bool errorflag = false;   // a named scan file cannot be opened
  bool no_question = false; // --no-question: never ask for the cut angle
  // A -c without a value, or an answer without one, leaves the default
  // cut angle of 3 degrees in place.
  float cutval = 3.0f;
  // What settled the cut angle: "-c", "-k", "-p", "-f" or "question".
  std::string_view cut_source = "question";
  int32_t droplist[max_det] = {};
  // Base names in command-line order: the arguments themselves, whole.
  std::string_view files[max_files];
  int32_t nfiles = 0;
  int32_t nargs = 0;

  std::string_view base(int32_t i) const noexcept { return files[i - 1]; }  // 1-based
};

// Count times and temperatures read from the marker lines of one scan file.
struct Stats {
  float cmin = -1, cmax = -1;
  float tmin = -1, tmax = -1;
  float tavg = 0;     // sum of the temperatures, then their average
  int32_t ntemp = 0;  // number of temperatures read
};

}  // namespace tessup
