// vx2 plot: the merged pattern as a plain SVG drawing, and with .raw
// files the detectors it was merged from: each detector's stretch as a bar
// under the pattern, and a difference panel of each detector's counts
// against the merged pattern, so that a step between detectors or a dead
// detector shows at a glance. Against two-theta, d or Q; intensity on a
// linear, square-root or logarithmic scale.
#include "plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "levels.hpp"
#include "pattern.hpp"
#include "svg.hpp"

namespace vx2 {

namespace {

using levels::Detector;
using levels::Level;
using levels::Pattern;

// The shared pattern settings, used for -o and --force, next to the plot request that the option
// setters fill.
struct PlotSettings {
  PatternSettings common;
  PlotRequest request;
};
using PlotOption = vx::cli::Option<PlotSettings>;

// Option table for vx::cli::parse. Each row's setter writes into PlotSettings or throws BadValue
// for a value it rejects.
const PlotOption options[] = {
    {{'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.svg in the current directory"},
     [](PlotSettings& s, std::string_view v) { set_output(s.common, v); }},
    {{'f', "force", "", "replace an existing output file"}, [](PlotSettings& s, std::string_view) { s.common.force = true; }},
    {{0, "x", "UNIT", "x axis: 2theta (degrees, the default), d (d-spacing, angstrom) or q (Q, inverse angstrom); "
                      "d and Q take the wavelength of the .inst file beside the .gsas"},
     [](PlotSettings& s, std::string_view v) {
       // Only these exact spellings are accepted: Q in either case, 2theta in lower case only.
       if (v == "2theta") s.request.x = XUnit::two_theta;
       else if (v == "d") s.request.x = XUnit::d;
       else if (v == "q" || v == "Q") s.request.x = XUnit::q;
       else throw vx::cli::BadValue("'" + std::string(v) + "' is not 2theta, d or q");
     }},
    {{0, "scale", "SCALE", "intensity scale: linear (the default), sqrt or log (points at or below 0 left out)"},
     [](PlotSettings& s, std::string_view v) {
       if (v == "linear") s.request.scale = YScale::linear;
       else if (v == "sqrt") s.request.scale = YScale::sqrt;
       else if (v == "log") s.request.scale = YScale::log;
       else throw vx::cli::BadValue("'" + std::string(v) + "' is not linear, sqrt or log");
     }},
    {{0, "range", "A:B", "draw only A to B on the x axis, in its unit (A below B)"},
     [](PlotSettings& s, std::string_view v) {
       // Splits at the first colon, so "10:20" gives A = 10 and B = 20, and "-5:3" gives A = -5.
       const size_t colon = v.find(':');
       if (colon == std::string_view::npos) throw vx::cli::BadValue("'" + std::string(v) + "' is not A:B");
       const double a = vx::cli::number(v.substr(0, colon)), b = vx::cli::number(v.substr(colon + 1));
       // The negated test also rejects NaN and an A equal to B, so the x axis never gets a
       // zero-width range from here.
       if (!(a < b)) throw vx::cli::BadValue("'" + std::string(v) + "': A must be below B");
       s.request.range = std::pair{a, b};
     }},
    {{0, "summary", "FILE", "merlow's run summary of the pattern (may be repeated); default: a *.summary.json beside "
                            "the .gsas that names it among its outputs"},
     [](PlotSettings& s, std::string_view v) { s.request.summaries.emplace_back(v); }},
};

// min_operands = 1 is what plot_main counts on when it reads files[0].
const vx::cli::Command command{
    .name = "vx2 plot",
    .synopsis = {"[OPTION]... FILE.gsas [FILE.raw]..."},
    .description = "Draw the pattern of a GSAS data file as an SVG picture: intensity with its ESD band against "
        "two-theta, d or Q, undefined points (ESD 0) marked in red under the pattern. With the .raw files the pattern "
        "was merged from, each detector's stretch of true two-theta (first angle tmin - zero, step fstep) is drawn as "
        "a bar under the pattern, a dead detector (no positive count) in grey, and a panel shows each detector's "
        "counts brought onto the pattern's scale minus the merged pattern at the same angle. With merlow's run "
        "summary (--summary, or found beside the .gsas) the detector's counts take the background offset and "
        "rescaling the merge applied; without it each detector's background is fitted. A detector's level is the "
        "median of the detectors' least-squares factors onto the pattern over its own; a detector whose level departs "
        "from 1 by more than 5 % and by more than 3 standard errors is outlined in black and labelled with it.",
    .exit_status = "0 when the picture was written, 1 when a file cannot be read or written, 2 when the command "
        "line cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
};

// Picture geometry, in pixels.
constexpr double width = 1200, height = 800;
// The plot area runs from 84 to 1176 px across. The left margin holds the value labels and the
// rotated axis title at x = 22.
constexpr double left = 84, right = width - 24;
// A bottom at 730 leaves room for the x tick labels 19 px below it and the axis title 42 px below,
// inside the 800 px height.
constexpr double top = 60, bottom = 730;
constexpr double bar_height = 11, bar_gap = 3;

constexpr const char* pattern_colour = "#1f3ab4";
constexpr const char* band_colour = "#b9c6ee";
constexpr const char* undefined_colour = "#e00000";
constexpr const char* dead_colour = "#b0b0b0";
// Detector colours, none of them near the pattern's blue.
constexpr const char* palette[] = {"#e6550d", "#2ca02c", "#d62728", "#9467bd",
                                   "#8c564b", "#e377c2", "#bcbd22", "#17becf"};

// Closed interval. 0..1 is the fallback when nothing better is known.
struct Range {
  double lo = 0.0, hi = 1.0;
};

// The x axis: two-theta in its unit, and what is shown of it.
struct XAxis {
  XUnit unit = XUnit::two_theta;
  // Wavelength in angstrom, used only for d and Q. It stays 0 for two-theta.
  double lambda = 0.0;
  // When set, points outside it are hidden, and the panel takes it as its x range without padding.
  std::optional<Range> only;
  double of(double tth) const { return x_of(unit, lambda, tth); }
  // A non-finite unit value hides the point, such as d at two-theta 0, where x_of gives NaN.
  bool shows(double tth) const {
    const double u = of(tth);
    return std::isfinite(u) && (!only || (u >= only->lo && u <= only->hi));
  }
  std::string label() const {
    switch (unit) {
      // HTML entities: the angstrom sign, then a superscript minus one for Q.
      case XUnit::d: return "d (&#197;)";
      case XUnit::q: return "Q (&#197;&#8315;&#185;)";
      case XUnit::two_theta: break;
    }
    return "2&#952; (degrees)";
  }
};

// The intensity scale: a value as drawn, none where it cannot be.
struct YAxis {
  YScale scale = YScale::linear;
  std::optional<double> of(double v) const {
    switch (scale) {
      // The signed root keeps negative values drawable: -9 is drawn at -3.
      case YScale::sqrt: return std::copysign(std::sqrt(std::fabs(v)), v);
      // The log scale has no value at or below 0. Callers skip such points, or fall back to the
      // panel's bottom.
      case YScale::log: return v > 0.0 ? std::optional<double>(std::log10(v)) : std::nullopt;
      case YScale::linear: break;
    }
    return v;
  }
  std::string label() const {
    switch (scale) {
      case YScale::sqrt: return "Intensity (counts, square-root scale)";
      case YScale::log: return "Intensity (counts, logarithmic scale)";
      case YScale::linear: break;
    }
    return "Intensity (counts)";
  }
};

// Maps data to a pixel box; x in the axis unit, through two-theta.
struct Panel {
  double x0, x1, y0, y1;  // pixels; y0 at the top
  Range t, v;             // x (in its unit) and value ranges
  const XAxis* axis;
  // Linear map of u from t onto x0..x1: with t = 10..110 onto 84..1176, u = 60 lands at 630 px.
  double xu(double u) const { return x0 + (u - t.lo) / (t.hi - t.lo) * (x1 - x0); }
  double x(double tth) const { return xu(axis->of(tth)); }
  // SVG y grows downward, so v.lo maps to y1 at the bottom and v.hi to y0 at the top.
  double y(double val) const { return y1 - (val - v.lo) / (v.hi - v.lo) * (y1 - y0); }
};

// Round steps 1, 2 or 5 times a power of ten, about target of them.
std::vector<double> ticks(Range r, int target, double& step) {
  // A zero or negative span falls back to 1, so the logarithm below stays defined.
  const double span = r.hi - r.lo > 0.0 ? r.hi - r.lo : 1.0;
  const double raw = span / target;
  // mag is the power of ten at or below raw, so f lies in [1, 10).
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  // f is rounded to 1, 2, 5 or 10: a span of 37 with target 6 gives raw 6.17, mag 1, f 6.17 and
  // step 5.
  step = (f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0) * mag;
  std::vector<double> out;
  // An infinite or NaN span gives no ticks instead of a loop over nonsense values.
  if (!std::isfinite(step) || !(step > 0.0)) return out;
  // The 1e-9 slack keeps end values that rounding pushes just outside, such as 3 x 0.1 =
  // 0.30000000000000004 against 0.3. The 50-tick cap bounds the loop.
  for (double k = std::ceil(r.lo / step - 1e-9); k * step <= r.hi + step * 1e-9 && out.size() < 50; k += 1.0)
    out.push_back(k * step);
  return out;
}

std::string tick_label(double v, double step) {
  // Just enough decimals for the step: 0.5 gives 1, 0.02 gives ceil(1.699) = 2. The 1e-9 keeps 0.1
  // at 1 decimal, where rounding of the log could otherwise give 2.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 12), v);
  std::string s = buf;
  // A tiny negative such as -1e-12 printed with 0 decimals reads "-0" and is shown as "0".
  return s == "-0" ? "0" : s;
}

// Room above and below a value range, and never an empty range.
Range padded(double lo, double hi, double fraction) {
  // Equal ends are widened first: a constant 5 becomes 4..6 before padding.
  if (!(hi > lo)) {
    lo -= 1.0;
    hi += 1.0;
  }
  // The fraction of the width is added on each side: 0..100 with 0.04 gives -4..104.
  const double pad = (hi - lo) * fraction;
  return {lo - pad, hi + pad};
}

using vx::svg::line;
using vx::svg::num;
using vx::svg::rect;
using vx::svg::text;

// A title or file name from the input: printable ASCII, escaped.
std::string xml(std::string_view s) { return vx::svg::escape(ascii(s)); }

// A line through pts in colour, clipped to its panel.
std::string polyline(const std::vector<std::pair<double, double>>& pts, const char* colour, double w,
                     const char* clip, const char* cls) {
  // clip names a clipPath id that clip() wrote into defs, "main" or "diff" here.
  return vx::svg::polyline(pts, "class=\"" + std::string(cls) + "\" fill=\"none\" stroke=\"" + colour +
                                    "\" stroke-width=\"" + num(w) +
                                    "\" stroke-linejoin=\"round\" clip-path=\"url(#" + clip + ")\"");
}

// Value ticks: round steps, or decades (with 2 and 5 when few) on the
// logarithmic scale, labelled in counts.
struct Tick {
  double at;
  std::string label;
};
// r is in drawn units (roots on the square-root scale, log10 on the logarithmic one), while the
// labels are always in counts.
std::vector<Tick> value_ticks(const Range& r, int target, YScale scale) {
  std::vector<Tick> out;
  double step = 1.0;
  if (scale == YScale::linear) {
    for (double v : ticks(r, target, step)) out.push_back({v, tick_label(v, step)});
    return out;
  }
  if (scale == YScale::sqrt) {
    // Drawn as roots, labelled in counts: round steps of counts, then, where
    // they leave room (the scale stretches the low end), 1, 2, 3 and 5 times
    // the powers of ten below the step.
    const auto square = [](double v) { return std::copysign(v * v, v); };
    const auto root = [](double v) { return std::copysign(std::sqrt(std::fabs(v)), v); };
    // Minimum spacing between ticks in drawn units: a range of 30 at target 6 gives 2.
    const double gap = (r.hi - r.lo) / (2.5 * target);
    // add skips a value outside the range, one closer than gap to a tick already placed, and any
    // once 60 ticks exist. The round steps placed first therefore win over the fillers.
    const auto add = [&](double v, double label_step) {
      const double at = root(v);
      if (at < r.lo || at > r.hi || out.size() >= 60) return;
      if (std::all_of(out.begin(), out.end(), [&](const Tick& t) { return std::fabs(t.at - at) >= gap; }))
        out.push_back({at, tick_label(v, label_step)});
    };
    // Round steps are chosen in counts. A drawn range of 0..30 is 0..900 counts, and target 6
    // gives step 200, so ticks sit at roots 0, 14.1, 20, 24.5 and 28.3.
    for (double v : ticks({square(r.lo), square(r.hi)}, target, step)) add(v, step);
    if (std::isfinite(step) && step > 0.0) {
      // Fillers go down to four decades below the step, 5 before 3, 2 and 1 in each decade, each
      // labelled with the decimals of its own power of ten.
      for (double p = step / 10.0; p >= step * 1e-4; p /= 10.0)
        for (double m : {5.0, 3.0, 2.0, 1.0}) {
          add(m * p, p);
          add(-m * p, p);
        }
    }
    // Fillers were appended after the round steps, so the ticks are sorted by position.
    std::sort(out.begin(), out.end(), [](const Tick& a, const Tick& b) { return a.at < b.at; });
    return out;
  }
  // Under three decades the 2 and 5 ticks are added too: a range of 0.5..2.8 gives 5, 10, 20, 50,
  // 100, 200 and 500.
  const bool fine = r.hi - r.lo < 3.0;
  for (double k = std::floor(r.lo); k <= r.hi && out.size() < 60; k += 1.0)
    for (double m : {1.0, 2.0, 5.0}) {
      if (m != 1.0 && !fine) continue;
      const double at = k + std::log10(m);
      if (at < r.lo || at > r.hi) continue;
      char buf[32];
      // %g prints 100000 and 0.0001 in full, but switches to exponent form from 1e+06 up and from
      // 1e-05 down.
      std::snprintf(buf, sizeof buf, "%g", m * std::pow(10.0, k));
      out.push_back({at, buf});
    }
  return out;
}

// Frame, value ticks with labels and grid, x ticks (labels only on the lowest panel).
std::string axes(const Panel& p, int ytarget, bool tlabels, std::string_view ylabel, YScale scale) {
  std::string s = rect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, "fill=\"none\" stroke=\"#444\"");
  for (const Tick& t : value_ticks(p.v, ytarget, scale)) {
    const double y = p.y(t.at);
    s += line(p.x0, y, p.x1, y, "stroke=\"#e6e6e6\"");
    s += line(p.x0 - 5, y, p.x0, y, "stroke=\"#444\"");
    s += text(p.x0 - 8, y + 4, t.label, "text-anchor=\"end\"");
  }
  double step = 1.0;
  // About twelve x ticks, in the axis unit because p.t is in that unit, so xu places them rather
  // than x.
  for (double t : ticks(p.t, 12, step)) {
    const double x = p.xu(t);
    s += line(x, p.y1, x, p.y1 + 5, "stroke=\"#444\"");
    if (tlabels) s += text(x, p.y1 + 19, tick_label(t, step), "text-anchor=\"middle\"");
  }
  const double ym = (p.y0 + p.y1) / 2;
  // The axis title is turned a quarter turn about its own anchor at x = 22.
  s += text(22, ym, std::string(ylabel), "text-anchor=\"middle\" transform=\"rotate(-90 22 " + num(ym) + ")\"");
  return s;
}

std::string clip(const char* id, const Panel& p) {
  return "<clipPath id=\"" + std::string(id) + "\">" + rect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, "") +
         "</clipPath>\n";
}

// The pattern: ESD band and line for each stretch of drawable points, red
// marks under the undefined ones.
std::string draw_pattern(const Panel& p, const Pattern& pat, const YAxis& ya) {
  std::string band, lines, marks;
  const size_t n = pat.tth.size();
  // A point is drawable when it is defined, shown on the x axis and representable on the y scale.
  // On the log scale, a point at or below 0 fails the last test.
  auto drawable = [&](size_t i) { return pat.defined(i) && p.axis->shows(pat.tth[i]) && ya.of(pat.val[i]); };
  // Walks runs of equal drawability: each pass takes i..j-1, which are either all drawable or all
  // not.
  for (size_t i = 0; i < n;) {
    size_t j = i;
    const bool draw = drawable(i);
    while (j < n && drawable(j) == draw) ++j;
    if (draw) {
      std::vector<std::pair<double, double>> pts, poly;
      for (size_t k = i; k < j; ++k) {
        pts.push_back({p.x(pat.tth[k]), p.y(*ya.of(pat.val[k]))});
        // The band's upper edge goes forward here, and the lower edge is appended backward after
        // the loop to close the outline.
        poly.push_back({p.x(pat.tth[k]), p.y(*ya.of(pat.val[k] + pat.esd[k]))});
      }
      // val - esd can fall to 0 or below on the log scale, and the band then reaches the panel's
      // bottom value.
      for (size_t k = j; k-- > i;) poly.push_back({p.x(pat.tth[k]), p.y(ya.of(pat.val[k] - pat.esd[k]).value_or(p.v.lo))});
      band += vx::svg::polygon(poly, "class=\"esd\" fill=\"" + std::string(band_colour) +
                                         "\" stroke=\"none\" clip-path=\"url(#main)\"");
      // A lone point gives no area and no line, so a vertical band stroke from its upper to its
      // lower edge and a dot stand in. poly[0] is the upper edge and poly[1] the lower.
      if (j - i == 1) {
        band += line(pts[0].first, poly[0].second, pts[0].first, poly[1].second,
                     "stroke=\"" + std::string(band_colour) + "\" stroke-width=\"3\" clip-path=\"url(#main)\"");
        lines += vx::svg::circle(pts[0].first, pts[0].second, 1.5,
                                 "class=\"pattern\" fill=\"" + std::string(pattern_colour) + "\"");
      } else {
        lines += polyline(pts, pattern_colour, 1.5, "main", "pattern");
      }
    } else {
      // A non-drawable run also holds points hidden by the range or dropped by the log scale. Only
      // undefined points that are shown get marks.
      for (size_t k = i; k < j;) {  // the undefined points among them, in stretches
        if (pat.defined(k) || !p.axis->shows(pat.tth[k])) {
          ++k;
          continue;
        }
        size_t e = k;
        while (e < j && !pat.defined(e) && p.axis->shows(pat.tth[e])) ++e;
        // Each mark reaches half a step past its end points, so a single undefined point is one
        // step wide. In d the order of the pixels reverses, hence the swap. Near two-theta 0 the
        // half step can give a non-finite d, and the point itself is used instead.
        double xa = p.x(pat.tth[k] - pat.step / 2), xb = p.x(pat.tth[e - 1] + pat.step / 2);
        if (!std::isfinite(xa)) xa = p.x(pat.tth[k]);
        if (xa > xb) std::swap(xa, xb);
        // Marks are clamped to the panel and kept at least 1 px wide.
        xa = std::max(p.x0, xa);
        xb = std::min(p.x1, xb);
        marks += rect(xa, p.y1 - 6, std::max(xb - xa, 1.0), 6,
                      "class=\"undefined\" fill=\"" + std::string(undefined_colour) + "\"");
        k = e;
      }
    }
    i = j;
  }
  // The band comes first so that the line and the marks are drawn over it.
  return band + lines + marks;
}

// In the header row, right-aligned, where it hides no data.
std::string legend(bool any_undefined) {
  const double y = 44;
  // The legend block starts 400 px left of the right edge when the third entry is shown, else 220
  // px.
  double x = right - (any_undefined ? 400 : 220);
  std::string s = line(x, y - 4, x + 24, y - 4, "stroke=\"" + std::string(pattern_colour) + "\" stroke-width=\"1.5\"");
  s += text(x + 30, y, "merged pattern");
  x += 130;
  s += rect(x, y - 8, 24, 8, "fill=\"" + std::string(band_colour) + "\"");
  s += text(x + 30, y, "&#177;1 ESD");
  if (any_undefined) {
    x += 90;
    s += rect(x, y - 7, 24, 6, "fill=\"" + std::string(undefined_colour) + "\"");
    s += text(x + 30, y, "undefined point (ESD 0)");
  }
  return s;
}

// Bars of the detectors' stretches in two rows, odd and even detectors, so
// that the overlaps of neighbours show.
std::string draw_bars(const Panel& p, const std::vector<Detector>& dets, const levels::Levels& lv) {
  std::string s;
  for (size_t k = 0; k < dets.size(); ++k) {
    const Detector& d = dets[k];
    const Level& l = lv.each[k];
    // Odd detectors sit on the top row and even ones below, so neighbours a and a + 1 fall on
    // different rows and their shared stretch shows as overlapping bars.
    const double y = p.y0 + ((d.number % 2 == 1) ? 0.0 : bar_height + bar_gap);
    // Non-finite ends, as d can give, move to the left edge. In d the pixel order reverses, hence
    // the swap.
    double xa = p.x(d.first), xb = p.x(d.last);
    if (!std::isfinite(xa)) xa = p.x0;
    if (!std::isfinite(xb)) xb = p.x0;
    if (xa > xb) std::swap(xa, xb);
    if (xb < p.x0 || xa > p.x1) continue;  // outside the range shown
    xa = std::max(xa, p.x0);
    xb = std::min(xb, p.x1);
    const double w = std::max(xb - xa, 1.0);
    // Colours cycle through the eight palette entries by detector number, so detector 9 takes
    // detector 1's colour.
    const char* fill = d.dead ? dead_colour : palette[static_cast<size_t>(d.number - 1) % std::size(palette)];
    std::string label = std::to_string(d.number);
    std::string attrs = "class=\"detector\" fill=\"" + std::string(fill) + "\"";
    std::string tip = "detector " + std::to_string(d.number);
    if (d.dead) {
      attrs += " stroke=\"#e00000\" stroke-dasharray=\"3,2\"";
      label += " dead";
      tip += " (dead)";
    } else if (l.flagged) {
      attrs += " stroke=\"#000\" stroke-width=\"2\"";
      char buf[64];
      std::snprintf(buf, sizeof buf, " x%.2f", l.level);
      label += buf;
      std::snprintf(buf, sizeof buf, ": level %.3f &#177; %.3f", l.level, l.level_se);
      tip += buf;
    }
    s += "<g>" + vx::svg::title(tip);
    s += rect(xa, y, w, bar_height, attrs);
    // A label appears from 14 px wide, or 7 px for a one-character label. The full label needs 6
    // px per character, so "12 x1.08" at 30 px shows only "12".
    if (w >= 7.0 * static_cast<double>(label.size()) || w >= 14.0)
      s += text(xa + w / 2, y + bar_height - 2,
                w >= 6.0 * static_cast<double>(label.size()) ? label : std::to_string(d.number),
                "text-anchor=\"middle\" font-size=\"9\" fill=\"#000\"");
    s += "</g>\n";
  }
  // The row caption sits left of the plot, level with the first row.
  s += text(p.x0 - 8, p.y0 + bar_height + 2, "det.", "text-anchor=\"end\" font-size=\"10\"");
  return s;
}

// The difference panel: each detector on the pattern's scale minus the
// pattern, one line for each stretch of a detector.
std::string draw_differences(Panel p, const levels::Run& run, std::string& defs) {
  struct Stretch {
    int32_t det;
    std::vector<std::pair<double, double>> pts;  // two-theta, difference
  };
  // Stretches of each detector with at least two points. A point where either the detector's
  // expected value or the pattern's value is missing ends the current stretch.
  std::vector<Stretch> runs;
  // Starting at 1 keeps the panel at least -1..1 counts, before padding, when all differences are
  // tiny.
  double dmax = 1.0;
  const levels::Levels& lv = run.levels;
  for (size_t k = 0; k < run.detectors.size(); ++k) {
    const Detector& d = run.detectors[k];
    Stretch st{d.number, {}};
    auto flush = [&]() {
      // Single points are dropped, since a polyline needs two.
      if (st.pts.size() > 1) runs.push_back(st);
      st.pts.clear();
    };
    for (size_t i = 0; i < d.tth.size(); ++i) {
      // expected is asked only at shown angles, and the pattern only where the detector has a
      // value. Each returns an empty optional for no value.
      const auto c = p.axis->shows(d.tth[i]) ? lv.expected(d, lv.each[k], i) : std::nullopt;
      const auto m = c ? run.pattern.at(d.tth[i]) : std::nullopt;
      if (!m) {
        flush();
        continue;
      }
      const double diff = *c - *m;
      dmax = std::max(dmax, std::fabs(diff));
      st.pts.push_back({d.tth[i], diff});
    }
    flush();
  }
  // Symmetric about 0, so the dashed zero line runs through the middle: a dmax of 50 gives
  // -55..55.
  p.v = padded(-dmax, dmax, 0.05);
  // The clip path goes into the caller's defs, which are written before the body; the polylines
  // below refer to it as "diff".
  defs += clip("diff", p);
  std::string s = axes(p, 4, true, "Difference (counts)", YScale::linear);
  s += line(p.x0, p.y(0.0), p.x1, p.y(0.0), "stroke=\"#444\" stroke-dasharray=\"4,3\"");
  for (const Stretch& r : runs) {
    std::vector<std::pair<double, double>> pts;
    for (const auto& [tt, dd] : r.pts) pts.push_back({p.x(tt), p.y(dd)});
    s += polyline(pts, palette[static_cast<size_t>(r.det - 1) % std::size(palette)], 1.0, "diff", "difference");
  }
  char factor[32];
  // The median factor is printed with four significant digits: 1.023456 prints as 1.023.
  std::snprintf(factor, sizeof factor, "%.4g", lv.median);
  // The caption follows the model levels used. With offsets_known, run.facts supplies the summary
  // file's name.
  const std::string what =
      lv.offsets_known
          ? "each detector: (counts &#215; fmult + offset) &#215; rescaling &#215; " + std::string(factor) +
                " &#8722; merged pattern (offsets and rescaling from " +
                xml(std::filesystem::path(run.facts->summary).filename().string()) + ")"
          : "each detector: counts &#215; fmult &#215; " + std::string(factor) +
                " + its own background &#8722; merged pattern (no run summary: backgrounds fitted)";
  s += text(p.x0 + 8, p.y0 + 15,
            what + "; " + factor + ": the median of each detector's least-squares factor; labelled: level off by "
                                   "over 5 % and 3 standard errors",
            "font-size=\"11\"");
  return s;
}

}  // namespace

