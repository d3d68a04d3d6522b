#include "detector_health.hpp"

#include "spikes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx2::cal {
namespace {

void add_reason(DetectorHealth& d, Verdict v, const std::string& why) {
  if (v > d.verdict) d.verdict = v;
  if (!d.reasons.empty()) d.reasons += "; ";
  d.reasons += why;
}

std::string fmt(const char* f, double v) {
  char buf[64];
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
    double at = d.angle(i) - o.shift / 100;
    double p = (at - other.start) / other.step;
    if (!(p >= 0) || p + 1 >= static_cast<double>(other.size())) return true;
    size_t k = static_cast<size_t>(p);
    double f = p - static_cast<double>(k);
    if (!other.used[k] || !other.used[k + 1]) return true;
    double y = (1 - f) * other.counts[k] + f * other.counts[k + 1];
    expect = o.background + o.ratio * y;
    var = std::max(1.0, o.ratio * o.ratio * y);
  }
  double diff = d.counts[i] - expect;
  return std::fabs(diff) > sigma * std::sqrt(std::max(1.0, expect) + var);
}

// "spike at 12.34 deg", "3 spikes at 12.34, 20.5, 31.02 deg"; beyond
// spikes_named angles, how many more.
constexpr size_t spikes_named = 3;
std::string spikes_text(const std::vector<double>& at) {
  std::string s = at.size() == 1 ? "spike at " : std::to_string(at.size()) + " spikes at ";
  for (size_t k = 0; k < at.size() && k < spikes_named; ++k) s += (k > 0 ? ", " : "") + fmt("%.2f", at[k]);
  s += " deg";
  if (at.size() > spikes_named) s += " and " + std::to_string(at.size() - spikes_named) + " more";
  return s;
}

