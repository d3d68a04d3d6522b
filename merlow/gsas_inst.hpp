// The GSAS instrument parameter file: 19 INS records, mostly constant, with
// the wavelength, zero offset, header text, angular range and the profile
// coefficients chosen by monochromator and first collimation.
#pragma once
#include <cstdint>
#include <string_view>

namespace merlow {

inline constexpr int ninst = 8;

struct InstValues {
  float wl1 = 0.0f;
  int32_t icol1 = 0;
  std::string_view mono;  // 5 characters
  std::string_view id;    // 4 characters
  float zero = 0.0f;      // degrees, from the last detector header read
  float tmax = 0.0f;      // degrees, from the last detector header read
  float tstart = 0.0f;
};

// The four profile constants for a monochromator and first collimation.
void profile_constants(std::string_view mono, int32_t icol1, float* coef4) noexcept;

// Opens parmfile on unit ninst, announces it, writes and closes it.
// Returns false, having written nothing, when the file cannot be opened.
bool write_gsas_inst(std::string_view parmfile, const InstValues& v);

}  // namespace merlow
