#include "health_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "svg.hpp"

namespace vx2::cal {
namespace {

constexpr double width = 1200, panel_height = 300, top = 86, left = 90, right = 1160;
// The reasons under the panels: a grid of entries, one per detector that is
// not ok or has a drift undetermined.
constexpr int reason_columns = 4;
constexpr size_t reason_chars = 42;  // characters on a line of an entry, at font-size 12
constexpr double reason_line = 15;

using vx::svg::line;
using vx::svg::text;

// Marks "N deg" in a reason, kept on one line and drawn as "N°".
constexpr char degree = '\x01';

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

// Text of a reason as markup: escaped, the degree mark as a degree sign.
std::string markup(std::string_view s) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t mark = s.find(degree, at);
    out += vx::svg::escape(s.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
    if (mark == std::string_view::npos) return out;
    out += "&#176;";
    at = mark + 1;
  }
}

// A reason in lines of at most reason_chars characters, broken between
// words (a longer word alone on its line); "N deg" stays together as N°.
std::vector<std::string> wrap(std::string_view reason) {
  std::vector<std::string> words;
  for (size_t at = 0; at <= reason.size();) {
    size_t blank = reason.find(' ', at);
    if (blank == std::string_view::npos) blank = reason.size();
    const std::string_view w = reason.substr(at, blank - at);
    if (w == "deg" && !words.empty())
      words.back() += degree;
    else if (!w.empty())
      words.emplace_back(w);
    at = blank + 1;
  }
  std::vector<std::string> lines;
  for (const std::string& w : words) {
    if (!lines.empty() && lines.back().size() + 1 + w.size() <= reason_chars)
      lines.back() += " " + w;
    else
      lines.push_back(w);
  }
  return lines;
}

// "detector N: verdict (reasons); why undetermined": the text a viewer
// shows over a detector's mark.
std::string hover(const DetectorHealth& d) {
  std::string s = "detector " + std::to_string(d.number) + ": " + verdict_name(d.verdict);
  if (!d.reasons.empty()) s += " (" + d.reasons + ")";
  if (!d.undetermined.empty()) s += "; " + d.undetermined;
  return vx::svg::escape(s);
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
      s += vx::svg::circle(X(j), Y(f * e.value), 5, "fill=\"" + std::string(colour(d.verdict)) + "\"", hover(d));
    } else {
      // Built in two steps: "?" + string trips a false -Wrestrict in g++ 12.
      std::string mark = "?";
      mark += vx::svg::title(hover(d));
      s += text(X(j), mid + 4, mark,
                "text-anchor=\"middle\" font-size=\"12\" fill=\"" + std::string(colour(d.verdict)) + "\"");
    }
    if (!zero) continue;
    s += text(X(j), y0 + h0 + 16, std::to_string(d.number), "text-anchor=\"middle\" font-size=\"11\"");
  }
  return s;
}

// The reasons of every detector that is not ok or has a drift undetermined,
// from y down, in a grid of reason_columns; y is moved below it.
std::string reasons(const Health& h, double& y) {
  struct Entry {
    const DetectorHealth* d;
    std::vector<std::string> lines;  // raw text, wrapped
  };
  std::vector<Entry> entries;
  for (const DetectorHealth& d : h.detectors) {
    if (d.verdict == Verdict::ok && d.undetermined.empty()) continue;
    Entry e{&d, {}};
    std::string_view rest = d.reasons;
    while (!rest.empty()) {
      const size_t semi = rest.find("; ");
      for (std::string& l : wrap(rest.substr(0, semi))) e.lines.push_back(std::move(l));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 2);
    }
    if (!d.undetermined.empty())
      for (std::string& l : wrap("? " + d.undetermined)) e.lines.push_back(std::move(l));
    entries.push_back(std::move(e));
  }
  std::string s;
  if (entries.empty()) {
    s += text(left, y + 14, "Every detector ok, every drift found.", "font-size=\"13\"");
    y += 30;
    return s;
  }
  s += text(left, y + 14, "Reasons: every detector not ok, or with a drift undetermined (?)", "font-size=\"13\"");
  y += 24;
  const double column = (right - left) / reason_columns;
  for (size_t first = 0; first < entries.size(); first += reason_columns) {
    size_t tallest = 0;
    for (size_t k = first; k < entries.size() && k < first + reason_columns; ++k) {
      const Entry& e = entries[k];
      const double x = left + column * static_cast<double>(k - first);
      const std::string fill = colour(e.d->verdict);
      const double height = reason_line * static_cast<double>(1 + e.lines.size());
      s += "<g class=\"reasons\">\n";
      s += vx::svg::rect(x, y, 4, height, "fill=\"" + fill + "\"");
      s += text(x + 10, y + 12, "Detector " + std::to_string(e.d->number) + ": " + verdict_name(e.d->verdict),
                "font-size=\"12\" font-weight=\"bold\" fill=\"" + fill + "\"");
      for (size_t l = 0; l < e.lines.size(); ++l)
        s += text(x + 10, y + 12 + reason_line * static_cast<double>(l + 1), markup(e.lines[l]),
                  "font-size=\"12\" fill=\"#222\"");
      s += "</g>\n";
      tallest = std::max(tallest, e.lines.size());
    }
    y += reason_line * static_cast<double>(1 + tallest) + 10;
  }
  return s;
}

}  // namespace

std::string health_svg(const std::vector<Health>& reports, const HealthSettings&) {
  std::string body;
  double y = top;
  for (const Health& h : reports) {
    body += text(left, y + 6, vx::svg::escape(h.path), "font-size=\"12\" fill=\"#555\"");
    body += panel(h, false, y + 30, panel_height - 40);
    body += panel(h, true, y + panel_height + 30, panel_height - 40);
    body += text((left + right) / 2, y + 2 * panel_height + 20, "detector", "text-anchor=\"middle\" font-size=\"12\"");
    y += 2 * panel_height + 36;
    body += reasons(h, y);
    y += 30;
  }
  const double height = std::max(y, top + 2 * panel_height + 120);
  std::string svg = vx::svg::start(width, height, "font-family=\"sans-serif\"");
  svg += vx::svg::rect(0, 0, width, height, "fill=\"white\"");
  svg += text(left, 26, "Detector health", "font-size=\"16\" font-weight=\"bold\"");
  double lx = left + 200;
  for (Verdict v : {Verdict::ok, Verdict::check, Verdict::bad}) {
    svg += vx::svg::circle(lx, 21, 5, "fill=\"" + std::string(colour(v)) + "\"");
    svg += text(lx + 10, 26, verdict_name(v), "font-size=\"12\"");
    lx += 70;
  }
  svg += text(left, 48,
              "Dot: the drift found, in the colour of the detector's verdict; bar: &#177;1 su; dashed lines: the "
              "check and bad limits; ?: drift undetermined.",
              "font-size=\"12\" fill=\"#444\"");
  svg += text(left, 64, "Under each scan's panels, the reasons of every detector not ok or with a drift undetermined.",
              "font-size=\"12\" fill=\"#444\"");
  svg += body;
  svg += vx::svg::end();
  return svg;
}

}  // namespace vx2::cal
