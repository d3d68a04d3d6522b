// Writer of the instrument's scan files (.vx2): the header of fixed lines,
// then for every point a marker line and the comma-separated counts of all
// detectors. The text is exactly what tessup reads; a value that would not
// survive its field is refused, never written as something else.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::scan {

// Line 1 of a scan file. Numbers are right-justified in their columns, texts
// left-justified and blank-padded; no line is trimmed.
inline constexpr const char* header_layout = "(1x,a12,3x,a11,1x,i2,3i4,2i2,f9.0,i5,3x,a4,1x,i5,3x,a3)";
inline constexpr const char* motor_layout = "(i3,3x,3f9.3)";
inline constexpr const char* factor_layout = "(11f7.0)";  // scale factors and zero offsets
inline constexpr int mono_column = 37;                     // columns 37-41 of the text line after the scale factors
inline constexpr int data_width = 90;                      // data lines: characters the reader sees
inline constexpr int counts_per_line = 11;
inline constexpr std::int64_t max_count = 9999999;         // 11 counts of 7 digits and their commas fit 90 columns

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
  std::int64_t monitor = 0;           // monitor count, f9.0: 0..99999999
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

// The lines of a block of scale factors (what = "scale factor", 3 decimals)
// or zero offsets ("zero offset", 2 decimals): eleven values of seven
// columns to a line, each line ended by eol. Throws WriteError naming the
// detector whose value does not fit.
void factor_lines(std::string& out, std::string_view what, const std::vector<double>& v, int decimals,
                  std::string_view eol);

// Line 1 without its line end.
std::string header_line(const ScanFile& s);
// The whole file. Throws WriteError.
std::string format(const ScanFile& s, const WriteOptions& o = {});
// format() written to f. Throws WriteError, also when the write fails.
void write(std::FILE* f, const ScanFile& s, const WriteOptions& o = {});

}  // namespace vx::scan
