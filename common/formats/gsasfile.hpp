// The GSAS data file (.gsas): a title card, the name of the instrument
// parameter file (absent on standard output), one BANK record and data
// records of five intensity/ESD pairs. Every record is 80 characters
// followed by a carriage return and a line feed.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instrument.hpp"
#include "layout.hpp"
#include "problems.hpp"

namespace vx::gsas {

inline constexpr int record_width = 80;
inline constexpr int pairs_per_record = 5;
// Two-theta of a point read lies between -max_two_theta and max_two_theta, degrees.
inline constexpr double max_two_theta = 180.0;

inline const Layout record_layout{"(3A)"};  // the 80 columns and the carriage return
inline const Layout parm_layout{"(A26,A)"};
inline const Layout bank_layout{"('BANK  1 ',2I8,' CONST ',2F10.2,' 0 0 ESD',21X)"};
inline const Layout pairs_layout{"(5(F8.0,F8.0))"};
inline constexpr std::string_view parm_label = "Instrument parameter file:";

// Writes one 80-column record followed by CR LF (the line feed ends the
// record on the stream, the carriage return is the layout's second item).
void put_record(int unit, std::string_view line);

// Number of data records for npnts points.
constexpr int32_t data_records(int32_t npnts) noexcept { return (npnts - 1) / pairs_per_record + 1; }

// The largest data file the reader takes: the data records of the largest
// pattern after the title card, the parameter-file record, the BANK record
// and room for a dozen more records before it (other writers put comments
// there), each record 80 characters and CR LF. A larger file is refused
// before it is read.
inline constexpr int32_t header_records_allowed = 16;
inline constexpr SizeLimit file_limit{
    static_cast<uint64_t>(data_records(instrument::max_pattern_points) + header_records_allowed) *
        (record_width + 2),
    "GSAS data file of up to 99999 points"};
static_assert(instrument::max_pattern_points == 99999, "the text of file_limit names the count");

// What a data file holds; fintv and sigv cover points 1..npnts.
struct Data {
  std::string_view title_card;   // 80 characters
  std::string_view parmfile;     // name for the parameter-file record; ignored without it
  bool with_parmfile = true;     // false on standard output
  int32_t npnts = 0;
  float tstart = 0.0f;           // degrees
  float gstep = 0.0f;            // degrees
  std::span<const float> fintv;
  std::span<const float> sigv;   // 0 marks an undefined point
};

// Start and step in whole centidegrees, rounded halves away from zero: a
// 32-bit 0.03 times 100 lies just below 3.
float centidegrees(float degrees) noexcept;

// Checks every value that goes into a numeric field, in record order. At the
// first one that would be written as asterisks (or as the text of an
// infinity or a NaN) the message "Value too large for the GSAS data file: "
// with the record, point and value is written on standard error and false
// returned; nothing of the file is written then.
bool require_fit(const Data& d);

// Writes the whole file on the open unit.
void write(int unit, const Data& d);

// ---------------------------------------------------------------- reader
// The reader takes any file in this layout, from us or from elsewhere, and
// reports what a refinement program would reject or misread in it.

// A record as found between line feeds, without its CR LF.
struct Record {
  int32_t number = 0;  // from 1
  std::string_view text;
};
// Splits a file into records; a record that is not 80 characters or not
// ended by CR LF gets a problem. Shared with the instrument parameter file,
// whose records have the same form.
std::vector<Record> split_records(std::string_view bytes, std::vector<Problem>& problems);

struct Point {
  double tth = 0.0;        // degrees
  double intensity = 0.0;
  double esd = 0.0;        // 0 marks an undefined point
  int32_t record = 0;      // data record that holds it
};

struct ReadResult {
  bool opened = false;     // false: the file could not be read at all
  std::string title;       // record 1, as written
  std::string parmfile;    // from the parameter-file record; empty without one
  int32_t parm_record = 0; // the parameter-file record; 0: none
  int32_t bank_record = 0; // 0: no BANK record found
  int32_t npnts = 0;       // BANK: number of points
  int32_t nrec = 0;        // BANK: number of data records
  double start = 0.0;      // BANK: two-theta of point 1, centidegrees
  double step = 0.0;       // BANK: step, centidegrees
  int32_t data_records = 0;  // data records present after the BANK record
  std::vector<Point> points;  // points 1..npnts, as far as the records hold them
  std::vector<Point> pads;    // pairs after point npnts: points npnts+1, npnts+2, ...
  std::vector<Problem> problems;  // ordered by record and point
};

// Reads a data file held in memory.
ReadResult parse(std::string_view bytes);
// Reads the file at path; a file that cannot be read gives opened = false
// and one problem with the system's reason.
ReadResult read_file(const std::string& path);

}  // namespace vx::gsas
