// The GSAS instrument parameter file (.inst): 19 INS records of 80
// characters and CR LF, mostly constant, with the wavelength, zero offset,
// header text, angular range and three profile blocks whose coefficients
// are chosen by monochromator and first collimation.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "problems.hpp"

namespace vx::inst {

inline constexpr int max_coef = 20;  // profile coefficients held (type 3 uses 19)

// The largest instrument parameter file the reader takes: ours holds 19
// records of 80 characters and CR LF; a file holding as many for each of
// the 99 banks a data file may have is still taken. A larger file is
// refused before it is read.
inline constexpr int32_t records_written = 19;
inline constexpr int32_t banks_allowed = 99;
inline constexpr SizeLimit file_limit{uint64_t{banks_allowed * records_written} * (80 + 2),
                                      "GSAS instrument parameter file"};

struct Values {
  float wl1 = 0.0f;       // wavelength, Angstrom
  int32_t icol1 = 0;      // first collimation
  std::string_view mono;  // monochromator designation, 5 characters
  std::string_view id;    // 4 characters for the HEAD record
  float zero = 0.0f;      // degrees
  float tmin = 0.0f;      // two-theta of the first point, degrees
  float tmax = 0.0f;      // two-theta of the last point, degrees
};

// The four profile constants (GU, GV, GW and the asymmetry term) for a
// monochromator and first collimation; an unknown monochromator takes the
// last row of the table.
void profile_constants(std::string_view mono, int32_t icol1, float* coef4) noexcept;

// Checks the values of the variable fields (ICONS and ITYP records). At the
// first that does not fit, "Value too large for the GSAS instrument
// parameter file: " with the record and value is written on standard error
// and false returned; nothing of the file is written then.
bool require_fit(const Values& v);

// Writes the 19 records on the open unit.
void write(int unit, const Values& v);

// ---------------------------------------------------------------- reader
// Reads the records of bank 1 that refinement programs use, from any file
// of this layout, and reports what they would find missing or unreadable.

struct Profile {
  int32_t number = 0;       // block number n of the PRCFn records
  int32_t record = 0;       // record of its header; 0 when the header is missing
  int32_t type = 0;         // profile type
  int32_t ncoef = 0;        // number of coefficients the header announces
  double cutoff = 0.0;      // peak cut-off
  std::vector<double> coef; // coefficients in file order
};

struct ReadResult {
  bool opened = false;        // false: the file could not be read at all
  int32_t icons_record = 0;   // 0: no ICONS record
  bool has_wavelength = false;
  double wavelength = 0.0;    // Angstrom
  bool has_zero = false;
  // The zero as written; refinement programs read it as hundredths of a degree.
  double zero = 0.0;
  std::string head;           // HEAD text (the scan's identifier), blanks around it removed
  bool has_range = false;
  int32_t ityp = 0;           // the value before the range on the ITYP record
  double tmin = 0.0, tmax = 0.0;  // ITYP two-theta range, degrees
  std::vector<Profile> profiles;  // in the order their records first appear
  std::vector<Problem> problems;  // ordered by record
};

// Reads an instrument parameter file held in memory.
ReadResult parse(std::string_view bytes);
// Reads the file at path; a file that cannot be read gives opened = false
// and one problem with the system's reason.
ReadResult read_file(const std::string& path);

}  // namespace vx::inst
