// The GSAS data file: title card, the name of the instrument parameter file
// (not on standard output), one BANK record and the data records of five
// intensity/ESD pairs. Records are 80 characters, then CR LF.
#pragma once
#include <cstdint>
#include <string_view>

#include "merge.hpp"

namespace merlow {

// Number of data records for npnts points.
int32_t data_records(int32_t npnts) noexcept;

// Writes the whole file on the open unit nout. parmfile is ignored in pipe mode.
void write_gsas_data(int nout, std::string_view gcard, std::string_view parmfile, bool pipeflag,
                     const Pattern& p);

}  // namespace merlow
