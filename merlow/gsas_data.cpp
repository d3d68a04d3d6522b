#include "gsas_data.hpp"

#include "numeric.hpp"
#include "record_io.hpp"
#include "text.hpp"

namespace merlow {

namespace {
const vx::Layout record_layout{"(3A)"};
const vx::Layout parm_layout{"(A26,A)"};
const vx::Layout bank_layout{"('BANK  1 ',2I8,' CONST ',2F10.2,' 0 0 ESD',21X)"};
const vx::Layout pairs_layout{"(5(F8.0,F8.0))"};
constexpr std::string_view cr = "\r";

void put_record(int nout, std::string_view line) { vx::write(nout, record_layout, line, cr); }
}  // namespace

int32_t data_records(int32_t npnts) noexcept { return (npnts - 1) / 5 + 1; }

void write_gsas_data(int nout, std::string_view gcard, std::string_view parmfile, bool pipeflag,
                     const Pattern& p) {
  const int32_t irec = data_records(p.npnts);
  // Start and step in whole centidegrees, rounded: a 32-bit 0.03 times 100
  // lies just below 3.
  const float sstart = static_cast<float>(nint(p.tstart * 100.0f));
  const float sstep = static_cast<float>(nint(p.gstep * 100.0f));

  vx::Text<80> line;
  put_record(nout, gcard);
  if (!pipeflag) {
    vx::write_text(line, parm_layout, "Instrument parameter file:", vx::trimmed(parmfile));
    put_record(nout, line);
  }
  vx::write_text(line, bank_layout, p.npnts, irec, sstart, sstep);
  put_record(nout, line);

  for (int32_t i = 1; i <= irec; ++i) {
    vx::RecordWriter w(line.span(), pairs_layout);
    for (int32_t n = 5 * i - 4; n <= 5 * i; ++n) {
      // Positions beyond npnts are padding: written as an undefined point,
      // never as whatever the tables hold there.
      const bool inside = n <= p.npnts;
      w.item(inside ? p.fintv[n - 1] : 0.0f);
      w.item(inside ? p.sigv[n - 1] : 0.0f);
    }
    w.finish();
    put_record(nout, line);
  }
}

}  // namespace merlow
