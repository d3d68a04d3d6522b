// The index page of vx2 reduce: the table as one HTML page that opens from
// disk, without network: a row per scan with its class, reason and a link
// to its job's report, the counts per class, columns sorted by a click on
// their header and rows filtered by class (a small script of its own).
#include <sys/stat.h>

#include "html_text.hpp"
#include "reduce.hpp"

namespace vx2::reduce {
namespace {

// The four groups of the counts; a class the summaries do not know is
// counted as failed (as Counts does).
struct Group {
  const char* cls;
  const char* css;
};
constexpr Group groups[] = {{"ok", "c-ok"}, {"warnings", "c-warnings"}, {"data dropped", "c-dropped"},
                            {"failed", "c-failed"}};

const Group& group_of(std::string_view cls) {
  for (const Group& g : groups)
    if (cls == g.cls) return g;
  return groups[3];
}

// A relative path as a URL: every byte but unreserved characters and '/'
// percent-encoded (so '#', '?', '%', blanks and UTF-8 name the file).
std::string url_path(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The job's report, relative to the output root, when it is there:
// jobs/REL/BASE.html.
std::string report_of(const Row& r, const Roots& roots) {
  if (r.folder.empty()) return "";
  const std::string base = r.folder.substr(r.folder.rfind('/') + 1);
  const std::string rel = r.folder + "/" + base + ".html";
  struct stat st;
  if (::stat((roots.output + "/" + rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return rel;
}

constexpr std::string_view style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 0.3em; }
p.roots { color: #555; font-size: 0.9em; margin: 0 0 1em; }
#filter { margin: 0 0 0.8em; }
#filter label { display: inline-block; margin-right: 0.6em; padding: 0.15em 0.5em; border-radius: 0.3em; }
#shown { color: #555; font-size: 0.9em; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 0.25em 0.6em; border-bottom: 1px solid #ddd; vertical-align: top; }
th { cursor: pointer; user-select: none; background: #f3f3f3; position: sticky; top: 0; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.cls { white-space: nowrap; font-weight: bold; }
td.scan { word-break: break-all; }
.c-ok td.cls, label.c-ok { background: #e3f4e6; color: #1e7a2d; }
.c-warnings td.cls, label.c-warnings { background: #fff4d6; color: #8a6100; }
.c-dropped td.cls, label.c-dropped { background: #ffe8d6; color: #a14a00; }
.c-failed td.cls, label.c-failed { background: #fde2e2; color: #b01e1e; }
)";

// Sorting by a click on a header (again: the other way; ties keep the
// list's order) and filtering by class.
constexpr std::string_view script = R"(
(function () {
  var table = document.getElementById("scans"), body = table.tBodies[0];
  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
  var rank = { "c-ok": 0, "c-warnings": 1, "c-dropped": 2, "c-failed": 3 };
  var collator = new Intl.Collator(undefined, { numeric: true });
  function position(row) { return Number(row.cells[0].textContent); }
  function key(row, col, kind) {
    if (kind === "class") return rank[row.className];
    if (kind === "number") return position(row);
    return row.cells[col].textContent;
  }
  heads.forEach(function (th, col) {
    th.addEventListener("click", function () {
      var up = th.getAttribute("aria-sort") !== "ascending", kind = th.getAttribute("data-kind");
      heads.forEach(function (h) { h.removeAttribute("aria-sort"); });
      th.setAttribute("aria-sort", up ? "ascending" : "descending");
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a, col, kind), y = key(b, col, kind);
        var c = typeof x === "number" ? x - y : collator.compare(x, y);
        return (up ? c : -c) || position(a) - position(b);
      });
      var f = document.createDocumentFragment();
      rows.forEach(function (r) { f.appendChild(r); });
      body.appendChild(f);
    });
  });
  var boxes = Array.prototype.slice.call(document.querySelectorAll("#filter input"));
  function filter() {
    var show = {}, n = 0;
    boxes.forEach(function (b) { show[b.value] = b.checked; });
    Array.prototype.forEach.call(body.rows, function (r) {
      r.hidden = !show[r.className];
      if (!r.hidden) n++;
    });
    document.getElementById("shown").textContent = n + " of " + body.rows.length + " shown";
  }
  boxes.forEach(function (b) { b.addEventListener("change", filter); });
  filter();
})();
)";

}  // namespace

std::string index_html(const std::vector<Row>& rows, const Roots& roots) {
  Counts counts;
  size_t size = 8192;
  for (const Row& r : rows) {
    counts.add(r);
    size += r.scan.size() + 2 * r.folder.size() + r.reason.size() + 128;
  }
  std::string out;
  out.reserve(size);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>vx2 reduce: ";
  append_html(out, roots.output);
  out += "</title>\n<style>";
  out += style;
  out += "</style>\n</head>\n<body>\n<h1>";
  out += std::to_string(rows.size()) + (rows.size() == 1 ? " scan" : " scans") + ": ";
  append_html(out, counts.text());
  out += "</h1>\n<p class=\"roots\">Archive root <code>";
  append_html(out, roots.archive);
  out += "</code>, output root <code>";
  append_html(out, roots.output);
  out += "</code>; the same rows as <a href=\"table.csv\">table.csv</a> and "
         "<a href=\"table.json\">table.json</a>.</p>\n";
  out += "<p id=\"filter\">Show: ";
  const size_t per_group[] = {counts.ok, counts.warnings, counts.dropped, counts.failed};
  for (size_t g = 0; g < 4; ++g)
    out += std::string("<label class=\"") + groups[g].css + "\"><input type=\"checkbox\" value=\"" + groups[g].css +
           "\" checked> " + groups[g].cls + " (" + std::to_string(per_group[g]) + ")</label>";
  out += " <span id=\"shown\"></span></p>\n";
  out += "<table id=\"scans\">\n<thead><tr><th data-kind=\"number\">#</th><th>scan</th>"
         "<th data-kind=\"class\">class</th><th>reason</th><th>report</th></tr></thead>\n<tbody>\n";
  for (const Row& r : rows) {
    out += "<tr class=\"";
    out += group_of(r.cls).css;
    out += "\"><td>" + std::to_string(r.index + 1) + "</td><td class=\"scan\">";
    append_html(out, r.scan);
    out += "</td><td class=\"cls\">";
    append_html(out, r.cls);
    out += "</td><td>";
    append_html(out, r.reason);
    out += "</td><td>";
    const std::string report = report_of(r, roots);
    if (!report.empty()) {
      out += "<a href=\"";
      append_html(out, url_path(report));
      out += "\">report</a>";
    }
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n<script>";
  out += script;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace vx2::reduce
