#include "health_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "svg.hpp"

namespace vx2::cal {
namespace {

constexpr double width = 1200, panel_height = 300, top = 60, left = 90, right = 1160;

using vx::svg::line;
using vx::svg::text;

// A value shown as text on an axis.
std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v + 0.0);
  return buf;
}

const char* colour(Verdict v) {
  switch (v) {
    case Verdict::ok:
      return "#2a9d3a";
    case Verdict::check:
      return "#e0a000";
    case Verdict::bad:
      return "#d62828";
  }
  return "#000";
}

// One panel: a drift per detector with its +/- 1 su bar, the check and bad
// thresholds as dashed lines, each detector's dot in its verdict's colour.
std::string panel(const Health& h, bool zero, double y0, double h0) {
  const size_t n = h.detectors.size();
  const double check = zero ? zero_check : 100 * efficiency_check, bad = zero ? zero_bad : 100 * efficiency_bad;
  double range = bad * 1.5;
  for (const DetectorHealth& d : h.detectors) {
    const Estimate& e = zero ? d.zero_drift : d.efficiency_drift;
    const double f = zero ? 1 : 100;
    if (e.determined) range = std::max(range, std::fabs(f * e.value) + f * e.su);
  }
  range = std::min(range * 1.1, 100.0);  // room above the largest bar
  const double mid = y0 + h0 / 2;
  auto Y = [&](double v) { return mid - std::clamp(v, -range, range) / range * (h0 / 2); };
  auto X = [&](size_t j) { return left + (static_cast<double>(j) + 0.5) * (right - left) / static_cast<double>(n); };
  std::string s;
  s += vx::svg::rect(left, y0, right - left, h0, "fill=\"none\" stroke=\"#888\"");
  s += line(left, mid, right, mid, "stroke=\"#888\"");
  for (double t : {check, -check, bad, -bad})
    if (std::fabs(t) < range)
      s += line(left, Y(t), right, Y(t),
                std::string("stroke=\"") + (std::fabs(t) == check ? "#e0a000" : "#d62828") +
                    "\" stroke-dasharray=\"6 4\"");
  s += text(left - 8, Y(range) + 10, label(range), "text-anchor=\"end\" font-size=\"11\"");
  s += text(left - 8, mid + 4, "0", "text-anchor=\"end\" font-size=\"11\"");
  s += text(left - 8, Y(-range), label(-range), "text-anchor=\"end\" font-size=\"11\"");
  s += text(left, y0 - 8,
            zero ? "Zero drift against the header (hundredths of a degree)" : "Efficiency drift against the header (%)",
            "font-size=\"13\"");
  for (size_t j = 0; j < n; ++j) {
    const DetectorHealth& d = h.detectors[j];
    const Estimate& e = zero ? d.zero_drift : d.efficiency_drift;
    const double f = zero ? 1 : 100;
    if (e.determined) {
      s += line(X(j), Y(f * (e.value - e.su)), X(j), Y(f * (e.value + e.su)), "stroke=\"#333\" stroke-width=\"1.5\"");
      s += vx::svg::circle(X(j), Y(f * e.value), 5, "fill=\"" + std::string(colour(d.verdict)) + "\"",
                           "detector " + std::to_string(d.number) + ": " + verdict_name(d.verdict) +
                               (d.reasons.empty() ? "" : " (" + vx::svg::escape(d.reasons) + ")"));
    } else {
      s += text(X(j), mid + 4, "?", "text-anchor=\"middle\" font-size=\"12\" fill=\"" + std::string(colour(d.verdict)) + "\"");
    }
    if (!zero) continue;
    s += text(X(j), y0 + h0 + 16, std::to_string(d.number), "text-anchor=\"middle\" font-size=\"11\"");
  }
  return s;
}

}  // namespace

std::string health_svg(const std::vector<Health>& reports, const HealthSettings&) {
  const double block = 2 * panel_height + 120;
  const double height = top + block * static_cast<double>(std::max<size_t>(1, reports.size()));
  std::string svg = vx::svg::start(width, height, "font-family=\"sans-serif\"");
  svg += vx::svg::rect(0, 0, width, height, "fill=\"white\"");
  svg += text(left, 26, "Detector health", "font-size=\"16\" font-weight=\"bold\"");
  double lx = left + 200;
  for (Verdict v : {Verdict::ok, Verdict::check, Verdict::bad}) {
    svg += vx::svg::circle(lx, 21, 5, "fill=\"" + std::string(colour(v)) + "\"");
    svg += text(lx + 10, 26, verdict_name(v), "font-size=\"12\"");
    lx += 70;
  }
  svg += text(lx + 10, 26, "bars: &#177;1 su; dashed: check and bad limits; ?: undetermined", "font-size=\"11\" fill=\"#555\"");
  double y = top;
  for (const Health& h : reports) {
    svg += text(left, y + 6, vx::svg::escape(h.path), "font-size=\"12\" fill=\"#555\"");
    svg += panel(h, false, y + 30, panel_height - 40);
    svg += panel(h, true, y + panel_height + 30, panel_height - 40);
    svg += text((left + right) / 2, y + 2 * panel_height + 20, "detector", "text-anchor=\"middle\" font-size=\"12\"");
    y += block;
  }
  svg += vx::svg::end();
  return svg;
}

}  // namespace vx2::cal
