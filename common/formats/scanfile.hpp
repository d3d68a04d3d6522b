// The instrument's scan file (.vx2): a header of fixed lines that describes
// the scan and its detectors, then a data section in which a marker line
// ("$ M4=" angle, "C=" count time, "T=" temperature) announces each point and
// comma-separated counts follow, point by point, detector by detector.
#pragma once
#include <cstdint>
#include <string_view>

#include "instrument.hpp"
#include "layout.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace vx::scan {

inline constexpr int32_t max_det = instrument::detectors;
inline constexpr int32_t max_data = instrument::max_scan_points;  // MAX_DATA: points per detector
inline constexpr size_t data_width = 90;   // data-section lines: characters seen
inline constexpr size_t header_width = 256;  // header lines: characters seen

inline const Layout header_layout{"(1x,a12,3x,a11,1x,i2,3i4,2i2,f9.0,i5,3x,a4,1x,i5,3x,a3)"};
inline const Layout any_line{"(a)"};
// Both motor lines of every file, first or added, are read this one way.
inline const Layout motor_layout{"(i3,3x,3f9.3)"};
inline const Layout factor_layout{"(11f7.0)"};
inline constexpr int32_t factors_per_line = 11;
inline constexpr size_t mono_column = 37;  // columns 37-41 of the line after the scale factors

// Values held for the current result, as read from the scan file(s).
struct Scan {
  // header line
  Text<12> filenam2;
  Text<11> datum;
  int32_t typ = 0;
  int32_t ipram[5] = {};
  float mon = 0;
  int32_t mpre = 0;
  Text<4> mtyp;
  int32_t npts = 0;
  Text<3> dtyp;
  // the same three of a file being added
  float mon2 = 0;
  int32_t mpre2 = 0;
  int32_t npts2 = 0;
  // title and free-form values
  Text<50> label;
  int32_t coll[4] = {};
  int32_t mos[3] = {};
  float wl = 0, tmp = 0, itmp = 0, hf = 0;
  int32_t scl = 0;
  float delta = 5.0f;  // nominal spacing of neighbouring detectors, degrees
  // motors 3 and 4, indexed by motor number; abeg2/ainc2 from a file being added
  float abeg[5] = {}, ainc[5] = {}, aend[5] = {};
  float abeg2[5] = {}, ainc2[5] = {}, aend2[5] = {};
  float scale[max_det] = {};   // multiplier that normalises each detector's counts
  float offset[max_det] = {};  // zero offsets, hundredths of a degree
  Text<5> mono;
  // counts: idata(i, j) is cnt[j - 1][i - 1], so a detector's points are contiguous
  int32_t cnt[max_det][max_data] = {};
  int32_t iline = 0;
  float a4 = 0.0f;  // angle of the last marker line read in the run
  int32_t ignored_texts = 0;  // counts of the last file read followed by text (reported)

  int32_t& idata(int32_t i, int32_t j) noexcept { return cnt[j - 1][i - 1]; }
  int32_t idata(int32_t i, int32_t j) const noexcept { return cnt[j - 1][i - 1]; }
};

// What the caller does between the parts of a scan: a sum checks an added
// file after its header line and its motor lines; count times and
// temperatures of the marker lines go to its statistics.
class Listener {
 public:
  virtual ~Listener() = default;
  // After the header line of an added file (its npts2 set).
  virtual void header_line(Scan&) {}
  // After the motor lines of an added file; false refuses the file (the
  // listener has said why) and ends the reading.
  virtual bool motors(const Scan&) { return true; }
  virtual void count_time(float) {}
  virtual void temperature(float) {}
  // The data of file end before point i of detector j (why: "truncation",
  // "unreadable count"): the result keeps the points before it and loses
  // dropped points.
  virtual void cut_short(std::string_view /*file*/, int32_t /*j*/, int32_t /*i*/, std::string_view /*why*/,
                         int32_t /*dropped*/) {}
  // After the data section: the points the file's header announced and the
  // points of the result filled.
  virtual void points(int32_t /*expected*/, int32_t /*read*/) {}
};

// Why a reading ended early.
enum class Ended {
  complete,         // every slot of npts points was filled
  truncated,        // the end of the input came first: npts is the points completed
  bad_number,       // a count could not be read: npts is the points completed
  refused,          // the listener refused an added file
  too_many_points,  // more than max_data points (message written)
  bad_detectors,    // a detector count outside 1..max_det (message written)
  bad_motor,        // a motor line for a motor other than 3 or 4 (message written)
  not_a_scan,       // a line longer than any of a scan file (message written)
};

struct ReadOptions {
  bool first = true;        // the first file of a result: replaces what is held
  int msg_unit = err_unit;  // messages (warnings, truncation); -1: none
  Listener* listener = nullptr;
};

// Reads one scan from unit (opened by the caller): the header, then the
// data section into the count table (added slot by slot for a file that is
// not the first). name: the input name for messages; field: the same as
// padded for messages that show it in a field. A header line that cannot be
// read ends the run with the fatal I/O error report.
Ended read(int unit, std::string_view name, std::string_view field, const ReadOptions& opt, Scan& s);

}  // namespace vx::scan
