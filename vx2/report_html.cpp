// vx2 report: one self-contained HTML page about a merged pattern, to open
// from disk without network: the pattern to zoom into (against two-theta,
// d or Q, linear, square-root or logarithmic), each detector's stretch and
// its difference from the pattern, a sortable table of the detectors, and
// the runs of tessup and merlow that made it (from their summaries).
//
// The interactive plot is drawn by dygraphs, read from the system's copy
// when the page is written and embedded in it; without it the page shows
// the static picture of vx2 plot instead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "detector_health.hpp"
#include "html_text.hpp"
#include "json.hpp"
#include "levels.hpp"
#include "numeric.hpp"
#include "text.hpp"
#include "output_file.hpp"
#include "pattern.hpp"
#include "plot.hpp"
#include "scans.hpp"
#include "sha256.hpp"
#include "summaries.hpp"
#include "version.hpp"

namespace vx2 {

namespace {

namespace fs = std::filesystem;
using vx::json::Value;

// The common output settings of the pattern commands, plus the run summaries named with --summary,
// in the order given.
struct ReportSettings {
  PatternSettings common;
  std::vector<std::string> summaries;
};
using ReportOption = vx::cli::Option<ReportSettings>;

// Each option's handler writes its value into the settings during parsing; --summary may repeat
// and appends each file.
const ReportOption options[] = {
    {{'o', "output", "FILE", "write to FILE ('-': standard output); default: BASE.html in the current directory"},
     [](ReportSettings& s, std::string_view v) { set_output(s.common, v); }},
    {{'f', "force", "", "replace an existing output file"},
     [](ReportSettings& s, std::string_view) { s.common.force = true; }},
    {{0, "summary", "FILE", "a run summary of merlow or tessup (may be repeated); default: the *.summary.json beside "
                            "the .gsas and the .raw files that name them among their outputs"},
     [](ReportSettings& s, std::string_view v) { s.summaries.emplace_back(v); }},
};

const vx::cli::Command command{
    .name = "vx2 report",
    .synopsis = {"[OPTION]... FILE.gsas [FILE.raw]..."},
    .description =
        "Write one HTML page about a merged pattern that opens from disk, without network: the pattern with its ESD "
        "band (drag to zoom, double-click to reset; two-theta, d or Q; linear, square-root or logarithmic "
        "intensity), each detector's stretch and its difference from the pattern, a table of the detectors (click a "
        "heading to sort) with their points, dead channels, zero counts left out, consistency warnings, offset, "
        "level and health, and the runs that made the pattern: inputs and outputs with sizes and SHA-256, command "
        "lines, versions, settings, PNORM, rescaling factor and every message.\n"
        "The plot is drawn by dygraphs (Debian package libjs-dygraphs), embedded in the page; without it the page "
        "shows the picture of vx2 plot and says so.",
    .exit_status = "0 when the page was written, 1 when a file cannot be read or written, 2 when the command line "
        "cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
    .more = "Environment:\n"
            "  VX2_DYGRAPHS_DIR      the folder of dygraph.min.js and dygraph.min.css\n"
            "                        (default /usr/share/javascript/dygraphs)\n",
};

// Used when VX2_DYGRAPHS_DIR is unset or empty.
constexpr const char* default_dygraphs = "/usr/share/javascript/dygraphs";

// ---- text helpers ----

// Text for the page; line breaks kept (messages go into <pre>).
std::string html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_html(out, s, true);
  return out;
}

// A number with at most sig significant digits and no trailing zeros;
// null when it is not finite.
std::string num(double v, int sig = 7) {
  // With the default of 7 digits, 1234.5678 gives "1234.568" and 0.5 gives "0.5". A non-finite
  // value becomes null so that the JSON for the script stays valid, and a negative zero printed as
  // "-0" is shown as "0".
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", sig, v);
  std::string s = buf;
  return s == "-0" ? "0" : s;
}

std::string fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A JSON value of a summary as short text (settings, results).
std::string value_text(const Value& v) {
  // Arrays and objects are flattened recursively: [1, true] gives "[1, yes]", and {"a": 2} gives
  // "{a: 2}". Numbers keep up to 10 significant digits.
  switch (v.type()) {
    case Value::Type::null: return "null";
    case Value::Type::boolean: return v.boolean() ? "yes" : "no";
    case Value::Type::number: return num(v.number(), 10);
    case Value::Type::string: return v.string();
    case Value::Type::array: {
      std::string s;
      for (const Value& i : v.array()) s += (s.empty() ? "" : ", ") + value_text(i);
      return "[" + s + "]";
    }
    case Value::Type::object: {
      std::string s;
      for (const Value::Member& m : v.members()) s += (s.empty() ? "" : ", ") + m.name + ": " + value_text(m.value);
      return "{" + s + "}";
    }
  }
  // Reached only when the type is none of those in the switch.
  return "";
}

// A missing key gives an empty string. It is static so that the returned reference stays valid
// after the call.
const std::string& text_of(const Value& object, std::string_view key) {
  static const std::string none;
  const Value* v = object.find(key);
  return v != nullptr ? v->string() : none;
}

// A command line as it could be typed again.
std::string shell_line(const Value* args) {
  std::string s;
  if (args == nullptr) return s;
  for (const Value& a : args->array()) {
    const std::string& t = a.string();
    const bool plain = !t.empty() && t.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789-_./=,:+%@") == std::string::npos;
    std::string q = plain ? t : "'";
    if (!plain) {
      for (char c : t) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      q += "'";
    }
    s += (s.empty() ? "" : " ") + q;
  }
  return s;
}

std::string base(const std::string& path) { return fs::path(path).filename().string(); }

// ---- the parts of the page ----

struct Inputs {
  // The state gathered by report_main before the page is built; page and its parts only read it.
  std::string gsas;
  std::vector<std::string> raws;
  vx::gsas::ReadResult data;
  std::optional<double> lambda;
  std::string lambda_from;  // the file that gave it
  std::string lambda_note;
  std::vector<RunSummary> summaries;  // merlow's first
  levels::Run run;
  // Indexed like raws, so that detector_table can look up a detector's health by its file index.
  std::vector<cal::Health> health;  // one per .raw (empty entries when a file could not be loaded as a scan)
};

// File sizes and digests of the report's own inputs.
std::string file_rows(const std::vector<std::string>& files) {
  std::string s;
  for (const std::string& f : files) {
    vx::FileDigest d;
    std::string why;
    s += "<tr><td>" + html(f) + "</td>";
    // A file that cannot be read shows the reason across the size and digest columns.
    if (vx::digest_file(f.c_str(), d, why))
      s += "<td class=\"n\">" + std::to_string(d.size) + "</td><td class=\"h\">" + d.sha256 + "</td>";
    else
      s += "<td colspan=\"2\">" + html(why) + "</td>";
    s += "</tr>\n";
  }
  return s;
}

// For each file, a removed flag takes precedence over an error, and an error over a size; a file
// with none of these gets two empty cells.
std::string summary_files(const Value* list) {
  if (list == nullptr || list->array().empty()) return "<p>none</p>\n";
  std::string s = "<table class=\"files\"><thead><tr><th>name</th><th>size (bytes)</th><th>SHA-256</th>"
                  "</tr></thead><tbody>\n";
  for (const Value& f : list->array()) {
    std::string name = text_of(f, "name");
    if (const Value* st = f.find("stream")) name += " (" + st->string() + ")";
    if (const Value* a = f.find("appended"); a && a->boolean()) name += " (appended)";
    s += "<tr><td>" + html(name) + "</td>";
    if (const Value* r = f.find("removed"); r && r->boolean())
      s += "<td colspan=\"2\">removed after the failure</td>";
    else if (const Value* e = f.find("error"))
      s += "<td colspan=\"2\">" + html(e->string()) + "</td>";
    else if (const Value* size = f.find("size"))
      s += "<td class=\"n\">" + num(size->number(), 15) + "</td><td class=\"h\">" + html(text_of(f, "sha256")) +
           "</td>";
    else
      s += "<td></td><td></td>";
    s += "</tr>\n";
  }
  return s + "</tbody></table>\n";
}

std::string run_section(const RunSummary& rs) {
  const Value& d = rs.doc;
  std::string s = "<section class=\"run\"><h3>" + html(rs.program) + " &#8212; " + html(rs.path) + "</h3>\n";
  s += "<table class=\"facts\"><tbody>\n";
  auto row = [&](const std::string& k, const std::string& v) {
    s += "<tr><th>" + k + "</th><td>" + v + "</td></tr>\n";
  };
  row("command line", "<code>" + html(shell_line(d.find("command_line"))) + "</code>");
  row("version", html(text_of(d, "version")) + " (source " + html(text_of(d, "revision")) + ")");
  row("working directory", html(text_of(d, "working_directory")));
  row("run", html(text_of(d, "start_time")) + " to " + html(text_of(d, "end_time")));
  const Value* st = d.find("exit_status");
  // The run's class is both shown and used as part of a CSS class name, so the style colours ok,
  // warnings and failed.
  row("outcome", "exit status " + (st ? num(st->number()) : std::string("?")) + ", <span class=\"cls cls-" +
                     html(text_of(d, "class")) + "\">" + html(text_of(d, "class")) + "</span>" +
                     (text_of(d, "reason").empty() ? "" : ": " + html(text_of(d, "reason"))));
  if (const Value* set = d.find("settings")) {
    std::string t;
    for (const Value::Member& m : set->members())
      t += "<span class=\"kv\">" + html(m.name) + " = " + html(value_text(m.value)) + "</span> ";
    row("settings", t);
  }
  s += "</tbody></table>\n";
  s += "<h4>Inputs</h4>\n" + summary_files(d.find("inputs"));
  s += "<h4>Outputs</h4>\n" + summary_files(d.find("outputs"));
  if (const Value* results = d.find("results"); results && !results->array().empty()) {
    s += "<h4>Results</h4>\n";
    for (const Value& r : results->array()) {
      s += "<table class=\"facts\"><tbody>\n";
      row("output", html(text_of(r, "output")));
      if (const Value* p = r.find("points_written")) row("points written", html(value_text(*p)));
      if (const Value* f = r.find("rescale_factor")) row("rescaling factor", html(num(f->number(), 9)));
      if (const Value* ins = r.find("inputs")) {
        std::string t;
        for (const Value& in : ins->array()) {
          t += "<div>" + html(text_of(in, "name")) + ": ";
          if (const Value* p = in.find("points_read")) t += html(value_text(*p)) + " points read";
          if (const Value* p = in.find("points_expected"); p && !p->is_null())
            t += " of " + html(value_text(*p));
          if (const Value* p = in.find("pnorm")) t += ", PNORM " + html(num(p->number(), 9));
          t += "</div>";
        }
        row("inputs", t);
      }
      if (const Value* w = r.find("consistency_warnings")) {
        // The warnings are an object; one without members shows as none, and a count of
        // comparisons is added when the result gives one.
        std::string t = w->members().empty() ? "none" : html(value_text(*w));
        if (const Value* c = r.find("consistency_comparisons")) t += " (of " + num(c->number(), 15) + " comparisons)";
        row("consistency warnings", t);
      }
      if (const Value* dr = r.find("dropped"); dr && !dr->array().empty()) {
        std::string t;
        for (const Value& x : dr->array()) t += "<div>" + html(value_text(x)) + "</div>";
        row("dropped", t);
      }
      if (const Value* sa = r.find("stopped_at_detector"); sa && !sa->array().empty()) {
        std::string t;
        for (const Value& x : sa->array()) t += "<div>" + html(value_text(x)) + "</div>";
        row("stopped", t);
      }
      s += "</tbody></table>\n";
    }
  }
  s += "<h4>Messages</h4>\n";
  const Value* msgs = d.find("messages");
  if (msgs == nullptr || msgs->array().empty()) {
    s += "<p>none</p>\n";
  } else {
    s += "<table class=\"messages\"><thead><tr><th>class</th><th>text</th></tr></thead><tbody>\n";
    for (const Value& m : msgs->array())
      s += "<tr class=\"msg-" + html(text_of(m, "class")) + "\"><td>" + html(text_of(m, "class")) + "</td><td><pre>" +
           html(text_of(m, "text")) + "</pre></td></tr>\n";
    s += "</tbody></table>\n";
  }
  return s + "</section>\n";
}

// A level known no better than this (its standard error) is shown as
// undetermined, unless it is flagged all the same.
constexpr double shown_level_se = 0.1;

// One row per detector of each .raw file.
std::string detector_table(const Inputs& in) {
  const levels::Run& run = in.run;
  // The file column is shown only with more than one .raw file, both in the headings and in each
  // row.
  const bool several = in.raws.size() > 1;
  const bool merged = run.facts && run.facts->has_detectors;
  std::string s = "<table id=\"detectors\" class=\"sortable\"><thead><tr>";
  // The second string of each heading is its data-kind: n sorts numerically and s as text in the
  // page's table script.
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"detector", "n"},
      {"file", "s"},
      {"points", "n"},
      {"dead channels", "n"},
      {"zero counts left out", "n"},
      {"consistency warnings", "n"},
      {"offset", "n"},
      {"level", "n"},
      {"&#177; (s.e.)", "n"},
      {"health", "s"},
      {"reasons", "s"}};
  for (const auto& [h, kind] : heads) {
    if (h == "file" && !several) continue;
    s += "<th data-kind=\"" + kind + "\" tabindex=\"0\">" + h + "</th>";
  }
  s += "</tr></thead><tbody>\n";
  // text is what is shown; key goes into data-v and is what the table script sorts on, so numbers
  // sort by their value, not by their formatted text. An empty key sorts after every number in
  // either direction.
  auto cell = [](const std::string& text, const std::string& key, bool numeric) {
    return std::string("<td") + (numeric ? " class=\"n\"" : "") + " data-v=\"" + html(key) + "\">" + text + "</td>";
  };
  for (size_t k = 0; k < run.detectors.size(); ++k) {
    const levels::Detector& d = run.detectors[k];
    const levels::Level& l = run.levels.each[k];
    const MergeFacts::Detector* mf = nullptr;
    // The merge facts of a detector are found by its number, and only when the run's summary has
    // detector data.
    if (merged)
      if (auto it = run.facts->detectors.find(d.number); it != run.facts->detectors.end()) mf = &it->second;
    const cal::DetectorHealth* h = nullptr;
    // Health is matched by the detector's file index and then its number; a file that failed to
    // load has no detectors, so h stays null.
    if (d.file < in.health.size())
      for (const cal::DetectorHealth& x : in.health[d.file].detectors)
        if (x.number == d.number) h = &x;
    // A flagged detector is highlighted even when it is also dead.
    std::string row = "<tr" + std::string(l.flagged ? " class=\"flagged\"" : d.dead ? " class=\"dead\"" : "") + ">";
    row += cell(std::to_string(d.number), std::to_string(d.number), true);
    if (several) row += cell(html(base(in.raws[d.file])), in.raws[d.file], false);
    int64_t points = 0;
    // Without merge facts, points are counted from the raw channels with counts of 0 or more.
    if (mf) points = mf->points;
    else
      for (double c : d.raw) points += c >= 0.0;
    row += cell(std::to_string(points), std::to_string(points), true);
    row += h ? cell(std::to_string(h->dead), std::to_string(h->dead), true) : cell("", "", true);
    row += mf ? cell(std::to_string(mf->zero_counts_left_out), std::to_string(mf->zero_counts_left_out), true)
              : cell("", "", true);
    row += mf ? cell(std::to_string(mf->consistency_warnings), std::to_string(mf->consistency_warnings), true)
              : cell("", "", true);
    // A detector present in the merge facts but without an offset took no part in the merge;
    // without merge facts the cell is empty.
    if (mf && mf->offset)
      row += cell(fixed(*mf->offset, 2), num(*mf->offset), true);
    else
      row += cell(mf ? "took no part" : "", "", true);
    // A fitted, unflagged level with a standard error above shown_level_se is shown as
    // undetermined with its value in the title; a flagged one always shows its number, in bold.
    if (l.fitted && !l.flagged && l.level_se > shown_level_se) {
      // The pattern hardly fixes this detector's level (without the run's
      // offsets a background fit takes most of what its points tell): a
      // number such as 2.4 +- 2.4 would only mislead.
      row += cell("<span title=\"" + fixed(l.level, 3) + " &#177; " + fixed(l.level_se, 3) + "\">undetermined</span>",
                  "", true);
      row += cell(fixed(l.level_se, 3), num(l.level_se), true);
    } else if (l.fitted) {
      row += cell((l.flagged ? "<b>" : std::string()) + fixed(l.level, 3) + (l.flagged ? "</b>" : ""), num(l.level),
                  true);
      row += cell(fixed(l.level_se, 3), num(l.level_se), true);
    } else {
      // A detector without a fitted level shows "dead" or a dash, and an empty standard-error
      // cell.
      row += cell(d.dead ? "dead" : "&#8212;", "", true) + cell("", "", true);
    }
    if (h) {
      const std::string v = cal::verdict_name(h->verdict);
      // The verdict sorts by its enumerator value, not by its name.
      row += cell("<span class=\"v-" + v + "\">" + v + "</span>", std::to_string(static_cast<int>(h->verdict)), false);
      row += cell(html(h->reasons), h->reasons, false);
    } else {
      row += cell("", "", false) + cell("", "", false);
    }
    s += row + "</tr>\n";
  }
  return s + "</tbody></table>\n";
}

