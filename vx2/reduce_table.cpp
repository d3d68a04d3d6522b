// The table of vx2 reduce: one row per scan, as CSV (RFC 4180 quoting,
// line feeds) and as JSON, and the count per class.
#include "json.hpp"
#include "reduce.hpp"

namespace vx2::reduce {
namespace {

const char* const columns[] = {"scan",          "job_folder",     "class",
                               "reason",        "tessup_status",  "merlow_status",
                               "points_written", "consistency_warnings", "consistency_comparisons",
                               "attempt",       "cause"};

// A field quoted when it holds a comma, a quote or a line end.
void field(std::string& out, std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string number(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string(); }

int64_t shard_of(const Row& r, int64_t shards) { return static_cast<int64_t>(r.index % static_cast<size_t>(shards)) + 1; }

}  // namespace

void Counts::add(const Row& r) {
  if (r.cls == "ok")
    ++ok;
  else if (r.cls == "warnings")
    ++warnings;
  else if (r.cls == "data dropped")
    ++dropped;
  else
    ++failed;
}

std::string Counts::text() const {
  return std::to_string(ok) + " ok, " + std::to_string(warnings) + " warnings, " + std::to_string(dropped) +
         " data dropped, " + std::to_string(failed) + " failed";
}

std::string table_csv(const std::vector<Row>& rows, int64_t shards) {
  std::string out;
  size_t size = 256;
  for (const Row& r : rows) size += r.scan.size() + r.folder.size() + r.reason.size() + 64;
  out.reserve(size);
  for (const char* c : columns) {
    if (!out.empty()) out += ',';
    out += c;
  }
  if (shards > 0) out += ",shard";
  out += '\n';
  for (const Row& r : rows) {
    const std::string cells[] = {r.scan,
                                 r.folder,
                                 r.cls,
                                 r.reason,
                                 number(r.tessup_status),
                                 number(r.merlow_status),
                                 number(r.points_written),
                                 number(r.warnings),
                                 number(r.comparisons),
                                 r.attempt > 0 ? std::to_string(r.attempt) : std::string(),
                                 r.cause};
    bool first = true;
    for (const std::string& c : cells) {
      if (!first) out += ',';
      first = false;
      field(out, c);
    }
    if (shards > 0) {
      out += ',';
      out += std::to_string(shard_of(r, shards));
    }
    out += '\n';
  }
  return out;
}

// The counts and roots as members of one object, then the rows, one to a
// line.
std::string table_json(const std::vector<Row>& rows, const Roots& roots, int64_t shards) {
  Counts counts;
  size_t size = 512;
  for (const Row& r : rows) {
    counts.add(r);
    size += r.scan.size() + r.folder.size() + r.reason.size() + 256;
  }
  std::string out;
  out.reserve(size);
  auto key = [&](std::string_view k) {
    vx::json::append_string(out, k);
    out += ": ";
  };
  auto text = [&](std::string_view k, std::string_view v, bool null_when_empty) {
    out += ", ";
    key(k);
    if (v.empty() && null_when_empty)
      out += "null";
    else
      vx::json::append_string(out, v);
  };
  auto optional = [&](std::string_view k, const std::optional<int64_t>& v) {
    out += ", ";
    key(k);
    out += v ? std::to_string(*v) : "null";
  };
  out += "{\n  ";
  key("table_version");
  out += "1,\n  ";
  key("output_root");
  vx::json::append_string(out, roots.output);
  out += ",\n  ";
  key("archive_root");
  vx::json::append_string(out, roots.archive);
  out += ",\n  ";
  key("counts");
  out += "{\"ok\": " + std::to_string(counts.ok) + ", \"warnings\": " + std::to_string(counts.warnings) +
         ", \"data dropped\": " + std::to_string(counts.dropped) + ", \"failed\": " + std::to_string(counts.failed) +
         "},\n  ";
  key("rows");
  out += "[";
  bool first = true;
  for (const Row& r : rows) {
    out += first ? "\n    {" : ",\n    {";
    first = false;
    key("scan");
    vx::json::append_string(out, r.scan);
    text("job_folder", r.folder, true);
    text("class", r.cls, false);
    text("reason", r.reason, false);
    optional("tessup_status", r.tessup_status);
    optional("merlow_status", r.merlow_status);
    optional("points_written", r.points_written);
    optional("consistency_warnings", r.warnings);
    optional("consistency_comparisons", r.comparisons);
    optional("attempt", r.attempt > 0 ? std::optional<int64_t>(r.attempt) : std::nullopt);
    text("cause", r.cause, true);
    if (shards > 0) optional("shard", shard_of(r, shards));
    out += "}";
  }
  out += rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace vx2::reduce
