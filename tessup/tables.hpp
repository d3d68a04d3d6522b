// The tables of a tessup run: the settings from the command line, the held
// values of the scan being read (with the count table), and the statistics.
// All of them live for the whole run; the run plan owns them.
#pragma once
#include <cstdint>
#include <string_view>

#include "text.hpp"

namespace tessup {

inline constexpr int32_t max_files = 50;
inline constexpr int32_t max_det = 32;
inline constexpr int32_t max_data = 1100;  // MAX_DATA: points per detector

// A file name held at its full length: a base name of up to 50 characters
// and its suffix. Names are never cut for opening or creating files.
struct FileName {
  char c[64];
  int32_t len = 0;

  void set(std::string_view base, std::string_view suffix) noexcept;
  std::string_view name() const noexcept { return {c, static_cast<size_t>(len)}; }
  // The name in messages: a field of at least 12 characters, blank-padded,
  // so that a short name prints as it always has.
  std::string_view field() const noexcept;
};

struct Settings {
  bool sumflag = false;     // -s: add all scans into one result
  bool keepflag = false;    // -k: no low-angle cut
  bool keepone = false;     // -1: cut detectors 2 and 3 only
  bool pipeflag = false;    // -p, -f: results to standard output
  bool filterflag = false;  // -f: the one scan from standard input
  bool dropflag = false;    // -d given
  bool cutflag = false;     // -c given
  bool errorflag = false;   // a named scan file cannot be opened
  // A -c without a value, or an answer without one, leaves the default
  // cut angle of 3 degrees in place.
  float cutval = 3.0f;
  int32_t droplist[max_det] = {};
  // Base names in command-line order, at full length.
  vx::Text<50> files[max_files];
  int32_t flen[max_files] = {};
  int32_t nfiles = 0;
  int32_t nargs = 0;

  std::string_view base(int32_t i) const noexcept {  // 1-based
    return files[i - 1].view().substr(0, static_cast<size_t>(flen[i - 1]));
  }
};

// Values held for the current result, as read from the scan file(s).
struct Scan {
  // header line
  vx::Text<12> filenam2;
  vx::Text<11> datum;
  int32_t typ = 0;
  int32_t ipram[5] = {};
  float mon = 0;
  int32_t mpre = 0;
  vx::Text<4> mtyp;
  int32_t npts = 0;
  vx::Text<3> dtyp;
  // the same three of a file being added
  float mon2 = 0;
  int32_t mpre2 = 0;
  int32_t npts2 = 0;
  // title and free-form values
  vx::Text<50> label;
  int32_t coll[4] = {};
  int32_t mos[3] = {};
  float wl = 0, tmp = 0, itmp = 0, hf = 0;
  int32_t scl = 0;
  float delta = 5.0f;
  // motors 3 and 4, indexed by motor number; abeg2/ainc2 from a file being added
  float abeg[5] = {}, ainc[5] = {}, aend[5] = {};
  float abeg2[5] = {}, ainc2[5] = {}, aend2[5] = {};
  float scale[max_det] = {};
  float offset[max_det] = {};
  vx::Text<5> mono;
  // counts: idata(i, j) is cnt[j - 1][i - 1], so a detector's points are contiguous
  int32_t cnt[max_det][max_data] = {};
  int32_t iline = 0;
  float a4 = 0.0f;  // angle of the last marker line read in the run

  int32_t& idata(int32_t i, int32_t j) noexcept { return cnt[j - 1][i - 1]; }
  int32_t idata(int32_t i, int32_t j) const noexcept { return cnt[j - 1][i - 1]; }
};

// Count times and temperatures read from the marker lines of one scan file.
struct Stats {
  float cmin = -1, cmax = -1;
  float tmin = -1, tmax = -1;
  float tavg = 0;     // sum of the temperatures, then their average
  int32_t ntemp = 0;  // number of temperatures read
};

}  // namespace tessup