// The pattern and the detectors as compact arrays for the page's script.
std::string page_data(const Inputs& in) {
  const levels::Pattern& p = in.run.pattern;
  // The pattern's start and step go out so that the script can rebuild each point's two-theta as
  // t0 plus i times step.
  std::string s = "{\"t0\":" + num(p.t0, 10) + ",\"step\":" + num(p.step, 10);
  s += ",\"lambda\":" + (in.lambda ? num(*in.lambda, 10) : std::string("null"));
  auto list = [&s](const std::vector<double>& v) {
    s += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) s += ',';
      s += num(v[i]);
    }
    s += ']';
  };
  s += ",\"y\":";
  list(p.val);
  s += ",\"e\":";
  list(p.esd);
  s += ",\"dets\":[";
  const levels::Levels& lv = in.run.levels;
  for (size_t k = 0; k < in.run.detectors.size(); ++k) {
    const levels::Detector& d = in.run.detectors[k];
    const levels::Level& l = lv.each[k];
    // A detector's channels are taken as evenly spaced from its first two angles; a detector with
    // one channel gets step 0.
    const double step = d.tth.size() > 1 ? d.tth[1] - d.tth[0] : 0.0;
    s += std::string(k ? "," : "") + "{\"n\":" + std::to_string(d.number) + ",\"f\":" + std::to_string(d.file) +
         ",\"a\":" + num(d.first, 10) + ",\"s\":" + num(step, 10) + ",\"m\":" + std::to_string(d.tth.size()) +
         ",\"dead\":" + (d.dead ? "true" : "false") + ",\"flag\":" + (l.flagged ? "true" : "false") +
         ",\"level\":" + (l.fitted ? num(l.level, 4) : "null") + ",\"d\":[";
    // Each channel's difference is the count expected from its level minus the pattern at the same
    // angle, with 4 significant digits; the pattern is looked up only when an expected count
    // exists, and a missing value on either side gives null, which the script draws as a gap.
    for (size_t i = 0; i < d.tth.size(); ++i) {
      const auto c = lv.expected(d, l, i);
      const auto m = c ? p.at(d.tth[i]) : std::nullopt;
      if (i > 0) s += ',';
      s += m ? num(*c - *m, 4) : std::string("null");
    }
    s += "]}";
  }
  s += "]}";
  return s;
}