// Why detector j's drifts are not found: each drift comes from the chain
// of usable overlaps it belongs to, and a detector whose overlaps with both
// neighbours have no usable peak is in no chain.
std::string undetermined_text(const DetectorHealth& r, const std::vector<Overlap>& ov, size_t j) {
  const bool eff = !r.efficiency_drift.determined, zero = !r.zero_drift.determined;
  if (!eff && !zero) return "";
  std::string s = eff && zero ? "drifts undetermined"
                  : eff       ? "efficiency drift undetermined"
                              : "zero drift undetermined";
  std::vector<int> none, unusable;
  bool usable = false;
  for (size_t k : {j - 1, j}) {
    if (k >= ov.size()) continue;  // j - 1 wraps for the first detector
    const Overlap& o = ov[k];
    const int other = k == j ? o.b : o.a;
    if (o.usable)
      usable = true;
    else
      (o.points == 0 ? none : unusable).push_back(other);
  }
  if (r.points == 0 || usable || (none.empty() && unusable.empty())) return s;
  auto names = [](const std::vector<int>& v) {
    return v.size() == 2 ? std::to_string(v[0]) + " and " + std::to_string(v[1]) : std::to_string(v[0]);
  };
  s += ": ";
  if (!unusable.empty())
    s += std::string("no usable peak in the overlap") + (unusable.size() > 1 ? "s" : "") + " with " + names(unusable);
  if (!none.empty()) s += std::string(unusable.empty() ? "" : ", ") + "no overlap with " + names(none);
  return s;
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
  const std::vector<Overlap> ov = overlaps_of(scan, s.overlap);
  const Calibration cal = calibrate({scan}, nullptr, s.overlap);
  const size_t n = scan.detectors.size();
  bool anyone_counts = false;
  for (const Detector& d : scan.detectors)
    for (size_t i = 0; i < d.size(); ++i) anyone_counts = anyone_counts || (d.used[i] && d.counts[i] > 0);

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
    if (total == 0 && anyone_counts && r.points > 0) {
      r.dead = r.points;
    } else {
      for (size_t i = 0; i < d.size(); ++i)
        if (dead_channel(d, i)) ++r.dead;
      // A spike: beyond sigma against the two neighbours, and against
      // every overlapping detector that sees the same angle.
      for (size_t i : single_point_outliers(d, s.sigma)) {
        bool confirmed = true;
        if (j + 1 < n && ov[j].points > 0)
          confirmed = confirmed && confirmed_by(d, i, scan.detectors[j + 1], ov[j], true, s.sigma);
        if (j > 0 && ov[j - 1].points > 0)
          confirmed = confirmed && confirmed_by(d, i, scan.detectors[j - 1], ov[j - 1], false, s.sigma);
        if (confirmed) {
          ++r.spikes;
          r.spike_angles.push_back(d.angle(i) - d.zero / 100);
        }
      }
    }
    if (j > 0 && ov[j - 1].dof > 0) r.chi2_prev = ov[j - 1].reduced_chi2();
    if (j + 1 < n && ov[j].dof > 0) r.chi2_next = ov[j].reduced_chi2();
    // Each chain's level is tied to the header values that agree with the
    // chain (chain.cpp), so a drift is the new value against the header's:
    // a wrong header value is left out of the level and does not make its
    // chain look drifted. In a chain of two the level is the mean of both
    // header values and the drifts are plus and minus half of their
    // disagreement, either header value may be the wrong one: its drift is
    // judged against the counting uncertainty alone, and is at most a check.
    const Estimate& sc = cal.scale[j];
    if (sc.determined && sc.value > 0) {
      r.efficiency_drift = sc;
      r.efficiency_drift.value = cal.header_scale[j] / sc.value - 1;
      r.efficiency_drift.su = cal.header_scale[j] / sc.value * sc.counting_su / sc.value;
    }
    if (cal.zero[j].determined) {
      r.zero_drift = cal.zero[j];
      r.zero_drift.value = cal.zero[j].value - cal.header_zero[j];
      r.zero_drift.su = cal.zero[j].counting_su;
    }

    // The verdict.
    if (r.points == 0) add_reason(r, Verdict::bad, "no point");
    if (r.dead == r.points && r.points > 0)
      add_reason(r, Verdict::bad, "counts nothing");
    else if (r.dead > dead_fraction_bad * r.points)
      add_reason(r, Verdict::bad, std::to_string(r.dead) + " dead channels");
    else if (r.dead > 0)
      add_reason(r, Verdict::check, std::to_string(r.dead) + " dead channel" + (r.dead > 1 ? "s" : ""));
    if (r.spikes > 0) add_reason(r, Verdict::check, spikes_text(r.spike_angles));
    const bool has_chi = r.chi2_prev >= 0 || r.chi2_next >= 0;
    if (has_chi && (r.chi2_prev < 0 || r.chi2_prev > chi2_check) && (r.chi2_next < 0 || r.chi2_next > chi2_check))
      add_reason(r, Verdict::check, "overlap chi-square above " + fmt("%.1f", chi2_check));
    auto drift = [&](const Estimate& e, double check, double bad, const std::string& what) {
      const double x = std::fabs(e.value);
      if (!e.determined || !(x > drift_sigmas * e.su && x > check)) return;
      if (e.writable())
        add_reason(r, x > bad ? Verdict::bad : Verdict::check, what);
      else
        add_reason(r, Verdict::check,
                   what + " (chain of " + std::to_string(e.members) + ": either header may be wrong)");
    };
    drift(r.efficiency_drift, efficiency_check, efficiency_bad,
          "efficiency drift " + fmt("%+.1f", 100 * r.efficiency_drift.value) + " %");
    drift(r.zero_drift, zero_check, zero_bad, "zero drift " + fmt("%+.2f", r.zero_drift.value) + " hundredths");
    r.undetermined = undetermined_text(r, ov, j);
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
    ++counts[static_cast<int>(d.verdict)];
  }
  s += "Verdicts: " + std::to_string(counts[0]) + " ok, " + std::to_string(counts[1]) + " check, " +
       std::to_string(counts[2]) + " bad\n";
  return s;
}

}  // namespace vx2::cal
