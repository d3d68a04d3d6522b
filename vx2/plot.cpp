// vx2 plot: the merged pattern as a plain SVG drawing, and with .raw
// files the detectors it was merged from: each detector's stretch of
// two-theta as a bar under the pattern, and a difference panel of each
// detector's counts against the merged pattern, so that a step between
// detectors or a dead detector shows at a glance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pattern.hpp"
#include "rawscan.hpp"
#include "svg.hpp"

namespace vx2 {

namespace {

const PatternOption options[] = {
    {{'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.svg in the current directory"},
     set_output},
    force_option,
};

const vx::cli::Command command{
    .name = "vx2 plot",
    .synopsis = {"[OPTION]... FILE.gsas [FILE.raw]..."},
    .description = "Draw the pattern of a GSAS data file as an SVG picture: intensity with its ESD band against two-theta, "
        "undefined points (ESD 0) marked in red under the pattern. With the .raw files the pattern was merged from, "
        "each detector's stretch of true two-theta (first angle tmin - zero, step fstep) is drawn as a bar under the "
        "pattern, a dead detector (no positive count) in grey, and a panel shows each detector's counts x fmult, times "
        "one factor for all detectors (the median of each detector's least-squares factor onto the pattern), minus the "
        "merged pattern at the same angle. A detector whose own factor departs from that median by more than 5 % is "
        "outlined in black and labelled with its level relative to the others.",
    .exit_status = "0 when the picture was written, 1 when a file cannot be read or written, 2 when the command "
        "line cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
};

constexpr int raw_unit = 20;  // stream of the .raw file being read

// Picture geometry, in pixels.
constexpr double width = 1200, height = 800;
constexpr double left = 84, right = width - 24;
constexpr double top = 60, bottom = 730;
constexpr double bar_height = 11, bar_gap = 3;

constexpr const char* pattern_colour = "#1f3ab4";
constexpr const char* band_colour = "#b9c6ee";
constexpr const char* undefined_colour = "#e00000";
constexpr const char* dead_colour = "#b0b0b0";
// Detector colours, none of them near the pattern's blue.
constexpr const char* palette[] = {"#e6550d", "#2ca02c", "#d62728", "#9467bd",
                                   "#8c564b", "#e377c2", "#bcbd22", "#17becf"};

struct Range {
  double lo = 0.0, hi = 1.0;
};

// Maps data to a pixel box.
struct Panel {
  double x0, x1, y0, y1;  // pixels; y0 at the top
  Range t, v;             // two-theta and value ranges
  double x(double tt) const { return x0 + (tt - t.lo) / (t.hi - t.lo) * (x1 - x0); }
  double y(double val) const { return y1 - (val - v.lo) / (v.hi - v.lo) * (y1 - y0); }
};

// Round steps 1, 2 or 5 times a power of ten, about target of them.
std::vector<double> ticks(Range r, int target, double& step) {
  const double span = r.hi - r.lo > 0.0 ? r.hi - r.lo : 1.0;
  const double raw = span / target;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  step = (f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0) * mag;
  std::vector<double> out;
  if (!std::isfinite(step) || !(step > 0.0)) return out;
  for (double k = std::ceil(r.lo / step - 1e-9); k * step <= r.hi + step * 1e-9 && out.size() < 50; k += 1.0)
    out.push_back(k * step);
  return out;
}

std::string tick_label(double v, double step) {
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  return s == "-0" ? "0" : s;
}

// Room above and below a value range, and never an empty range.
Range padded(double lo, double hi, double fraction) {
  if (!(hi > lo)) {
    lo -= 1.0;
    hi += 1.0;
  }
  const double pad = (hi - lo) * fraction;
  return {lo - pad, hi + pad};
}

// The merged pattern as the plot uses it, with interpolation at any angle.
struct Pattern {
  std::vector<double> tth, val, esd;
  double t0 = 0.0, step = 1.0;  // degrees
  bool defined(size_t i) const { return esd[i] > 0.0; }
  // Linear between the two neighbouring points, both defined.
  std::optional<double> at(double t) const {
    const double x = (t - t0) / step;
    if (!(x >= 0.0) || x > static_cast<double>(tth.size() - 1)) return std::nullopt;
    const size_t i = static_cast<size_t>(x);
    if (i + 1 >= tth.size()) return defined(i) ? std::optional<double>(val[i]) : std::nullopt;
    if (!defined(i) || !defined(i + 1)) return std::nullopt;
    const double w = x - static_cast<double>(i);
    return val[i] * (1.0 - w) + val[i + 1] * w;
  }
};

// One detector block of one .raw file, normalised like the merge does.
struct Det {
  int32_t number = 0;
  std::vector<double> tth, counts;  // true angles; counts x fmult x file normalisation, negative: excluded
  double first = 0.0, last = 0.0;   // true angles of the first and last points
  bool dead = false;                // no positive count
  double ratio = 0.0;               // its own least-squares factor onto the pattern; 0 when none
};

// Sum of m c and of c c over the points where both are usable.
struct Fit {
  double mc = 0.0, cc = 0.0;
  void add(const Pattern& p, const Det& d) {
    for (size_t i = 0; i < d.tth.size(); ++i) {
      if (!(d.counts[i] > 0.0)) continue;
      if (auto m = p.at(d.tth[i])) {
        mc += *m * d.counts[i];
        cc += d.counts[i] * d.counts[i];
      }
    }
  }
  double factor() const { return cc > 0.0 ? mc / cc : 0.0; }
};

using vx::svg::line;
using vx::svg::num;
using vx::svg::rect;
using vx::svg::text;

// A title or file name from the input: printable ASCII, escaped.
std::string xml(std::string_view s) { return vx::svg::escape(ascii(s)); }

// A line through pts in colour, clipped to its panel.
std::string polyline(const std::vector<std::pair<double, double>>& pts, const char* colour, double w,
                     const char* clip, const char* cls) {
  return vx::svg::polyline(pts, "class=\"" + std::string(cls) + "\" fill=\"none\" stroke=\"" + colour +
                                    "\" stroke-width=\"" + num(w) +
                                    "\" stroke-linejoin=\"round\" clip-path=\"url(#" + clip + ")\"");
}

// Frame, value ticks with labels and grid, two-theta ticks (labels only on the lowest panel).
std::string axes(const Panel& p, int ytarget, bool tlabels, std::string_view ylabel) {
  std::string s = rect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, "fill=\"none\" stroke=\"#444\"");
  double step = 1.0;
  for (double v : ticks(p.v, ytarget, step)) {
    const double y = p.y(v);
    s += line(p.x0, y, p.x1, y, "stroke=\"#e6e6e6\"");
    s += line(p.x0 - 5, y, p.x0, y, "stroke=\"#444\"");
    s += text(p.x0 - 8, y + 4, tick_label(v, step), "text-anchor=\"end\"");
  }
  for (double t : ticks(p.t, 12, step)) {
    const double x = p.x(t);
    s += line(x, p.y1, x, p.y1 + 5, "stroke=\"#444\"");
    if (tlabels) s += text(x, p.y1 + 19, tick_label(t, step), "text-anchor=\"middle\"");
  }
  const double ym = (p.y0 + p.y1) / 2;
  s += text(22, ym, std::string(ylabel),
            "text-anchor=\"middle\" transform=\"rotate(-90 22 " + num(ym) + ")\"");
  return s;
}

std::string clip(const char* id, const Panel& p) {
  return "<clipPath id=\"" + std::string(id) + "\">" + rect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, "") +
         "</clipPath>\n";
}

// The pattern: ESD band and line for each stretch of defined points, red
// marks under the undefined ones.
std::string draw_pattern(const Panel& p, const Pattern& pat) {
  std::string band, lines, marks;
  const size_t n = pat.tth.size();
  for (size_t i = 0; i < n;) {
    size_t j = i;
    const bool def = pat.defined(i);
    while (j < n && pat.defined(j) == def) ++j;
    if (def) {
      std::vector<std::pair<double, double>> pts, poly;
      for (size_t k = i; k < j; ++k) {
        pts.push_back({p.x(pat.tth[k]), p.y(pat.val[k])});
        poly.push_back({p.x(pat.tth[k]), p.y(pat.val[k] + pat.esd[k])});
      }
      for (size_t k = j; k-- > i;) poly.push_back({p.x(pat.tth[k]), p.y(pat.val[k] - pat.esd[k])});
      band += vx::svg::polygon(poly, "class=\"esd\" fill=\"" + std::string(band_colour) +
                                         "\" stroke=\"none\" clip-path=\"url(#main)\"");
      if (j - i == 1)
        band += line(pts[0].first, p.y(pat.val[i] + pat.esd[i]), pts[0].first, p.y(pat.val[i] - pat.esd[i]),
                     "stroke=\"" + std::string(band_colour) + "\" stroke-width=\"3\" clip-path=\"url(#main)\"");
      if (j - i == 1)
        lines += vx::svg::circle(pts[0].first, pts[0].second, 1.5,
                                 "class=\"pattern\" fill=\"" + std::string(pattern_colour) + "\"");
      else
        lines += polyline(pts, pattern_colour, 1.5, "main", "pattern");
    } else {
      const double xa = std::max(p.x0, p.x(pat.tth[i] - pat.step / 2));
      const double xb = std::min(p.x1, p.x(pat.tth[j - 1] + pat.step / 2));
      marks += rect(xa, p.y1 - 6, std::max(xb - xa, 1.0), 6,
                    "class=\"undefined\" fill=\"" + std::string(undefined_colour) + "\"");
    }
    i = j;
  }
  return band + lines + marks;
}

// In the header row, right-aligned, where it hides no data.
std::string legend(bool any_undefined) {
  const double y = 44;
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
std::string draw_bars(const Panel& p, const std::vector<Det>& dets, double scale) {
  std::string s;
  for (const Det& d : dets) {
    const double y = p.y0 + ((d.number % 2 == 1) ? 0.0 : bar_height + bar_gap);
    const double xa = p.x(d.first), xb = p.x(d.last);
    const double w = std::max(xb - xa, 1.0);
    const char* fill = d.dead ? dead_colour : palette[static_cast<size_t>(d.number - 1) % std::size(palette)];
    std::string label = std::to_string(d.number);
    std::string attrs = "class=\"detector\" fill=\"" + std::string(fill) + "\"";
    // A detector whose level departs from the rest by more than 5 % is a step.
    const bool step = !d.dead && scale > 0.0 && d.ratio > 0.0 && std::fabs(d.ratio / scale - 1.0) > 0.05;
    if (d.dead) {
      attrs += " stroke=\"#e00000\" stroke-dasharray=\"3,2\"";
      label += " dead";
    } else if (step) {
      attrs += " stroke=\"#000\" stroke-width=\"2\"";
      char buf[32];
      std::snprintf(buf, sizeof buf, " x%.2f", scale / d.ratio);
      label += buf;
    }
    s += "<g>" + vx::svg::title("detector " + std::to_string(d.number) + (d.dead ? " (dead)" : ""));
    s += rect(xa, y, w, bar_height, attrs);
    if (w >= 7.0 * static_cast<double>(label.size()) || w >= 14.0)
      s += text(xa + w / 2, y + bar_height - 2,
                w >= 6.0 * static_cast<double>(label.size()) ? label : std::to_string(d.number),
                "text-anchor=\"middle\" font-size=\"9\" fill=\"#000\"");
    s += "</g>\n";
  }
  s += text(p.x0 - 8, p.y0 + bar_height + 2, "det.", "text-anchor=\"end\" font-size=\"10\"");
  return s;
}

// The detectors of the .raw files, normalised to the first file's monitor
// as merlow does when it sums files. False after a message.
bool read_detectors(const std::vector<std::string>& raws, std::vector<Det>& dets) {
  float preset1 = 0.0f;
  const bool summing = raws.size() > 1;
  for (size_t f = 0; f < raws.size(); ++f) {
    vx::raw::RawScan scan;
    std::string why;
    if (!vx::raw::read_raw(raws[f], raw_unit, scan, why)) {
      vx::cli::error(command.name, "cannot read " + why);
      return false;
    }
    if (f == 0) preset1 = scan.preset;
    const double pnorm = summing && scan.preset != 0.0f && preset1 != 0.0f ? preset1 / scan.preset : 1.0;
    for (const vx::raw::RawDetector& r : scan.detectors) {
      Det d;
      d.number = r.block;
      const double first = static_cast<double>(r.tmin) - static_cast<double>(r.zero);
      for (size_t i = 0; i < r.counts.size(); ++i) {
        d.tth.push_back(first + static_cast<double>(i) * static_cast<double>(r.fstep));
        d.counts.push_back(static_cast<double>(r.counts[i]) * static_cast<double>(r.fmult) * pnorm);
      }
      d.first = first;
      d.last = d.tth.empty() ? first : d.tth.back();
      d.dead = std::none_of(r.counts.begin(), r.counts.end(), [](float c) { return c > 0.0f; });
      dets.push_back(std::move(d));
    }
  }
  return true;
}

// Sets each detector's own factor and returns the one for all of them: the
// median of the detectors' factors, which one odd detector cannot move, so
// that a detector out of step shows in the differences instead of being
// scaled away.
double common_factor(const Pattern& pat, std::vector<Det>& dets) {
  std::vector<double> ratios;
  for (Det& d : dets) {
    Fit own;
    own.add(pat, d);
    d.ratio = own.factor();
    if (d.ratio > 0.0) ratios.push_back(d.ratio);
  }
  if (ratios.empty()) return 1.0;
  std::sort(ratios.begin(), ratios.end());
  const size_t h = ratios.size() / 2;
  return ratios.size() % 2 == 1 ? ratios[h] : (ratios[h - 1] + ratios[h]) / 2.0;
}

// The difference panel: scale x counts x fmult - pattern where both exist,
// one line for each stretch of a detector.
std::string draw_differences(Panel p, const Pattern& pat, const std::vector<Det>& dets, double scale,
                             std::string& defs) {
  struct Run {
    int32_t det;
    std::vector<std::pair<double, double>> pts;  // two-theta, difference
  };
  std::vector<Run> runs;
  double dmax = 1.0;
  for (const Det& d : dets) {
    Run run{d.number, {}};
    auto flush = [&]() {
      if (run.pts.size() > 1) runs.push_back(run);
      run.pts.clear();
    };
    for (size_t i = 0; i < d.tth.size(); ++i) {
      const auto m = d.counts[i] >= 0.0 ? pat.at(d.tth[i]) : std::nullopt;
      if (!m) {
        flush();
        continue;
      }
      const double diff = scale * d.counts[i] - *m;
      dmax = std::max(dmax, std::fabs(diff));
      run.pts.push_back({d.tth[i], diff});
    }
    flush();
  }
  p.v = padded(-dmax, dmax, 0.05);
  defs += clip("diff", p);
  std::string s = axes(p, 4, true, "Difference (counts)");
  s += line(p.x0, p.y(0.0), p.x1, p.y(0.0), "stroke=\"#444\" stroke-dasharray=\"4,3\"");
  for (const Run& r : runs) {
    std::vector<std::pair<double, double>> pts;
    for (const auto& [tt, dd] : r.pts) pts.push_back({p.x(tt), p.y(dd)});
    s += polyline(pts, palette[static_cast<size_t>(r.det - 1) % std::size(palette)], 1.0, "diff", "difference");
  }
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.4g", scale);
  s += text(p.x0 + 8, p.y0 + 15,
            "each detector: counts &#215; fmult &#215; " + std::string(factor) +
                " &#8722; merged pattern at the same angle (one factor for all: the median of each detector's "
                "least-squares factor)",
            "font-size=\"11\"");
  return s;
}

}  // namespace

int plot_main(int argc, char** argv) {
  PatternSettings settings;
  std::vector<std::string> files;
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  const std::string& input = files[0];
  const auto data = load_gsas(command.name, input);
  if (!data) return status_failure;

  Pattern pat;
  pat.t0 = data->start / 100.0;
  pat.step = data->step / 100.0;
  for (const vx::gsas::Point& p : data->points) {
    pat.tth.push_back(p.tth);
    pat.val.push_back(p.intensity);
    pat.esd.push_back(p.esd);
  }
  if (pat.tth.empty()) {
    vx::cli::error(command.name, input + " holds no point");
    return status_failure;
  }
  std::vector<Det> dets;
  if (!read_detectors({files.begin() + 1, files.end()}, dets)) return status_failure;
  const double scale = common_factor(pat, dets);

  // Two-theta over the pattern and every detector; intensity from 0 (or the
  // lowest point) to the highest point, ESD included.
  Range t{pat.tth.front(), pat.tth.back()};
  for (const Det& d : dets) {
    if (d.tth.empty()) continue;
    t.lo = std::min(t.lo, std::min(d.first, d.last));
    t.hi = std::max(t.hi, std::max(d.first, d.last));
  }
  t = padded(t.lo, t.hi, 0.01);
  double vlo = 0.0, vhi = 0.0;
  bool any_undefined = false;
  for (size_t i = 0; i < pat.tth.size(); ++i) {
    if (!pat.defined(i)) {
      any_undefined = true;
      continue;
    }
    vlo = std::min(vlo, pat.val[i] - pat.esd[i]);
    vhi = std::max(vhi, pat.val[i] + pat.esd[i]);
  }
  Range v = padded(vlo, vhi, 0.04);
  if (vlo >= 0.0) v.lo = 0.0;

  const bool with_raw = !dets.empty();
  const double main_bottom = with_raw ? 440 : bottom;
  const Panel main{left, right, top, main_bottom, t, v};

  std::string defs = clip("main", main);
  std::string body;
  body += rect(main.x0, main.y0, main.x1 - main.x0, main.y1 - main.y0, "id=\"plot-area\" fill=\"none\"");
  body += axes(main, 6, !with_raw, "Intensity (counts)");
  body += draw_pattern(main, pat);
  if (with_raw) {
    const Panel bars{left, right, main_bottom + 12, main_bottom + 12 + 2 * bar_height + bar_gap, t, {0, 1}};
    body += draw_bars(bars, dets, scale);
    body += draw_differences({left, right, bars.y1 + 14, bottom, t, {}}, pat, dets, scale, defs);
  }

  std::string names;
  for (const std::string& f : files)
    names += (names.empty() ? "" : "  ") + std::filesystem::path(f).filename().string();
  std::string svg = vx::svg::start(width, height, "font-family=\"sans-serif\" font-size=\"12\"");
  svg += "<defs>\n" + defs + "</defs>\n";
  svg += rect(0, 0, width, height, "fill=\"white\"");
  svg += text(left, 26, xml(data->title), "font-size=\"16\" font-weight=\"bold\"");
  svg += text(left, 44, xml(names), "font-size=\"11\" fill=\"#555\"");
  svg += legend(any_undefined);
  svg += body;
  svg += text((left + right) / 2, bottom + 42, "2&#952; (degrees)", "text-anchor=\"middle\"");
  svg += vx::svg::end();
  return write_output(command.name, output_name(settings, input, ".svg"), svg, settings.force, input);
}

}  // namespace vx2