// two_theta / 360 in radians is theta, so s is sin theta. Then d = lambda / (2 sin theta) and Q =
// 4 pi sin theta / lambda: at 60 degrees and 1.5 angstrom, d is 1.5 and Q is 4.19.
double x_of(XUnit unit, double lambda, double two_theta) {
  const double s = std::sin(two_theta * std::numbers::pi / 360.0);
  switch (unit) {
    // d has no value at zero or negative angles. The NaN returned makes XAxis::shows hide the
    // point.
    case XUnit::d: return s > 0.0 ? lambda / (2.0 * s) : std::nan("");
    case XUnit::q: return 4.0 * std::numbers::pi * s / lambda;
    case XUnit::two_theta: break;
  }
  return two_theta;
}

// Succeeds only with a positive wavelength. The .inst path is built here as well, because
// inst_beside returns an empty string when the file is absent and the message still needs the
// name.
bool wavelength_beside(const std::string& gsas, double& lambda, std::string& why) {
  std::filesystem::path p(gsas);
  p.replace_extension(".inst");
  const std::string inst = p.string();
  const std::string beside = inst_beside(gsas);
  if (beside.empty()) {
    why = "no instrument parameter file " + inst + " beside " + gsas + " for the wavelength";
    return false;
  }
  const vx::inst::ReadResult r = vx::inst::read_file(beside);
  if (!r.opened) {
    why = "cannot read " + inst + ": " + (r.problems.empty() ? std::string("unreadable") : r.problems.front().text);
    return false;
  }
  if (!r.has_wavelength || !(r.wavelength > 0.0)) {
    why = inst + " holds no wavelength";
    return false;
  }
  lambda = r.wavelength;
  return true;
}

