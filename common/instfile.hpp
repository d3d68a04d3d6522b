// The GSAS instrument parameter file (.inst): 19 INS records of 80
// characters and CR LF, mostly constant, with the wavelength, zero offset,
// header text, angular range and three profile blocks whose coefficients
// are chosen by monochromator and first collimation.
#pragma once
#include <cstdint>
#include <string_view>

namespace vx::inst {

inline constexpr int max_coef = 20;  // profile coefficients held (type 3 uses 19)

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

}  // namespace vx::inst
