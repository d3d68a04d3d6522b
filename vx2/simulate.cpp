#include "simulate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "phases.hpp"
#include "random.hpp"

namespace vx2::sim {
namespace {

constexpr double deg = std::numbers::pi / 180;

// Height of the strongest line, counts per second at efficiency 1.
constexpr double peak_rate = 50.0;

// Sample properties, drawn for every detector of the bank whatever the scan uses, so
// that detector j is the same in a scan of fewer detectors.
constexpr double efficiency_spread = 0.10;  // efficiencies uniform in 1 +/- this
constexpr double zero_spread = 2.5;         // zero offsets uniform in +/- this, hundredths of a degree
constexpr double background_spread = 0.3;  // extra background uniform in +/- this, counts per second

// Per point: the recorded counting time varies by up to this fraction, the
// temperature by up to this many kelvin. Each point is counted to the same
// monitor preset, so the exposure, and with it the expected counts, does
// not vary with the recorded time.
constexpr double time_jitter = 0.002;
constexpr double temperature_jitter = 0.05;

// A spiky detector: this many points of the scan each get one burst of
// this many extra counts (an electronic fault, not scattering).
constexpr int spikes_per_detector = 5;
constexpr std::int64_t spike_counts = 1000;

// Counts per second before a detector's efficiency: a flat incoherent level,
// a slow fall with angle, and the rise toward the direct beam at low angle.
double background(double two_theta) {
  return 2.5 + 1.0 * std::exp(-two_theta / 40) + 25.0 * std::exp(-two_theta / 1.5);
}

[[noreturn]] void fail(const std::string& m) { throw SettingsError(m); }

std::string num(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// Angles of the intermediate file are whole hundredths of a degree.
bool whole_hundredths(double x) { return std::fabs(x * 100 - std::round(x * 100)) < 1e-6; }

double round_to(double x, int decimals) {
  double f = std::pow(10.0, decimals);
  return std::round(x * f) / f + 0.0;  // + 0.0: never a negative zero
}

struct Line {
  double two_theta;
  double area;  // counts per second x degrees at efficiency 1
  double fwhm;  // degrees
};

double fwhm(const Settings& s, double two_theta) {
  double t = std::tan(two_theta / 2 * deg);
  double h2 = s.u * t * t + s.v * t + s.w;
  if (!(h2 > 0)) fail("--uvw: the peak width FWHM^2 = " + num(h2) + " is not positive at two-theta " + num(two_theta));
  return std::sqrt(h2);
}

std::vector<Line> lines_of(const Settings& s, double wl) {
  const Phase* p = find_phase(s.phase);
  if (!p) fail("--phase: unknown phase '" + s.phase + "'");
  std::vector<Line> out;
  double highest = 0;
  for (const Reflection& r : reflections(*p, wl)) {
    Line l{r.two_theta, r.intensity, fwhm(s, r.two_theta)};
    // A Gaussian of unit area is 2 sqrt(ln 2 / pi) / FWHM high.
    highest = std::max(highest, l.area * 0.9394372786996513 / l.fwhm);
    out.push_back(l);
  }
  for (Line& l : out) l.area *= peak_rate / highest;
  return out;
}

// Counts per second of the Bragg lines at two_theta.
double pattern(const std::vector<Line>& lines, double two_theta) {
  double y = 0;
  for (const Line& l : lines) {
    double x = (two_theta - l.two_theta) / l.fwhm;
    if (std::fabs(x) > 8) continue;
    y += l.area * 0.9394372786996513 / l.fwhm * std::exp(-4 * std::numbers::ln2 * x * x);
  }
  return y;
}

void check(const Settings& s) {
  if (s.points < 1 || s.points > max_points)
    fail("--points: " + std::to_string(s.points) + " is outside 1.." + std::to_string(max_points));
  if (s.detectors < 1 || s.detectors > max_detectors)
    fail("--detectors: " + std::to_string(s.detectors) + " is outside 1.." + std::to_string(max_detectors));
  if (!std::isfinite(s.start) || s.start < 0 || !whole_hundredths(s.start))
    fail("--start: " + num(s.start) + " is not a whole number of hundredths of a degree, 0 or more");
  if (!std::isfinite(s.step) || s.step <= 0 || !whole_hundredths(s.step))
    fail("--step: " + num(s.step) + " is not a whole number of hundredths of a degree above 0");
  if (!std::isfinite(s.wavelength) || s.wavelength < 0.3 || s.wavelength > 10)
    fail("--wavelength: " + num(s.wavelength) + " is outside 0.3..10 angstrom");
  if (!std::isfinite(s.time) || s.time <= 0 || s.time > 99999)
    fail("--time: " + num(s.time) + " is not above 0 and at most 99999 seconds");
  if (s.monitor < 0 || s.monitor > 99999999)
    fail("--monitor: " + std::to_string(s.monitor) + " is outside 0..99999999");
  if (s.prefactor < 0 || s.prefactor > 99999)
    fail("--prefactor: " + std::to_string(s.prefactor) + " is outside 0..99999");
  if (!std::isfinite(s.temperature) || s.temperature < 0 || s.temperature > 9999)
    fail("--temperature: " + num(s.temperature) + " is outside 0..9999 kelvin");
  for (int d : s.dead)
    if (d < 1 || d > s.detectors)
      fail("--dead: detector " + std::to_string(d) + " is outside 1.." + std::to_string(s.detectors));
  for (int d : s.spiky)
    if (d < 1 || d > s.detectors)
      fail("--spiky: detector " + std::to_string(d) + " is outside 1.." + std::to_string(s.detectors));
  for (const auto& [d, z] : s.header_zero) {
    if (d < 1 || d > s.detectors)
      fail("--header-zero: detector " + std::to_string(d) + " is outside 1.." + std::to_string(s.detectors));
    if (!std::isfinite(z) || std::fabs(z) > 999.99)
      fail("--header-zero: zero offset " + num(z) + " is outside -999.99..999.99");
  }
  for (const auto& [d, f] : s.header_scale) {
    if (d < 1 || d > s.detectors)
      fail("--header-scale: detector " + std::to_string(d) + " is outside 1.." + std::to_string(s.detectors));
    if (!std::isfinite(f) || f < 0.001 || f > 999.999)
      fail("--header-scale: scale factor " + num(f) + " is outside 0.001..999.999");
  }
}

}  // namespace

Simulation simulate(const Settings& s) {
  check(s);
  const double wl = round_to(s.wavelength, 4);  // as the header gives it
  // The reader's spacing of neighbouring detectors.
  const double delta = vx::instrument::spacing(s.detectors);
  const double last = s.start + (s.points - 1) * s.step;
  const double top = last + (s.detectors - 1) * delta;
  if (top >= 179.5)
    fail("the scan reaches two-theta " + num(top) + " (detector " + std::to_string(s.detectors) +
         "): lower --start, --step, --points or --detectors");

  std::vector<Line> lines;
  if (!s.vanadium) lines = lines_of(s, wl);

  Simulation sim;
  vx::scan::ScanFile& scan = sim.scan;
  std::vector<double> bg_extra;
  Random sample(stream_seed(s.sample_seed, 1));
  for (int j = 1; j <= max_detectors; ++j) {
    double scale = round_to(1 / sample.uniform(1 - efficiency_spread, 1 + efficiency_spread), 3);
    double zero = round_to(sample.uniform(-zero_spread, zero_spread), 2);
    double extra = sample.uniform(-background_spread, background_spread);
    if (j > s.detectors) continue;
    // The efficiency is the one that the written scale factor undoes exactly.
    double eff = 1 / scale;
    bool dead = false;
    for (int d : s.dead) dead = dead || d == j;
    if (s.vanadium) extra = 0;
    scan.scale.push_back(scale);
    scan.offset.push_back(zero);
    bg_extra.push_back(extra);
    sim.truth.push_back({dead ? 0.0 : eff, scale, zero, extra * s.time});
  }

  Random noise(stream_seed(s.seed, 2));
  for (int i = 0; i < s.points; ++i) {
    vx::scan::Point p;
    p.angle = s.start + i * s.step;
    p.time = round_to(s.time * (1 + noise.uniform(-time_jitter, time_jitter)), 2);
    p.temp = round_to(s.temperature + noise.uniform(-temperature_jitter, temperature_jitter), 2);
    for (int j = 1; j <= s.detectors; ++j) {
      const size_t n = static_cast<size_t>(j - 1);
      double nominal = p.angle + (j - 1) * delta;
      double tt = nominal - scan.offset[n] / 100;
      double rate = s.vanadium ? vanadium_level : pattern(lines, tt) + background(tt) + bg_extra[n];
      // A dead detector still draws its count, so that the others keep theirs.
      std::int64_t c = noise.poisson(rate * s.time / scan.scale[n]);
      if (sim.truth[n].efficiency == 0) c = 0;
      if (c > max_count)
        fail("detector " + std::to_string(j) + " counts " + std::to_string(c) + " at point " + std::to_string(i + 1) +
             ", more than the " + std::to_string(max_count) + " an intermediate file holds: lower --time");
      p.counts.push_back(c);
    }
    scan.points.push_back(std::move(p));
  }

  // Bursts on their own random stream: a scan without spiky detectors is
  // the same as before they existed.
  if (!s.spiky.empty()) {
    Random bursts(stream_seed(s.seed, 3));
    for (int d : s.spiky)
      for (int n = 0; n < spikes_per_detector; ++n) {
        auto i = static_cast<size_t>(bursts.uniform() * s.points);
        std::int64_t& c = scan.points[i].counts[static_cast<size_t>(d - 1)];
        if (sim.truth[static_cast<size_t>(d - 1)].efficiency > 0) c = std::min(c + spike_counts, max_count);
      }
  }

  // The header's claims, written after the counts were drawn from the truth.
  if (s.header_nominal)
    for (size_t n = 0; n < scan.scale.size(); ++n) {
      scan.scale[n] = 1.0;
      scan.offset[n] = 0.0;
    }
  for (const auto& [d, z] : s.header_zero) scan.offset[static_cast<size_t>(d - 1)] = round_to(z, 2);
  for (const auto& [d, f] : s.header_scale) scan.scale[static_cast<size_t>(d - 1)] = round_to(f, 3);

  const Phase* p = s.vanadium ? nullptr : find_phase(s.phase);
  scan.file_name = s.file_name;
  scan.date = s.date;
  scan.type = 1;
  scan.ipram = {1, 20, 7, 1, 1};
  scan.monitor = s.monitor;
  scan.prefactor = s.prefactor;
  char line2[160];
  std::snprintf(line2, sizeof line2, " VX2  %d detectors   %s  %.4f A   monitor %lld x %d  %d points", s.detectors,
                s.mono.c_str(), wl, static_cast<long long>(s.monitor), s.prefactor, s.points);
  scan.line2 = line2;
  if (!s.title.empty())
    scan.title = s.title;
  else if (s.vanadium)
    scan.title = "Vanadium, incoherent scattering";
  else
    scan.title = std::string(p->description);
  scan.coll = {7, 20, 15, 10};
  scan.mos = {20, 20, 20};
  scan.wavelength = wl;
  scan.tmp = s.temperature;
  scan.itmp = s.temperature;
  scan.hf = 0;
  // Motor 3 turns the sample through half the detectors' angle.
  scan.motor3 = {3, s.start / 2, s.step / 2, last / 2};
  scan.motor4 = {4, s.start, s.step, last};
  scan.mono = s.mono;
  return sim;
}

std::string truth_csv(const Simulation& sim) {
  std::string out = "detector,efficiency,scale,zero,background\n";
  char buf[160];
  for (size_t j = 0; j < sim.truth.size(); ++j) {
    const DetectorTruth& t = sim.truth[j];
    std::snprintf(buf, sizeof buf, "%zu,%.6f,%.3f,%.2f,%.3f\n", j + 1, t.efficiency, t.scale, t.zero,
                  t.background + 0.0);
    out += buf;
  }
  return out;
}

}  // namespace vx2::sim
