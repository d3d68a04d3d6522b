// A simulated scan of the detector bank of VX2: the sample's powder
// pattern seen through every detector with its own efficiency, zero offset
// and background, with Poisson counting noise.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "instrument.hpp"
#include "scanfile.hpp"

namespace vx2::sim {

inline constexpr int max_points = vx::instrument::max_scan_points;  // what tessup reads of one scan
inline constexpr int max_detectors = vx::instrument::detectors;
inline constexpr std::int64_t max_count = 999999;  // six digits: what the .raw file holds

// Level of a vanadium scan, counts per second before a detector's efficiency.
inline constexpr double vanadium_level = 10.0;

struct Settings {
  int points = 400;
  double start = 1.30;          // motor 4: two-theta of point 1 of detector 1, degrees
  double step = 0.02;           // degrees
  int detectors = vx::instrument::detectors;
  std::uint64_t seed = 1;         // counting noise, count times, temperatures
  std::uint64_t sample_seed = 1;  // efficiencies, zero offsets, backgrounds
  std::string phase = "si";
  double wavelength = 1.5401;   // angstrom
  bool vanadium = false;
  std::vector<int> dead;        // detectors that count nothing
  std::vector<int> spiky;       // detectors with single-point bursts of counts
  // What the header claims, when it is not the truth: every scale factor
  // 1.000 and every zero offset 0.00 (a detector set never calibrated), and
  // single zero offsets (detector, hundredths of a degree) or scale factors
  // (detector, factor) written wrong.
  bool header_nominal = false;
  std::vector<std::pair<int, double>> header_zero;
  std::vector<std::pair<int, double>> header_scale;
  double time = 60;             // counting time per point, seconds
  std::int64_t monitor = 20000;
  int prefactor = 5;
  double temperature = 295;     // kelvin
  // Caglioti widths, FWHM^2 = U tan^2(theta) + V tan(theta) + W, degrees^2.
  double u = 0.1005, v = -0.1660, w = 0.1033;
  std::string title;            // empty: from the phase
  std::string date = "12-DEC-2026";
  std::string mono = "CU311";
  std::string file_name = "VX2SIM.VX2";  // as recorded in the header (standard output: this)
};

// A setting that cannot give a scan; the message names the option.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the instrument does not record: the truth behind one detector.
struct DetectorTruth {
  double efficiency;  // counts seen per count scattered into the detector; 0 when dead
  double scale;       // the header's scale factor, 1/efficiency of the live detector
  double zero;        // zero offset, hundredths of a degree: true angle = nominal - zero/100
                      // (the truth; the header may say otherwise, see Settings)
  double background;  // extra background, counts per point after the scale factor
};

struct Simulation {
  vx::scan::ScanFile scan;
  std::vector<DetectorTruth> truth;  // detectors 1..n
};

// Throws SettingsError.
Simulation simulate(const Settings& s);

// detector,efficiency,scale,zero,background: a header line, then one line
// per detector.
std::string truth_csv(const Simulation& sim);

}  // namespace vx2::sim
