/*
 * Judges each detector of one scan. health fits the overlaps of neighbouring pairs and calibrates
 * the scan on its own. For each detector it then counts points, dead channels and spikes, takes
 * the reduced chi-square of the overlaps on either side, and measures the drift of its efficiency
 * and zero offset against the median of its chain. add_reason collects every finding into the
 * reasons text and keeps the most severe verdict. health_table prints one line per detector and a
 * tally of the verdicts.
 */
#include "health.hpp"

#include "spikes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx2cal {
namespace {

// Takes a copy so it can sort; an empty list gives 0, and an even count gives the mean of the two
// middle values.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void add_reason(DetectorHealth& d, Verdict v, const std::string& why) {
  // The verdict only rises: a later, milder reason never lowers an earlier one.
  if (v > d.verdict) d.verdict = v;
  if (!d.reasons.empty()) d.reasons += "; ";
  d.reasons += why;
}

std::string fmt(const char* f, double v) {
  char buf[64];
  // Adding 0.0 turns -0.0 into +0.0, so a negative zero prints without its sign.
  std::snprintf(buf, sizeof buf, f, v + 0.0);
  return buf;
}

// Is point i of detector d also an outlier against the overlapping
// detector o (the overlap fitted from d = a to o = b, or the other way)?
bool confirmed_by(const Detector& d, size_t i, const Detector& other, const Overlap& o, bool d_is_a, double sigma) {
  double expect = 0, var = 0;
  if (d_is_a) {
    if (!o.predict_b(d, other, i, expect, var)) return true;  // the other does not reach: nothing to contradict
  } else {
    // d is b: a's counts at d's point, by the same relation.
    if (!(o.ratio > 0)) return true;
    // Here the relation is used backwards: the other detector's channels are read at d's angle
    // less shift/100.
    double at = d.angle(i) - o.shift / 100;
    double p = (at - other.start) / other.step;
    // A point outside the other detector's range, or one whose two bracketing channels are not
    // both used, cannot be contradicted and counts as confirmed.
    if (!(p >= 0) || p + 1 >= static_cast<double>(other.size())) return true;
    size_t k = static_cast<size_t>(p);
    double f = p - static_cast<double>(k);
    if (!other.used[k] || !other.used[k + 1]) return true;
    // Linear interpolation between the two bracketing channels of the other detector.
    double y = (1 - f) * other.counts[k] + f * other.counts[k + 1];
    expect = o.background + o.ratio * y;
    var = std::max(1.0, o.ratio * o.ratio * y);
  }
  double diff = d.counts[i] - expect;
  // Example: expect 100, var 44 and sigma 5 give a threshold of 5 * sqrt(144) = 60 counts.
  return std::fabs(diff) > sigma * std::sqrt(std::max(1.0, expect) + var);
}

}  // namespace

const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::ok:
      return "ok";
    case Verdict::check:
      return "check";
    case Verdict::bad:
      return "bad";
  }
  return "?";
}

