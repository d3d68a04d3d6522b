#include "corrections.hpp"

#include <span>
#include <string_view>

#include "record_io.hpp"
#include "run_record.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace merlow {

namespace {
const vx::Layout title_layout{"(A)"};
}  // namespace

float absorption_factor(float ttheta, const float* cheb, int32_t nterm) noexcept {
  const float t = ttheta / 90.0f + (-1.0f);
  float dy1 = 1.0f;
  float dy2 = t;
  float abscor = cheb[0] + t * cheb[1];
  for (int32_t i = 3; i <= nterm; ++i) {
    const float dyi = (t + t) * dy2 - dy1;
    dy1 = dy2;
    dy2 = dyi;
    abscor = abscor + cheb[i - 1] * dyi;
  }
  return abscor;
}

bool absorption_correction(Pattern& p) {
  vx::list_write(vx::err_unit, "Applying Absorption Correction");

  vx::open(abs_unit, "abs.corr", vx::Status::old, vx::Dir::in);
  vx::Text<51> title;
  vx::read(abs_unit, title_layout, vx::no_branch, title.span());
  // The carriage return of a title line ending in CR LF is part of the line
  // end, not of the title: shown, it would send the cursor back over the line.
  for (char& ch : title.c)
    if (ch == '\r') ch = ' ';
  // A missing coefficient (nterm of 1, or null values) counts as 0.
  float cheb[max_terms] = {};
  int32_t nterm = 0;
  // What follows the last coefficient on its line.
  char rest[4096];
  std::string_view after_last;
  {
    vx::ListReader r(abs_unit, vx::no_branch);
    r.keep_rest(rest, sizeof rest);
    r.item(nterm);
    if (r.outcome() != vx::Outcome::ok) r.finish();  // the fatal report
    // The count is checked before any coefficient is read: more than the
    // table holds, or none at all, is a broken file.
    if (nterm < 1 || nterm > max_terms) {
      vx::list_write(vx::err_unit, "Number of coefficients in abs.corr must be 1 to 30:", nterm);
      return false;
    }
    r.item(std::span<float>(cheb, static_cast<size_t>(nterm)));
    r.finish();
    after_last = std::string_view(rest, r.rest_kept());
  }
  vx::close(abs_unit);

  vx::list_write(vx::err_unit, "  from File abs.corr", title);
  {
    vx::ListWriter w(vx::err_unit);
    w.item(nterm);
    w.item("coef: ");
    for (int32_t k = 0; k < nterm; ++k) w.item(cheb[k]);
    w.finish();
  }
  // Commas separate values: coefficients written with decimal commas
  // ("1,0 0,02") read as other numbers, and their last digits are left over.
  if (after_last.find_first_of("0123456789") != std::string_view::npos)
    vx::list_write(vx::err_unit, "Warning: abs.corr holds more numbers than its", nterm,
                   " coefficients (decimal commas?)");

  float absmin = 1.0e9f;
  float absmax = 0.0f;
  for (int32_t n = 1; n <= p.npnts; ++n) {
    const float ttheta = p.tstart + static_cast<float>(n - 1) * p.gstep;
    const float abscor = absorption_factor(ttheta, cheb, nterm);
    if (abscor < absmin) absmin = abscor;
    if (abscor > absmax) absmax = abscor;
    p.fintv[n - 1] = p.fintv[n - 1] * abscor;
    p.sigv[n - 1] = p.sigv[n - 1] * abscor;
  }
  vx::list_write(vx::err_unit, "Correction ranged from ", absmin, " to ", absmax);
  return true;
}

void rescale_pattern(Pattern& p) {
  float ynorm = 0.0f;
  int32_t icount = 0;
  for (int32_t n = 0; n < p.npnts; ++n) {
    if (p.sigv[n] > 0.0f) {
      ynorm = ynorm + p.fintv[n] / (p.sigv[n] * p.sigv[n]);
      ++icount;
    }
  }
  if (icount > 0)
    ynorm = ynorm / static_cast<float>(icount);
  else
    ynorm = 1.0f;
  vx::list_write(vx::err_unit, "Rescaling factor is times", ynorm);
  vx::record::result_rescale(ynorm);
  for (int32_t n = 0; n < p.npnts; ++n) {
    if (p.sigv[n] > 0.0f) {
      p.fintv[n] = ynorm * p.fintv[n];
      p.sigv[n] = ynorm * p.sigv[n];
    }
  }
}

}  // namespace merlow
