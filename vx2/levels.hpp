// The level of each detector against the merged pattern, for vx2 plot and
// vx2 report: is a detector's scale out of step with the others?
//
// Each detector's normalised counts (count x fmult x the file's monitor
// normalisation) are brought onto the pattern's scale with what the merge
// applied, c = rescale x (counts + offset), when merlow's run summary tells
// the offsets and the rescaling factor. The merged pattern m, interpolated
// at the detector's true angles, is fitted as m = f c. When the offsets are
// not known the fit is m = f c + b0 + b1 t (t: angle about the detector's
// middle), so that a background that differs in level or slope is taken up
// by b0 and b1 and never shows as a scale. f maximises the likelihood with
// the errors of both sides (the pattern's ESD, the counting statistics of
// the detector). Its standard error is where chi-square rises by the
// reduced chi-square (at least 1), combined with the pull of the detector's
// own noise, which is part of the merged pattern: up to f / (1 + K), K the
// variance of the counts beyond their noise (about the fitted background
// line when the offsets are not known) over their noise. A detector that
// sees only background has K near 0, so its level is not determined well
// enough to be flagged.
//
// The detector's level is F / f, F the median of the factors known to
// within level_tolerance (of all factors when none is): above 1 the
// detector counts more than the others. A detector is flagged when its
// level departs from 1 by more than level_tolerance and by more than
// level_sigmas standard errors (F / f^2 times the standard error of f).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "summaries.hpp"

namespace vx2::levels {

inline constexpr double level_tolerance = 0.05;
inline constexpr double level_sigmas = 3.0;

// The merged pattern, with linear interpolation at any angle.
struct Pattern {
  std::vector<double> tth, val, esd;  // degrees; esd 0 marks an undefined point
  double t0 = 0.0, step = 1.0;        // degrees
  bool defined(size_t i) const { return esd[i] > 0.0; }
  // Linear between the two neighbouring points, both defined; the ESD with it.
  std::optional<double> at(double t, double* esd_out = nullptr) const;
};

// One detector block of one .raw file.
struct Detector {
  int32_t number = 0;       // block number: the detector number merlow uses
  size_t file = 0;          // index of its .raw file
  std::vector<double> tth;  // true angles, degrees
  std::vector<double> raw;  // counts as in the file; negative: excluded (dropped)
  double norm = 1.0;        // fmult x the file's monitor normalisation
  double first = 0.0, last = 0.0;
  bool dead = false;        // no positive count
  // A point the fits use: not excluded, and not a dead channel (a zero
  // between neighbours that count).
  bool usable(size_t i) const;
};

// What the merge applied to one detector, from its run summary.
struct Applied {
  double rescale = 1.0;
  std::optional<double> offset;  // none: the detector took no part
};

struct Level {
  int32_t number = 0;
  size_t file = 0;
  int points = 0;            // points in the fit
  bool fitted = false;       // a factor could be determined
  double factor = 0.0, factor_se = 0.0;
  double intercept = 0.0;    // fitted background difference (offsets unknown), pattern units
  double level = 0.0, level_se = 0.0;  // median(f) / f
  bool flagged = false;
  std::optional<double> offset;        // the offset the merge applied, when known
  // The detector's point on the pattern's scale, compared with the pattern:
  // median(f) x c, plus the detector's own background difference when the
  // offsets are not known (fitted at the common factor).
  double background = 0.0;
  bool took_part = true;
};

struct Levels {
  bool offsets_known = false;
  double rescale = 1.0;
  double median = 0.0;  // median of the fitted factors
  std::vector<Level> each;  // one per detector, in the order given
  // Detector d's point i brought onto the pattern's scale; none when the
  // point is not usable or the detector has no level.
  std::optional<double> expected(const Detector& d, const Level& l, size_t i) const;
};

// applied is empty when the offsets are unknown; otherwise one per detector.
Levels fit(const Pattern& pattern, const std::vector<Detector>& detectors, const std::vector<Applied>& applied);

// A pattern and its detectors read from files, with what the merge applied
// when a summary tells.
struct Run {
  Pattern pattern;
  std::string title;
  std::vector<Detector> detectors;
  std::vector<Applied> applied;  // empty: offsets unknown
  std::optional<MergeFacts> facts;
  Levels levels;
  float raw_wavelength = 0.0f;  // Angstrom, from the first .raw file's header; 0: none
};

// Reads the .raw files (normalised to the first file's monitor as merlow
// does when it sums them, or by the summary's PNORM), takes the offsets from
// facts when it tells them, and fits the levels. False with why naming the
// file that cannot be read.
bool load_detectors(const std::vector<std::string>& raws, const std::optional<MergeFacts>& facts, Run& run,
                    std::string& why);

}  // namespace vx2::levels
