// The instrument's scan file (.vx2): a header of fixed lines that describes
// the scan and its detectors, then a data section in which a marker line
// ("$ M4=" angle, "C=" count time, "T=" temperature) announces each point and
// comma-separated counts follow, point by point, detector by detector.
//
// Everything about the format is here: its constants and layouts, the
// reader into the fixed table that tessup fills (Scan, read), the load of
// a whole scan for the companion tools (load), the file model with its
// writer (ScanFile, format, write) and the copy with new scale factors and
// zero offsets (with_factors).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "instrument.hpp"
#include "layout.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace vx::scan {

// ---------------------------------------------------------------- the format

inline constexpr int32_t max_det = instrument::detectors;
inline constexpr int32_t max_data = instrument::max_scan_points;  // MAX_DATA: points per detector
inline constexpr size_t data_width = 90;     // data-section lines: characters seen
inline constexpr size_t header_width = 256;  // header lines: characters seen

// Line 1: numbers right-justified in their columns, texts left-justified
// and blank-padded.
inline const Layout header_layout{"(1x,a12,3x,a11,1x,i2,3i4,2i2,f9.0,i5,3x,a4,1x,i5,3x,a3)"};
inline const Layout any_line{"(a)"};
// Both motor lines of every file, first or added, are read this one way
// (and written this way too).
inline const Layout motor_layout{"(i3,3x,3f9.3)"};
// Scale factors and zero offsets, eleven to a line.
inline const Layout factor_layout{"(11f7.0)"};
inline constexpr int32_t factors_per_line = 11;
inline constexpr size_t mono_column = 37;  // columns 37-41 of the line after the scale factors

// Writing layouts where a value cannot go out under the reading layout.
// The monitor (f9.0) is an integer up to max_monitor, beyond what a 32-bit
// real holds exactly: it is written as an integer and its point, in the
// same nine columns.
inline const Layout header_write_layout{"(1x,a12,3x,a11,1x,i2,3i4,2i2,i8,'.',i5,3x,a4,1x,i5,3x,a3)"};
inline constexpr int64_t max_monitor = 99999999;
// The factors are read as f7.0 (the point in the text wins) and written
// with their decimals, in the same seven columns.
inline const Layout scale_write_layout{"(11f7.3)"};
inline constexpr int scale_decimals = 3;
inline const Layout offset_write_layout{"(11f7.2)"};
inline constexpr int offset_decimals = 2;

// Data lines as written: 11 counts of up to 7 digits and their commas fit
// the data_width columns the reader sees.
inline constexpr int32_t counts_per_line = 11;
inline constexpr int64_t max_count = 9999999;

// ---------------------------------------------------------------- reading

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
  // Data section: the line last read, the first counted as 18. A header
  // line that cannot be read (Ended::bad_header): its line number.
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
  // A point's marker line, read while point i (from 1) is being filled: its
  // angle (that of the marker before when it cannot be read), then its
  // count time and temperature when it holds them.
  virtual void marker(int32_t /*i*/, float /*angle*/) {}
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
  bad_header,       // only with header_errors_returned: a header line that cannot
                    // be read, or the end of the input inside the header (iline:
                    // its line number; no message)
};

struct ReadOptions {
  bool first = true;        // the first file of a result: replaces what is held
  int msg_unit = err_unit;  // messages (warnings, truncation); -1: none
  Listener* listener = nullptr;
  // A header that cannot be read ends the reading with Ended::bad_header
  // instead of the run with the fatal I/O error report (the companion
  // tools, which report a bad file and go on; never tessup).
  bool header_errors_returned = false;
};

// Reads one scan from unit (opened by the caller): the header, then the
// data section into the count table (added slot by slot for a file that is
// not the first). name: the input name for messages; field: the same as
// padded for messages that show it in a field. A header line that cannot be
// read ends the run with the fatal I/O error report, unless the options
// ask for it to be returned.
Ended read(int unit, std::string_view name, std::string_view field, const ReadOptions& opt, Scan& s);

// ---------------------------------------------------------------- loading (the tools)

// The unit load() opens the file on unless told otherwise.
inline constexpr int load_unit = 21;

// A scan file read whole for a companion tool. Every problem is told, not
// reported: error and warning begin with the path.
struct Loaded {
  std::unique_ptr<Scan> scan;  // null when the file cannot be used (error says why)
  std::string error;
  std::string warning;  // a scan that ends early: its complete points are kept
};

// Opens path on unit (closed again before the return), reads it quietly and
// checks that it holds a usable scan: at least one point and a motor-4 step
// above 0. A listener sees the parts as they are read. Never ends the run.
Loaded load(const std::string& path, int unit = load_unit, Listener* listener = nullptr);

