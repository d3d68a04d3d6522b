#include "raw_reader.hpp"

#include <cmath>
#include <cstring>
#include <span>

#include "filename.hpp"
#include "line_read.hpp"
#include "record_io.hpp"
#include "run_record.hpp"
#include "stream.hpp"

namespace merlow {

namespace {
// Width of a name on the title card: longer names are cut there, so that no
// name ever starts before column 1.
constexpr int32_t card_name_width = 20;
}  // namespace

void add_title_name(TitleCard& tc, std::string_view base) {
  // The card names the scans, not where they were kept.
  base = vx::without_directory(base);
  std::string_view name = base.substr(0, base.size() < card_name_width ? base.size() : card_name_width);
  int32_t ln = vx::lench(name);
  if (tc.glast > card_name_width) {
    // The name in columns glast-ln .. glast-1, a blank in column glast.
    vx::join(tc.gcard.part(static_cast<size_t>(tc.glast - ln), static_cast<size_t>(tc.glast)),
             {name.substr(0, static_cast<size_t>(ln)), " "});
  }
  tc.glast = tc.glast - ln - 1;
}

void read_file_header(int nin, bool sumflag, bool group_start, std::string_view base,
                      ScanHeader& h, TitleCard& tc) {
  vx::raw::Header in;
  vx::raw::read_header(nin, vx::no_branch, in);
  h.title = in.title.view();
  h.wl1 = in.wl1;
  h.icol1 = in.icol1;
  h.icol2 = in.icol2;
  h.mono = in.mono.view();
  h.preset = in.preset;
  h.card = in.card.view();
  if (group_start) h.preset1 = h.preset;

  if (sumflag && (h.preset == 0.0f || h.preset1 == 0.0f)) {
    h.pnorm = 1.0f;
    const vx::FileName name(base, ".raw");
    vx::list_write(vx::err_unit, "No prefactor in ", vx::trimmed(name.name()), ". Rerun tessup to sum.");
  } else if (sumflag) {
    h.pnorm = h.preset1 / h.preset;
  } else {
    h.pnorm = 1.0f;
  }
  vx::list_write(vx::err_unit, "PNORM=", h.pnorm);
  vx::record::input_pnorm(h.pnorm);

  h.id = h.card.view().substr(0, 4);

  if (group_start) {
    tc.gcard = "";
    vx::assign(tc.gcard.part(1, 51), h.title.view());
    tc.glast = 80;
  }
  add_title_name(tc, base);
}

DetectorRead read_detector(int nin, int32_t j, std::string_view name, const ScanHeader& h,
                           DetectorHeader& hdr, DetectorData& data) {
  if (vx::raw::read_detector(nin, vx::on_err, hdr) == vx::Outcome::error)
    return DetectorRead::unreadable_header;

  if (hdr.ipt > max_in) {
    vx::list_write(vx::err_unit, "Number of input points greater than MAX_IN", hdr.ipt, max_in);
    return DetectorRead::too_many_points;
  }

  float* c = data.counts;
  size_t n = hdr.ipt > 0 ? static_cast<size_t>(hdr.ipt) : 0;
  vx::raw::read_counts(nin, vx::no_branch, std::span<float>(c, n));

  float* fint = data.fint[j - 1];
  float* sig = data.sig[j - 1];
  int32_t& defined = data.sig_defined[j - 1];
  if (static_cast<int32_t>(n) > defined) {
    std::memset(sig + defined, 0, (n - static_cast<size_t>(defined)) * sizeof(float));
    defined = static_cast<int32_t>(n);
  }
  bool positive = false, zero_count = false;
  for (size_t i = 0; i < n; ++i) {
    if (c[i] > 0.0f) sig[i] = std::sqrt(c[i]) * hdr.fmult * h.pnorm;
    fint[i] = c[i] * hdr.fmult * h.pnorm;
    if (fint[i] == 0.0f) sig[i] = 1.0f;
    positive = positive || fint[i] > 0.0f;
    zero_count = zero_count || c[i] == 0.0f;
  }
  // Nearly always a detector counts everywhere and nothing is to be left out.
  if (!positive || zero_count)
    vx::record::detector_left_out(j, leave_out_zeros(j, name, std::span<const float>(c, n), std::span<float>(fint, n)));
  return DetectorRead::ok;
}

int32_t leave_out_zeros(int32_t j, std::string_view name, std::span<const float> c,
                        std::span<float> fint) {
  if (c.empty()) return 0;
  bool any_positive = false, any_negative = false;
  for (float f : fint) {
    any_positive = any_positive || f > 0.0f;
    any_negative = any_negative || f < 0.0f;
  }
  char buf[vx::max_path + 64];
  if (!any_positive) {
    // A detector that gives nothing: dropped (negated counts, a negative
    // factor) or dead (no counts, a factor of 0). Its zeros are no
    // observation of an intensity of 0.
    int32_t k = 0;
    for (float& f : fint)
      if (!(f < 0.0f)) {
        f = left_out;
        ++k;
      }
    if (!any_negative)
      vx::list_write(vx::err_unit, "Warning: detector", j,
                     vx::concat(buf, {" gives no intensity in ", name, ": left out"}));
    return any_negative ? 0 : k;
  }
  // A counting detector: a zero between neighbours that count well is a
  // channel that failed, not a measurement (at a mean of 20 a Poisson zero
  // has a chance of 2e-9). Zeros in a weakly counting stretch stay.
  const size_t n = c.size();
  int32_t k = 0;
  float before = -1.0f;  // |count| of the nearest non-zero point before; -1: none
  for (size_t i = 0; i < n;) {
    if (c[i] != 0.0f) {
      before = std::fabs(c[i]);
      ++i;
      continue;
    }
    size_t end = i;  // the run of zeros is i .. end-1
    while (end < n && c[end] == 0.0f) ++end;
    const float after = end < n ? std::fabs(c[end]) : -1.0f;
    const float level = before < 0.0f ? after : after < 0.0f ? before : (before + after) / 2.0f;
    if (level >= dead_channel_level) {
      for (size_t m = i; m < end; ++m) fint[m] = left_out;
      k += static_cast<int32_t>(end - i);
    }
    i = end;
  }
  if (k > 0)
    vx::list_write(vx::err_unit, "Warning: detector", j,
                   vx::concat(buf, {" in ", name, ": dead channels left out:"}), k);
  return k;
}

}  // namespace merlow