bool plot_svg(std::string_view cmd, const PlotRequest& req, std::string& svg) {
  const auto data = load_gsas(cmd, req.gsas);
  if (!data) return false;
  levels::Run run;
  Pattern& pat = run.pattern;
  // start and step are divided by 100 into the points' own unit, since draw_pattern subtracts half
  // a step from tth.
  pat.t0 = data->start / 100.0;
  pat.step = data->step / 100.0;
  for (const vx::gsas::Point& p : data->points) {
    pat.tth.push_back(p.tth);
    pat.val.push_back(p.intensity);
    pat.esd.push_back(p.esd);
  }
  if (pat.tth.empty()) {
    vx::cli::error(cmd, req.gsas + " holds no point");
    return false;
  }
  XAxis xa{req.x, 0.0, std::nullopt};
  std::string why;
  // d and Q need the wavelength, while two-theta plots go on without an .inst file.
  if (req.x != XUnit::two_theta && !wavelength_beside(req.gsas, xa.lambda, why)) {
    vx::cli::error(cmd, why);
    return false;
  }
  if (req.range) xa.only = Range{req.range->first, req.range->second};
  const YAxis ya{req.scale};

  std::optional<MergeFacts> facts;
  std::vector<std::string> notes;
  // Merge facts are looked up only when there are .raw files. Each note becomes a warning and does
  // not stop the plot.
  if (!req.raws.empty() && !facts_for(req.gsas, req.summaries, facts, why, notes)) {
    vx::cli::error(cmd, "cannot read " + why);
    return false;
  }
  for (const std::string& n : notes) vx::cli::error(cmd, "warning: " + n + "; backgrounds fitted instead");
  if (!levels::load_detectors(req.raws, facts, run, why)) {
    vx::cli::error(cmd, "cannot read " + why);
    return false;
  }

  // x over what is shown of the pattern and every detector (or the range
  // asked for); intensity from 0 (or the lowest point) to the highest point
  // shown, ESD included.
  Range t{HUGE_VAL, -HUGE_VAL};
  // t starts inverted at plus and minus HUGE_VAL, so the first shown value sets both ends.
  auto widen = [&](double tth) {
    if (!xa.shows(tth)) return;
    t.lo = std::min(t.lo, xa.of(tth));
    t.hi = std::max(t.hi, xa.of(tth));
  };
  for (double tt : pat.tth) widen(tt);
  for (const Detector& d : run.detectors)
    if (!d.tth.empty()) {
      widen(d.first);
      widen(d.last);
    }
  // A requested range is used unpadded. If nothing was shown, t is still inverted and falls back
  // to 0..1; otherwise it gets 1 % padding on each side.
  if (xa.only) t = *xa.only;
  else if (!(t.hi >= t.lo)) t = {0.0, 1.0};
  else t = padded(t.lo, t.hi, 0.01);
  double vlo = HUGE_VAL, vhi = -HUGE_VAL;
  bool any_undefined = false, any_shown = false;
  size_t not_positive = 0;
  // Value range over the shown, defined points with their ESD band. On the log scale the lower
  // edge may have no value, and the point's own value stands in.
  for (size_t i = 0; i < pat.tth.size(); ++i) {
    if (!xa.shows(pat.tth[i])) continue;
    if (!pat.defined(i)) {
      any_undefined = true;
      continue;
    }
    const auto lo = ya.of(pat.val[i] - pat.esd[i]), v = ya.of(pat.val[i]), hi = ya.of(pat.val[i] + pat.esd[i]);
    if (!v) {
      ++not_positive;
      continue;
    }
    any_shown = true;
    vlo = std::min(vlo, lo.value_or(*v));
    vhi = std::max(vhi, hi.value_or(*v));
  }
  if (!any_shown && !any_undefined) {
    vx::cli::error(cmd, req.gsas + " holds no point in the range asked for");
    return false;
  }
  // With only undefined points shown the range is 0..0, which padded turns into -1.08..1.08; the
  // low end is then pulled back to 0 except on the log scale.
  if (!any_shown) vlo = vhi = 0.0;
  // The linear and square-root scales always include 0 so the baseline shows: 0..500 pads to
  // -20..520, and the low side is then pulled back to 0.
  if (ya.scale != YScale::log) {
    vlo = std::min(vlo, 0.0);
    vhi = std::max(vhi, 0.0);
  }
  Range v = padded(vlo, vhi, 0.04);
  if (ya.scale != YScale::log && vlo >= 0.0) v.lo = 0.0;
  // Only the log scale can leave points out, since only there does ya.of return no value.
  if (not_positive > 0)
    vx::cli::error(cmd, "warning: " + std::to_string(not_positive) + " point" + (not_positive == 1 ? "" : "s") +
                            " of " + req.gsas + " at or below 0 left out of the logarithmic scale");

  const bool with_raw = !run.detectors.empty();
  // With detectors, the main panel ends at 440 px, leaving room for the bars and the difference
  // panel down to 730.
  const double main_bottom = with_raw ? 440 : bottom;
  const Panel main{left, right, top, main_bottom, t, v, &xa};

  std::string defs = clip("main", main);
  std::string body;
  body += rect(main.x0, main.y0, main.x1 - main.x0, main.y1 - main.y0, "id=\"plot-area\" fill=\"none\"");
  // x labels go on the lowest panel only: here when there are no detectors, and on the difference
  // panel otherwise.
  body += axes(main, 6, !with_raw, ya.label(), ya.scale);
  body += draw_pattern(main, pat, ya);
  if (not_positive > 0)
    body += text(main.x0 + 8, main.y0 + 15,
                 std::to_string(not_positive) + " point" + (not_positive == 1 ? "" : "s") +
                     " at or below 0 left out (logarithmic scale)",
                 "font-size=\"11\" fill=\"#a00\"");
  if (with_raw) {
    // The bar panel shares t and the axis, so the bars line up with the pattern. Its value range
    // is not used.
    const Panel bars{left, right, main_bottom + 12, main_bottom + 12 + 2 * bar_height + bar_gap, t, {0, 1}, &xa};
    body += draw_bars(bars, run.detectors, run.levels);
    // The difference panel takes the remaining height and sets its own value range from the
    // differences.
    body += draw_differences({left, right, bars.y1 + 14, bottom, t, {}, &xa}, run, defs);
  }

  std::string names = std::filesystem::path(req.gsas).filename().string();
  for (const std::string& f : req.raws) names += "  " + std::filesystem::path(f).filename().string();
  svg = vx::svg::start(width, height, "font-family=\"sans-serif\" font-size=\"12\"");
  // defs is written only now, after draw_differences has added the "diff" clip.
  svg += "<defs>\n" + defs + "</defs>\n";
  svg += rect(0, 0, width, height, "fill=\"white\"");
  // The title comes from the file, so it is made printable ASCII and escaped.
  svg += text(left, 26, xml(data->title), "font-size=\"16\" font-weight=\"bold\"");
  svg += text(left, 44, xml(names), "font-size=\"11\" fill=\"#555\"");
  svg += legend(any_undefined);
  svg += body;
  svg += text((left + right) / 2, bottom + 42, xa.label(), "text-anchor=\"middle\"");
  svg += vx::svg::end();
  return true;
}

int plot_main(int argc, char** argv) {
  PlotSettings settings;
  std::vector<std::string> files;
  // A value from parse ends the run with that status.
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  settings.request.gsas = files[0];
  // Every operand after the first is taken as a .raw file.
  settings.request.raws.assign(files.begin() + 1, files.end());
  std::string svg;
  if (!plot_svg(command.name, settings.request, svg)) return status_failure;
  // The output defaults to the .gsas's base name with .svg, and the .gsas is passed as the input.
  return write_output(command.name, output_name(settings.common, files[0], ".svg"), svg, settings.common.force,
                      files[0]);
}

}  // namespace vx2