// What the first bytes of a file say it is, for a message about a file that
// could not be read as a scan: nothing at all; text with none of a scan
// file's landmarks (the heading of the motor table, the scale factor
// heading, a point's marker line); or a scan file, whose header must then be
// broken.
enum class Looks { empty, not_a_scan, scan };
Looks looks_like(std::string_view head) noexcept;

// ---------------------------------------------------------------- the file model and its writer
// The text written is exactly what the reader takes: the header line, the
// motor lines and the factor lines go out through the reader's layouts
// (or a writing layout of the same columns). A value that would not
// survive its field is refused, never written as something else. Reals are
// carried as the 32-bit values the reader makes of them: a value is first
// rounded to its field's decimals, and that decimal goes out.

struct Motor {
  int number = 0;                          // i3
  double start = 0, step = 0, end = 0;     // degrees, f9.3
};

// One point: the marker line "$ M4=  angle  C=  time  T=  temp" and the
// counts of detectors 1..scl.
struct Point {
  double angle = 0;        // motor-4 angle, degrees, written with 3 decimals
  double time = 0;         // counting time, seconds, 2 decimals
  double temp = 0;         // temperature, kelvin, 2 decimals
  std::vector<std::int64_t> counts;
};

// A whole scan. The number of detectors, scl, is scale.size(); the number of
// points, npts, is points.size().
struct ScanFile {
  // Header line.
  std::string file_name;              // as recorded by the instrument, a12
  std::string date;                   // e.g. 12-DEC-2026, a11
  int type = 1;                       // i2
  std::array<int, 5> ipram{};         // 3i4, 2i2
  std::int64_t monitor = 0;           // monitor count, f9.0: 0..max_monitor
  int prefactor = 1;                  // monitor prefactor, i5
  std::string monitor_kind = "MON";   // a4
  std::string data_kind = "CNT";      // a3
  // Two free text lines; tessup takes the first 50 characters of the title.
  std::string line2;
  std::string title;
  // Parameter line(s), read free-form: coll, mos (integers), wavelength
  // (angstrom, 4 decimals), tmp, itmp, hf (1 decimal), then scl.
  std::array<int, 4> coll{};
  std::array<int, 3> mos{};
  double wavelength = 0;
  double tmp = 0, itmp = 0, hf = 0;
  Motor motor3{3}, motor4{4};
  std::vector<double> scale;          // per detector: multiplier that normalises its counts, 3 decimals
  std::string mono;                   // monochromator, 5 characters
  std::vector<double> offset;         // per detector: zero offset, hundredths of a degree, 2 decimals
  std::vector<Point> points;
};

struct WriteOptions {
  bool crlf = false;                       // CR LF line ends instead of LF
  std::optional<std::size_t> cut_bytes;    // keep only this many bytes of the text
  // An aborted measurement: points 1..N complete, then the marker of point
  // N+1 and the first half of its counts, the text ending right after a
  // comma. No effect when N is not below npts.
  std::optional<std::size_t> cut_after_point;
};

// A scan that cannot be written as given: the message names the value and
// the field it does not fit.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The lines of a block of scale factors (what = "scale factor",
// scale_decimals) or zero offsets ("zero offset", offset_decimals): eleven
// values of seven columns to a line, each line ended by eol. Throws
// WriteError naming the detector whose value does not fit, and for
// decimals other than those two.
void factor_lines(std::string& out, std::string_view what, const std::vector<double>& v, int decimals,
                  std::string_view eol);

// Line 1 without its line end.
std::string header_line(const ScanFile& s);
// The whole file. Throws WriteError.
std::string format(const ScanFile& s, const WriteOptions& o = {});
// format() written to f. Throws WriteError, also when the write fails.
void write(std::FILE* f, const ScanFile& s, const WriteOptions& o = {});

// ---------------------------------------------------------------- editing

// A copy of a scan file's text with new detector scale factors and zero
// offsets: every other byte, line ends included, stays as it was.
// text is a whole scan file whose header holds old_scale.size() detectors
// with the values old_scale and old_offset (as its reader took them). The
// two blocks are found where the header layout puts them (after the
// free-form parameter lines, however many those take) and are checked to
// hold exactly the old values before they are replaced. Throws WriteError
// when the blocks are not found or a new value does not fit its field.
std::string with_factors(std::string_view text, const std::vector<double>& old_scale,
                         const std::vector<double>& old_offset, const std::vector<double>& scale,
                         const std::vector<double>& offset);

}  // namespace vx::scan