// The page's own style and script. The script draws the pattern with
// dygraphs, keeps the detector panel on the same x axis, switches units and
// scales, and sorts the detector table.
constexpr const char* style = R"CSS(
body{font-family:sans-serif;font-size:14px;margin:16px 24px;color:#222;max-width:1400px}
h1{font-size:20px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 6px;border-bottom:1px solid #ccc}
h3{font-size:15px;margin:16px 0 4px}h4{font-size:14px;margin:10px 0 4px}
.sub{color:#555;font-size:12px}.note{color:#a00}
.controls{margin:6px 0}.controls label{margin-right:14px}
#graph{width:100%;height:420px}#dets{width:100%;height:230px;display:block}
table{border-collapse:collapse;font-size:12px;margin:4px 0}td,th{border:1px solid #ddd;padding:2px 6px;vertical-align:top}
th{background:#f3f3f3;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums}td.h{font-family:monospace;font-size:11px}
table.sortable th{cursor:pointer;user-select:none}table.sortable th[aria-sort=ascending]::after{content:" \25B2"}
table.sortable th[aria-sort=descending]::after{content:" \25BC"}
tr.flagged td{background:#fff3cd}tr.dead td{color:#888}
.v-ok{color:#161}.v-check{color:#a60;font-weight:bold}.v-bad{color:#c00;font-weight:bold}
.cls-ok{color:#161}.cls-warnings{color:#a60}.cls-failed,.cls-data\ dropped{color:#c00}
tr.msg-warning td:first-child{color:#a60}tr.msg-error td:first-child{color:#c00}
pre{margin:0;white-space:pre-wrap}.kv{display:inline-block;margin-right:10px}
table.facts th{width:170px}
)CSS";

// The script reads the data from the vx2-data element. d and Q need the wavelength: with theta =
// tth*pi/360 radians, d = lambda/(2 sin theta) and Q = 4 pi sin theta/lambda, so without it only
// two-theta can be chosen, and on the d axis the rows are reversed so x rises. The logarithmic
// band is cut at half the smallest positive intensity with a positive ESD. The band keeps, per
// pixel column, the highest top and lowest bottom, and the detector panel is redrawn on each draw
// of the graph so it follows zooms.
constexpr const char* script = R"JS(
(function () {
  "use strict";
  var D = JSON.parse(document.getElementById("vx2-data").textContent);
  var palette = ["#e6550d", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22", "#17becf"];
  var xsel = document.getElementById("xunit"), ysel = document.getElementById("yscale");
  var note = document.getElementById("scale-note");
  var xlabels = {"2theta": "2\u03b8 (degrees)", "d": "d (\u00c5)", "q": "Q (\u00c5\u207b\u00b9)"};
  var ylabels = {"linear": "Intensity (counts)", "sqrt": "Intensity (counts, square-root scale)",
                 "log": "Intensity (counts, logarithmic scale)"};
  if (D.lambda === null) {
    for (var k = 0; k < xsel.options.length; k++) if (xsel.options[k].value !== "2theta") xsel.options[k].disabled = true;
  }
  function xOf(unit, tth) {
    if (unit === "2theta") return tth;
    var s = Math.sin(tth * Math.PI / 360);
    if (unit === "d") return s > 0 ? D.lambda / (2 * s) : NaN;
    return 4 * Math.PI * s / D.lambda;
  }
  function root(v) { return v < 0 ? -Math.sqrt(-v) : Math.sqrt(v); }
  function square(v) { return v < 0 ? -v * v : v * v; }
  function counts(v) { return String(Number(v.toPrecision(6))); }
  // The square-root scale draws root(intensity) but labels its ticks in
  // counts: round steps of counts, then, where they leave room (the scale
  // stretches the low end), 1, 2, 3 and 5 times the powers of ten below.
  function sqrtTicks(min, max, pixels) {
    var span = max - min, lo = square(min), hi = square(max), kept = [];
    if (!(span > 0) || !(hi > lo)) return [];
    var raw = (hi - lo) / Math.max(2, Math.floor(pixels / 80));
    var step = Math.pow(10, Math.floor(Math.log10(raw))), f = raw / step;
    step *= f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    function add(v) {
      var p = (root(v) - min) / span * pixels;
      if (p < 0 || p > pixels) return;
      if (kept.every(function (t) { return Math.abs(t.p - p) >= 28; })) kept.push({p: p, v: v});
    }
    for (var k = Math.ceil(lo / step); k * step <= hi; k++) add(k * step);
    for (var q = step / 10; q >= step * 1e-4; q /= 10)
      [5, 3, 2, 1].forEach(function (m) { add(Number((m * q).toPrecision(6))); add(-Number((m * q).toPrecision(6))); });
    kept.sort(function (a, b) { return a.p - b.p; });
    return kept.map(function (t) { return {v: root(t.v), label: counts(t.v)}; });
  }
  var floor = Infinity;
  for (var i = 0; i < D.y.length; i++) if (D.e[i] > 0 && D.y[i] > 0 && D.y[i] < floor) floor = D.y[i];
  floor = isFinite(floor) ? floor / 2 : 0.5;
  // The pattern as drawn: [x, value] rows for dygraphs (null: a gap), and
  // the ESD band beside them, which the underlay draws (one column of
  // pixels at a time, so that a long pattern stays fast).
  var band = {x: [], lo: [], hi: []};
  function rows(unit, scale) {
    var out = [], left = 0, bx = [], blo = [], bhi = [];
    for (var i = 0; i < D.y.length; i++) {
      var x = xOf(unit, D.t0 + i * D.step);
      if (!isFinite(x)) continue;
      var v = D.y[i], e = D.e[i], lo, mid, hi;
      if (!(e > 0)) { out.push([x, null]); bx.push(x); blo.push(null); bhi.push(null); continue; }
      if (scale === "log") {
        if (!(v > 0)) { left++; out.push([x, null]); bx.push(x); blo.push(null); bhi.push(null); continue; }
        lo = Math.max(v - e, floor); mid = v; hi = v + e;
      } else if (scale === "sqrt") {
        lo = root(v - e); mid = root(v); hi = root(v + e);
      } else {
        lo = v - e; mid = v; hi = v + e;
      }
      out.push([x, mid]); bx.push(x); blo.push(lo); bhi.push(hi);
    }
    if (unit === "d") { out.reverse(); bx.reverse(); blo.reverse(); bhi.reverse(); }
    band = {x: bx, lo: blo, hi: bhi};
    return {data: out, left: left};
  }
  function drawBand(ctx, area, g) {
    var r = g.xAxisRange(), n = band.x.length, i = 0;
    while (i < n && band.x[i] < r[0]) i++;
    if (i > 0) i--;
    var top = [], bottom = [];
    function flush() {
      if (top.length === 0) return;
      ctx.beginPath();
      ctx.moveTo(top[0][0], top[0][1]);
      for (var k = 1; k < top.length; k++) ctx.lineTo(top[k][0], top[k][1]);
      for (var k = bottom.length - 1; k >= 0; k--) ctx.lineTo(bottom[k][0], bottom[k][1]);
      ctx.closePath();
      ctx.fill();
      if (top.length === 1) ctx.fillRect(top[0][0] - 1, top[0][1], 2, bottom[0][1] - top[0][1]);
      top = []; bottom = [];
    }
    ctx.save();
    ctx.fillStyle = "#b9c6ee";
    var col = null, hi = 0, lo = 0;
    for (; i < n; i++) {
      if (band.lo[i] === null) { if (col !== null) { top.push([col, hi]); bottom.push([col, lo]); } col = null; flush(); continue; }
      var px = Math.round(g.toDomXCoord(band.x[i]));
      var ph = g.toDomYCoord(band.hi[i]), pl = g.toDomYCoord(band.lo[i]);
      if (px !== col) {
        if (col !== null) { top.push([col, hi]); bottom.push([col, lo]); }
        col = px; hi = ph; lo = pl;
      } else {
        hi = Math.min(hi, ph); lo = Math.max(lo, pl);
      }
      if (band.x[i] > r[1]) break;
    }
    if (col !== null) { top.push([col, hi]); bottom.push([col, lo]); }
    flush();
    ctx.restore();
  }
  var canvas = document.getElementById("dets");
  function drawDetectors(g) {
    if (!canvas) return;
    var ratio = window.devicePixelRatio || 1, W = canvas.clientWidth, H = canvas.clientHeight;
    canvas.width = Math.round(W * ratio); canvas.height = Math.round(H * ratio);
    var c = canvas.getContext("2d");
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.clearRect(0, 0, W, H);
    var area = g.getArea(), r = g.xAxisRange(), unit = xsel.value;
    var X = function (x) { return area.x + (x - r[0]) / (r[1] - r[0]) * area.w; };
    var top = 36, bottom = H - 6, dmax = 1;
    D.dets.forEach(function (d) {
      for (var i = 0; i < d.d.length; i++) {
        if (d.d[i] === null) continue;
        var x = xOf(unit, d.a + i * d.s);
        if (x >= r[0] && x <= r[1]) dmax = Math.max(dmax, Math.abs(d.d[i]));
      }
    });
    dmax *= 1.05;
    var Y = function (v) { return top + (dmax - v) / (2 * dmax) * (bottom - top); };
    c.font = "10px sans-serif";
    c.strokeStyle = "#444"; c.lineWidth = 1;
    c.strokeRect(area.x, top, area.w, bottom - top);
    c.setLineDash([4, 3]); c.beginPath(); c.moveTo(area.x, Y(0)); c.lineTo(area.x + area.w, Y(0)); c.stroke();
    c.setLineDash([]);
    c.fillStyle = "#222"; c.textAlign = "right";
    [dmax / 1.05, 0, -dmax / 1.05].forEach(function (v) { c.fillText(String(Math.round(v)), area.x - 4, Y(v) + 3); });
    c.save(); c.translate(12, (top + bottom) / 2); c.rotate(-Math.PI / 2); c.textAlign = "center";
    c.fillText("difference (counts)", 0, 0); c.restore();
    c.save(); c.beginPath(); c.rect(area.x, 0, area.w, H); c.clip();
    D.dets.forEach(function (d) {
      var colour = d.dead ? "#b0b0b0" : palette[(d.n - 1) % palette.length];
      var xa = X(xOf(unit, d.a)), xb = X(xOf(unit, d.a + (d.m - 1) * d.s));
      if (!isFinite(xa)) xa = area.x;
      if (!isFinite(xb)) xb = area.x;
      var lo = Math.min(xa, xb), w = Math.max(Math.abs(xb - xa), 1), y = d.n % 2 === 1 ? 4 : 18;
      c.fillStyle = colour; c.fillRect(lo, y, w, 11);
      if (d.flag || d.dead) {
        c.lineWidth = 2; c.strokeStyle = d.dead ? "#e00000" : "#000"; c.strokeRect(lo, y, w, 11); c.lineWidth = 1;
      }
      var label = String(d.n) + (d.dead ? " dead" : d.flag ? " x" + d.level.toFixed(2) : "");
      if (w > 6 * label.length) {
        c.fillStyle = "#000"; c.textAlign = "center"; c.fillText(label, lo + w / 2, y + 9);
      }
      c.strokeStyle = colour; c.beginPath();
      var pen = false;
      for (var i = 0; i < d.d.length; i++) {
        var v = d.d[i], x = xOf(unit, d.a + i * d.s);
        if (v === null || !isFinite(x)) { pen = false; continue; }
        if (pen) c.lineTo(X(x), Y(v)); else c.moveTo(X(x), Y(v));
        pen = true;
      }
      c.stroke();
    });
    c.restore();
  }
  var first = rows("2theta", "linear");
  var g = new Dygraph(document.getElementById("graph"), first.data, {
    labels: [xlabels["2theta"], "merged pattern"], xlabel: xlabels["2theta"],
    ylabel: ylabels.linear, colors: ["#1f3ab4"], strokeWidth: 1.2, legend: "follow",
    connectSeparatedPoints: false, animatedZooms: false, drawCallback: drawDetectors,
    underlayCallback: drawBand, axes: {y: {axisLabelWidth: 70}}, xRangePad: 4, yRangePad: 12, includeZero: true
  });
  function update(resetX) {
    var res = rows(xsel.value, ysel.value);
    var opts = {file: res.data, xlabel: xlabels[xsel.value], ylabel: ylabels[ysel.value],
                labels: [xlabels[xsel.value], "merged pattern"], logscale: ysel.value === "log", valueRange: null,
                includeZero: ysel.value !== "log",
                axes: {y: ysel.value === "sqrt"
                  ? {ticker: sqrtTicks, valueFormatter: function (v) { return counts(square(v)); }}
                  : {ticker: Dygraph.numericTicks, valueFormatter: function (v) { return counts(v); }}}};
    if (resetX) opts.dateWindow = null;
    g.updateOptions(opts);
    note.textContent = res.left > 0 ? res.left + " point" + (res.left === 1 ? "" : "s") +
        " at or below 0 left out of the logarithmic scale." : "";
  }
  xsel.addEventListener("change", function () { update(true); });
  ysel.addEventListener("change", function () { update(false); });
  document.getElementById("reset").addEventListener("click", function () { g.resetZoom(); });
  window.addEventListener("resize", function () { drawDetectors(g); });
  window.vx2report = {graph: g, data: D, update: update};
})();
)JS";

// Sorting of the detector table: a click on a heading sorts by it, a
// second click reverses. Works without dygraphs too.
constexpr const char* table_script = R"JS(
(function () {
  "use strict";
  document.querySelectorAll("table.sortable").forEach(function (table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, col) {
      function sort() {
        var asc = th.getAttribute("aria-sort") !== "ascending";
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
        th.setAttribute("aria-sort", asc ? "ascending" : "descending");
        var numeric = th.getAttribute("data-kind") === "n", body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = a.cells[col].getAttribute("data-v"), y = b.cells[col].getAttribute("data-v");
          if (numeric) {
            var p = x === "" ? NaN : Number(x), q = y === "" ? NaN : Number(y);
            if (isNaN(p) || isNaN(q)) return isNaN(p) - isNaN(q);
            return asc ? p - q : q - p;
          }
          return asc ? x.localeCompare(y) : y.localeCompare(x);
        });
        rows.forEach(function (r) { body.appendChild(r); });
      }
      th.addEventListener("click", sort);
      th.addEventListener("keydown", function (e) { if (e.key === "Enter") sort(); });
    });
  });
})();
)JS";

// dygraphs from the system, for embedding: false when it is not there.
bool read_dygraphs(std::string& js, std::string& css, std::string& where) {
  // The folder comes from VX2_DYGRAPHS_DIR when set and not empty, else the default; where is set
  // in either case, so that a caller can name it in a warning. Both files must be read, or the
  // result is false.
  const char* env = std::getenv("VX2_DYGRAPHS_DIR");
  where = env != nullptr && *env != '\0' ? env : default_dygraphs;
  std::string why;
  if (!cal::read_file(where + "/dygraph.min.js", js, why) || !cal::read_file(where + "/dygraph.min.css", css, why))
    return false;
  // Everything from a source map comment in the CSS to its end is removed.
  if (const size_t map = css.find("/*# sourceMappingURL="); map != std::string::npos) css.erase(map);
  // No request for a source map from a page opened from disk; and no
  // "</script" that would end the script element early.
  std::string out;
  size_t pos = 0;
  // Lines of the script that begin with a source map comment are left out; each other line is kept
  // with a line feed after it, which also ends the last line.
  while (pos < js.size()) {
    size_t nl = js.find('\n', pos);
    if (nl == std::string::npos) nl = js.size();
    std::string_view line(js.data() + pos, nl - pos);
    if (!line.starts_with("//# sourceMappingURL=")) out.append(line).append("\n");
    pos = nl + 1;
  }
  js.clear();
  // After each '<' followed by "/script" in any case, a backslash is inserted, so "</script"
  // becomes "<\/script"; inside a script string "\/" still reads as "/", but the browser no longer
  // sees an end tag. The check needs seven characters after the '<'.
  for (size_t i = 0; i < out.size(); ++i) {
    js += out[i];
    if (out[i] == '<' && i + 8 <= out.size()) {
      std::string next = out.substr(i + 1, 7);
      for (char& c : next) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (next == "/script") js += '\\';
    }
  }
  return true;
}

std::string page(const Inputs& in, const std::string& plot_fallback, const std::string& dy_js,
                 const std::string& dy_css, const std::string& dy_where) {
  // An empty fallback means dygraphs was read and the page is interactive; otherwise the static
  // picture is embedded and no page script but the table sorting is added.
  const bool interactive = plot_fallback.empty();
  const levels::Run& run = in.run;
  // The title card: the scan's title in columns 1-50, column 51 blank, then
  // the names of the scans merged. A card of another form is shown whole.
  std::string title = ascii(in.data.title), scans;
  // Example: a card of 50 characters of title, a blank in column 51 and then "S1  S2" gives the
  // title trimmed from the first 50 columns and scans "S1 S2", the blanks between names reduced to
  // one.
  if (title.size() > 51 && title[50] == ' ') {
    for (size_t at = 51; at < title.size();) {  // the names, one blank between them
      const size_t from = title.find_first_not_of(' ', at);
      if (from == std::string::npos) break;
      const size_t to = std::min(title.find(' ', from), title.size());
      scans += (scans.empty() ? "" : " ") + title.substr(from, to - from);
      at = to;
    }
    title = std::string(vx::trimmed(std::string_view(title).substr(0, 50)));
  }
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  s += "<title>" + html(base(in.gsas)) + " &#8212; vx2 report</title>\n";
  if (interactive) s += "<style>\n" + dy_css + "\n</style>\n";
  s += "<style>" + std::string(style) + "</style>\n</head>\n<body>\n";
  s += "<h1>" + html(title.empty() ? base(in.gsas) : title) + "</h1>\n";
  std::string names = base(in.gsas);
  for (const std::string& r : in.raws) names += ", " + base(r);
  s += "<p class=\"sub\">" + (scans.empty() ? std::string() : "scans " + html(scans) + " &#183; ") + html(names) +
       " &#183; written by vx2 report " + html(std::string(vx::project_version())) +
       " (source " + html(std::string(vx::source_revision())) + ")</p>\n";

  // The pattern.
  size_t undefined = 0;
  // A point counts as undefined when its ESD is not above 0, a NaN ESD included.
  for (double e : run.pattern.esd) undefined += !(e > 0.0);
  const size_t n = run.pattern.val.size();
  // tth.back() needs at least one point, which report_main ensures by stopping on a file with
  // none.
  s += "<h2>Pattern</h2>\n<p>" + std::to_string(n) + " points from " + fixed(run.pattern.t0, 2) + " to " +
       fixed(run.pattern.tth.back(), 2) + " degrees two-theta, step " + fixed(run.pattern.step, 3) +
       " degrees; " + std::to_string(undefined) + " undefined point" + (undefined == 1 ? "" : "s") +
       " (ESD 0, shown as gaps)";
  s += in.lambda ? "; wavelength " + fixed(*in.lambda, 4) + " &#197; (from " + html(in.lambda_from) + ")"
                 : "; " + html(in.lambda_note) + ": no d or Q axis";
  s += ".</p>\n";
  if (interactive) {
    s += "<div class=\"controls\"><label>x axis <select id=\"xunit\"><option value=\"2theta\">two-theta</option>"
         "<option value=\"d\">d-spacing</option><option value=\"q\">Q</option></select></label>"
         "<label>intensity <select id=\"yscale\"><option value=\"linear\">linear</option>"
         "<option value=\"sqrt\">square root</option><option value=\"log\">logarithmic</option></select></label>"
         "<button id=\"reset\" type=\"button\">reset zoom</button></div>\n";
    s += "<div id=\"graph\"></div>\n<p class=\"note\" id=\"scale-note\"></p>\n";
    s += "<p class=\"sub\">Drag across the plot to zoom in (shift-drag to pan), double-click to zoom out again. The "
         "band is one ESD either side of the intensity.</p>\n";
  } else {
    s += "<p class=\"note\" id=\"fallback\">The interactive plot needs dygraphs (Debian package libjs-dygraphs), "
         "which is not in " + html(dy_where) + ": this is the picture of vx2 plot instead.</p>\n";
    s += "<div id=\"picture\">" + plot_fallback + "</div>\n";
  }

  // The detectors.
  s += "<h2>Detectors</h2>\n";
  // Without .raw files there are no detectors, so neither the panel nor the table is written.
  if (run.detectors.empty()) {
    s += "<p>No .raw file given: the detectors are not shown (give the .raw files the pattern was merged "
         "from).</p>\n";
  } else {
    if (interactive) {
      s += "<canvas id=\"dets\"></canvas>\n";
      s += std::string("<p>Below the pattern, on its x axis: each detector's stretch as a bar (odd detectors in the "
                       "upper row, even in the lower; grey with a red outline: dead), and each detector's counts "
                       "brought onto the pattern's scale minus the merged pattern at the same angle") +
           (run.levels.offsets_known
                ? ", with the background offset and rescaling merlow applied (from " +
                      html(base(run.facts->summary)) + ")"
                : ", with a background fitted for each detector (no run summary tells the offsets merlow applied)") +
           ". A detector's level tells how its counts compare with the typical detector's once both are brought "
           "onto the pattern (1: in step; 0.8: it counts 20 % less than the others, as after a wrong scale). One "
           "whose level departs from 1 by more than 5 % and by more than 3 standard errors is outlined in black and "
           "labelled with it: its differences follow the peaks. In the table, a level known no better than "
           "&#177;0.1 is shown as undetermined (its value on hover).</p>\n";
    }
    size_t flagged = 0;
    for (const levels::Level& l : run.levels.each) flagged += l.flagged;
    s += "<p>" + std::to_string(run.detectors.size()) + " detector blocks; " + std::to_string(flagged) +
         " out of step. Dead channels and health as vx2 health finds them in the .raw file; points, zero counts "
         "left out, consistency warnings and offset as merlow's run summary tells them. Click a heading to "
         "sort.</p>\n";
    s += detector_table(in);
  }

  // The runs.
  s += "<h2>Run</h2>\n<h3>Files of this report</h3>\n<table class=\"files\"><thead><tr><th>name</th>"
       "<th>size (bytes)</th><th>SHA-256</th></tr></thead><tbody>\n";
  // The report's own files: the .gsas, the instrument parameter file beside it when one is found,
  // then the .raw files in the order given.
  std::vector<std::string> own{in.gsas};
  if (const std::string inst = inst_beside(in.gsas); !inst.empty()) own.push_back(inst);
  own.insert(own.end(), in.raws.begin(), in.raws.end());
  s += file_rows(own) + "</tbody></table>\n";
  if (in.summaries.empty())
    s += "<p>No run summary found: run tessup and merlow with --summary FILE, or name the summaries with "
         "--summary.</p>\n";
  for (const RunSummary& rs : in.summaries) s += run_section(rs);

  if (interactive) {
    // The data is in a JSON script element, which the browser does not run; the page script parses
    // it by its id. The order matters: data and dygraphs must be in place before the script that
    // uses D and Dygraph.
    s += "<script type=\"application/json\" id=\"vx2-data\">" + page_data(in) + "</script>\n";
    s += "<script>\n" + dy_js + "\n</script>\n";
    s += "<script>" + std::string(script) + "</script>\n";
  }
  // The sorting script is added in both modes, since the detector table is there without dygraphs
  // too.
  s += "<script>" + std::string(table_script) + "</script>\n";
  s += "</body>\n</html>\n";
  return s;
}

int fail(const std::string& message) {
  vx::cli::error(command.name, message);
  return status_failure;
}

}  // namespace

int report_main(int argc, char** argv) {
  ReportSettings settings;
  std::vector<std::string> files;
  // parse gives an exit status when the run should end there, as after a command line that cannot
  // be run.
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
  Inputs in;
  in.gsas = files[0];
  in.raws.assign(files.begin() + 1, files.end());
  auto data = load_gsas(command.name, in.gsas);
  if (!data) return status_failure;
  in.data = std::move(*data);
  // A pattern without points is refused here, which page relies on when it reads the last angle.
  if (in.data.points.empty()) return fail(in.gsas + " holds no point");
  levels::Pattern& p = in.run.pattern;
  // start and step are divided by 100 to give degrees, the unit of the points' angles and of the
  // page.
  p.t0 = in.data.start / 100.0;
  p.step = in.data.step / 100.0;
  for (const vx::gsas::Point& pt : in.data.points) {
    p.tth.push_back(pt.tth);
    p.val.push_back(pt.intensity);
    p.esd.push_back(pt.esd);
  }
  double lambda = 0.0;
  // The wavelength of an instrument parameter file beside the .gsas comes first; the .raw header
  // is only a fallback below.
  if (wavelength_beside(in.gsas, lambda, in.lambda_note)) {
    in.lambda = lambda;
    in.lambda_from = base(inst_beside(in.gsas));
  }

  // The summaries: those given, or the ones beside the files that name them.
  std::string why;
  std::vector<std::string> notes;
  if (!settings.summaries.empty()) {
    for (const std::string& path : settings.summaries) {
      RunSummary rs;
      if (!read_run_summary(path, rs, why)) return fail("cannot read " + why);
      in.summaries.push_back(std::move(rs));
    }
    // merlow's summaries are moved before the others; the stable sort keeps the given order within
    // each group.
    std::stable_sort(in.summaries.begin(), in.summaries.end(),
                     [](const RunSummary& a, const RunSummary& b) { return a.program == "merlow" && b.program != "merlow"; });
  } else {
    std::vector<std::string> seen;
    // Only the first summary naming a file that is not already taken is kept, so a summary naming
    // both the .gsas and a .raw appears once.
    auto take = [&](const std::string& file) {
      for (RunSummary& rs : summaries_naming(file)) {
        if (std::find(seen.begin(), seen.end(), rs.path) != seen.end()) continue;
        seen.push_back(rs.path);
        in.summaries.push_back(std::move(rs));
        return;  // the most recent run that wrote it
      }
    };
    take(in.gsas);
    for (const std::string& r : in.raws) take(r);
  }
  std::optional<MergeFacts> facts;
  // The merge facts come from the first summary, in the order above, that has a result for this
  // .gsas.
  for (const RunSummary& rs : in.summaries)
    if (!facts) facts = merge_facts(rs, in.gsas);
  // The warning is given only for summaries named on the command line and only when there are
  // detectors whose backgrounds must then be fitted.
  if (!settings.summaries.empty() && !facts && !in.raws.empty())
    vx::cli::error(command.name, "warning: no merlow summary given has a result for " + base(in.gsas) +
                                     "; backgrounds fitted instead");
  if (!levels::load_detectors(in.raws, facts, in.run, why)) return fail("cannot read " + why);
  // Without an instrument parameter file, the wavelength the scan's header
  // gave, which the .raw file carries.
  if (!in.lambda && in.run.raw_wavelength > 0.0f) {
    in.lambda = vx::as_decimal(in.run.raw_wavelength);
    in.lambda_from = "the header of " + base(in.raws.front());
  }
  // One health entry per .raw file, an empty one when it cannot be loaded, so that entries stay
  // aligned with the detectors' file indexes.
  for (const std::string& r : in.raws) {
    cal::Scan scan;
    std::string error, warning;
    if (cal::load(r, scan, error, warning)) in.health.push_back(cal::health(scan, cal::HealthSettings{}));
    else in.health.emplace_back();
  }

  std::string dy_js, dy_css, dy_where, fallback;
  // Without dygraphs the picture of vx2 plot is made from the same files and summaries; anything
  // before "<svg" in its text is dropped so that the picture can sit inside the page.
  if (!read_dygraphs(dy_js, dy_css, dy_where)) {
    PlotRequest req;
    req.gsas = in.gsas;
    req.raws = in.raws;
    req.summaries = settings.summaries;
    std::string svg;
    if (!plot_svg(command.name, req, svg)) return status_failure;
    const size_t start = svg.find("<svg");
    fallback = start == std::string::npos ? svg : svg.substr(start);
    vx::cli::error(command.name, "warning: dygraphs not found in " + dy_where +
                                     " (Debian package libjs-dygraphs): the report shows the static picture");
  }
  const std::string text = page(in, fallback, dy_js, dy_css, dy_where);
  // The summaries read are counted with the operands as inputs of the written file.
  std::vector<std::string> inputs = files;
  for (const RunSummary& rs : in.summaries) inputs.push_back(rs.path);
  const std::string out = output_name(settings.common, in.gsas, ".html");
  // "-" goes to standard output through write_output; any other name is written as a file,
  // replaced only with --force.
  if (out == "-") return write_output(command.name, out, text, settings.common.force, in.gsas);
  if (out.empty()) return fail("empty output file name");
  if (!vx::write_output_file(out, text, {.replace = settings.common.force, .inputs = inputs}, why))
    return fail(out + ": " + why);
  return 0;
}

}  // namespace vx2