Health health(const Scan& scan, const HealthSettings& s) {
  Health h;
  h.path = scan.path;
  // ov[j] is the overlap of detectors j and j + 1.
  const std::vector<Overlap> ov = overlaps_of(scan, s.overlap);
  // The scan is calibrated alone and without vanadium, so the drifts describe this scan only.
  const Calibration cal = calibrate({scan}, nullptr, s.overlap);
  const size_t n = scan.detectors.size();
  bool anyone_counts = false;
  // If no detector counts anything, a silent detector is not singled out as dead.
  for (const Detector& d : scan.detectors)
    for (size_t i = 0; i < d.size(); ++i) anyone_counts = anyone_counts || (d.used[i] && d.counts[i] > 0);

  // Each chain's level is tied to the header's mean, so drifts are taken
  // against the median detector of the same chain.
  auto chain_median = [&](const std::vector<Estimate>& e, int chain, auto value) {
    std::vector<double> v;
    for (size_t j = 0; j < n; ++j)
      if (e[j].determined && e[j].chain == chain) v.push_back(value(j));
    return median(v);
  };
  // Efficiency is the header's scale over the refined one; zero drift is the refined zero less the
  // header's.
  auto eff_of = [&](size_t j) { return cal.header_scale[j] / cal.scale[j].value; };
  auto zero_of = [&](size_t j) { return cal.zero[j].value - cal.header_zero[j]; };

  for (size_t j = 0; j < n; ++j) {
    const Detector& d = scan.detectors[j];
    DetectorHealth r;
    r.number = d.number;
    double total = 0;
    for (size_t i = 0; i < d.size(); ++i)
      if (d.used[i]) {
        ++r.points;
        total += d.counts[i];
      }
    // A detector with used points but a zero total, while another detector counts, is dead on
    // every point, and the spike search is then skipped.
    if (total == 0 && anyone_counts && r.points > 0) {
      r.dead = r.points;
    } else {
      for (size_t i = 0; i < d.size(); ++i)
        if (dead_channel(d, i)) ++r.dead;
      // A spike: beyond sigma against the two neighbours, and against
      // every overlapping detector that sees the same angle.
      for (size_t i : single_point_outliers(d, s.sigma)) {
        bool confirmed = true;
        // A spike counts only if every neighbour with a fitted overlap also disagrees; a neighbour
        // without an overlap does not veto it.
        if (j + 1 < n && ov[j].points > 0)
          confirmed = confirmed && confirmed_by(d, i, scan.detectors[j + 1], ov[j], true, s.sigma);
        if (j > 0 && ov[j - 1].points > 0)
          confirmed = confirmed && confirmed_by(d, i, scan.detectors[j - 1], ov[j - 1], false, s.sigma);
        if (confirmed) ++r.spikes;
      }
    }
    // A chi-square keeps its default when the overlap has no degrees of freedom; a negative value
    // is treated as absent below.
    if (j > 0 && ov[j - 1].dof > 0) r.chi2_prev = ov[j - 1].reduced_chi2();
    if (j + 1 < n && ov[j].dof > 0) r.chi2_next = ov[j].reduced_chi2();
    if (cal.scale[j].determined) {
      const double e = eff_of(j), m = chain_median(cal.scale, cal.scale[j].chain, eff_of);
      if (m > 0)
        r.efficiency_drift = {true, e / m - 1, e / m * cal.scale[j].su / cal.scale[j].value, cal.scale[j].chain};
    }
    if (cal.zero[j].determined)
      r.zero_drift = {true, zero_of(j) - chain_median(cal.zero, cal.zero[j].chain, zero_of), cal.zero[j].su,
                      cal.zero[j].chain};

    // The verdict.
    if (r.points == 0) add_reason(r, Verdict::bad, "no point");
    if (r.dead == r.points && r.points > 0)
      add_reason(r, Verdict::bad, "counts nothing");
    else if (r.dead > dead_fraction_bad * r.points)
      add_reason(r, Verdict::bad, std::to_string(r.dead) + " dead channels");
    else if (r.dead > 0)
      add_reason(r, Verdict::check, std::to_string(r.dead) + " dead channel" + (r.dead > 1 ? "s" : ""));
    if (r.spikes > 0) add_reason(r, Verdict::check, std::to_string(r.spikes) + " spike" + (r.spikes > 1 ? "s" : ""));
    const bool has_chi = r.chi2_prev >= 0 || r.chi2_next >= 0;
    // This flag is raised only when every neighbour that has a chi-square exceeds chi2_check,
    // since a single bad overlap may belong to the neighbour.
    if (has_chi && (r.chi2_prev < 0 || r.chi2_prev > chi2_check) && (r.chi2_next < 0 || r.chi2_next > chi2_check))
      add_reason(r, Verdict::check, "overlap chi-square above " + fmt("%.1f", chi2_check));
    if (r.efficiency_drift.determined) {
      const double x = std::fabs(r.efficiency_drift.value);
      // A drift must be both significant, beyond drift_sigmas times its su, and large, beyond the
      // check limit; beyond the bad limit it makes the verdict bad.
      if (x > drift_sigmas * r.efficiency_drift.su && x > efficiency_check)
        add_reason(r, x > efficiency_bad ? Verdict::bad : Verdict::check,
                   "efficiency drift " + fmt("%+.1f", 100 * r.efficiency_drift.value) + " %");
    }
    if (r.zero_drift.determined) {
      const double x = std::fabs(r.zero_drift.value);
      if (x > drift_sigmas * r.zero_drift.su && x > zero_check)
        add_reason(r, x > zero_bad ? Verdict::bad : Verdict::check,
                   "zero drift " + fmt("%+.2f", r.zero_drift.value) + " hundredths");
    }
    h.detectors.push_back(r);
  }
  return h;
}

std::string health_table(const Health& h) {
  std::string s = "Health of " + h.path + "\n";
  s += "detector points dead spikes  chi2-  chi2+   eff.drift %        zero drift  verdict\n";
  int counts[3] = {0, 0, 0};
  for (const DetectorHealth& d : h.detectors) {
    char line[300];
    // A negative chi-square, meaning absent, prints as a dash in the same width.
    auto chi = [](double c) { return c < 0 ? std::string("     -") : fmt("%6.2f", c); };
    std::string eff = d.efficiency_drift.determined
                          ? fmt("%+6.2f", 100 * d.efficiency_drift.value) + fmt(" %6.2f", 100 * d.efficiency_drift.su)
                          : "  undetermined";
    std::string zero = d.zero_drift.determined ? fmt("%+7.2f", d.zero_drift.value) + fmt(" %6.2f", d.zero_drift.su)
                                               : "  undetermined";
    std::snprintf(line, sizeof line, "%8d %6d %4d %6d %s %s %s %s  %s%s%s\n", d.number, d.points, d.dead, d.spikes,
                  chi(d.chi2_prev).c_str(), chi(d.chi2_next).c_str(), eff.c_str(), zero.c_str(),
                  verdict_name(d.verdict), d.reasons.empty() ? "" : ": ", d.reasons.c_str());
    s += line;
    // The tally uses the verdict's integer value as the index into three slots, printed below as
    // ok, check and bad.
    ++counts[static_cast<int>(d.verdict)];
  }
  s += "Verdicts: " + std::to_string(counts[0]) + " ok, " + std::to_string(counts[1]) + " check, " +
       std::to_string(counts[2]) + " bad\n";
  return s;
}

}  // namespace vx2cal
