/*
 * Writes a GSAS powder data file: the title card, a parameter-file record when with_parmfile is
 * set, a BANK record holding the point count, the data record count, and the start and step in
 * hundredths of a degree, then records of intensity and sigma pairs. require_fit checks these
 * numbers against their field widths and reports the first misfit on the error unit.
 */
#include "gsasfile.hpp"

#include "field_out.hpp"
#include "numeric.hpp"
#include "record_io.hpp"
#include "text.hpp"

namespace vx::gsas {

namespace {
constexpr std::string_view cr = "\r";
}  // namespace

void put_record(int unit, std::string_view line) { vx::write(unit, record_layout, line, cr); }

// Rounds to whole hundredths of a degree, the unit of the BANK record's start and step; for
// example, 5.0 becomes 500.0.
float centidegrees(float degrees) noexcept { return static_cast<float>(nint(degrees * 100.0f)); }

bool require_fit(const Data& d) {
  // Records: the title card, the parameter-file record when present, BANK.
  const int32_t bank = d.with_parmfile ? 3 : 2;
  auto misfit = [&](int32_t record, int32_t point, float v) {
    list_write(err_unit, "Value too large for the GSAS data file: record", record, " point", point,
               " value", v);
    return false;
  };
  const float sstart = centidegrees(d.tstart), sstep = centidegrees(d.gstep);
  if (!fits_f(sstart, 10, 2)) return misfit(bank, 0, d.tstart);
  if (!fits_f(sstep, 10, 2)) return misfit(bank, 0, d.gstep);
  for (int32_t n = 1; n <= d.npnts; ++n) {
    // Records are counted from the BANK record. With no parameter file, bank is 2, so point 1 is
    // reported in record 3.
    const int32_t record = bank + (n - 1) / pairs_per_record + 1;
    const float f = d.fintv[static_cast<size_t>(n - 1)], s = d.sigv[static_cast<size_t>(n - 1)];
    if (!fits_f(f, 8, 0)) return misfit(record, n, f);
    if (!fits_f(s, 8, 0)) return misfit(record, n, s);
  }
  return true;
}

void write(int unit, const Data& d) {
  const int32_t irec = data_records(d.npnts);
  const float sstart = centidegrees(d.tstart);
  const float sstep = centidegrees(d.gstep);

  Text<record_width> line;
  put_record(unit, d.title_card);
  if (d.with_parmfile) {
    write_text(line, parm_layout, parm_label, trimmed(d.parmfile));
    put_record(unit, line);
  }
  write_text(line, bank_layout, d.npnts, irec, sstart, sstep);
  put_record(unit, line);

  for (int32_t i = 1; i <= irec; ++i) {
    RecordWriter w(line.span(), pairs_layout);
    // n runs over the five point numbers from pairs_per_record*i-4 to pairs_per_record*i, so the
    // last record can reach past npnts.
    for (int32_t n = pairs_per_record * i - 4; n <= pairs_per_record * i; ++n) {
      // Positions beyond npnts are padding: written as an undefined point,
      // never as whatever the tables hold there.
      const bool inside = n <= d.npnts;
      w.item(inside ? d.fintv[static_cast<size_t>(n - 1)] : 0.0f);
      w.item(inside ? d.sigv[static_cast<size_t>(n - 1)] : 0.0f);
    }
    w.finish();
    put_record(unit, line);
  }
}

}  // namespace vx::gsas
