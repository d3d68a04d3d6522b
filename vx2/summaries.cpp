#include "summaries.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "scans.hpp"
#include "sha256.hpp"

namespace vx2 {

namespace fs = std::filesystem;
using vx::json::Value;

namespace {

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

const std::string& text_of(const Value& object, std::string_view key) {
  // The result is a reference, so a missing key needs a string that outlives the call; one
  // function-local static serves every caller.
  static const std::string none;
  const Value* v = object.find(key);
  return v != nullptr ? v->string() : none;
}

int64_t whole_of(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr ? v->integer().value_or(0) : 0;
}

}  // namespace

bool read_run_summary(const std::string& path, RunSummary& s, std::string& why) {
  std::string text;
  // The bound passed is 16u << 20 = 16,777,216 bytes (16 MiB).
  if (!cal::read_file(path, text, why, 16u << 20)) return false;
  vx::json::ReadError e;
  s = RunSummary{};
  if (!vx::json::parse(text, s.doc, e)) {
    why = path + ": line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": " + e.what;
    return false;
  }
  s.program = text_of(s.doc, "program");
  // Rejects a JSON array or a summary of any other program; "program" must be exactly tessup or
  // merlow.
  if (!s.doc.is_object() || (s.program != "tessup" && s.program != "merlow")) {
    why = path + ": not a run summary of tessup or merlow";
    return false;
  }
  s.path = path;
  return true;
}

std::string file_sha256(const std::string& path) {
  vx::FileDigest d;
  std::string why;
  return vx::digest_file(path.c_str(), d, why) ? d.sha256 : std::string();
}

bool names_output(const RunSummary& s, const std::string& file, const std::string& sha256) {
  const Value* outputs = s.doc.find("outputs");
  if (outputs == nullptr) return false;
  const std::string name = base_name(file);
  for (const Value& o : outputs->array()) {
    if (base_name(text_of(o, "name")) != name) continue;
    const std::string& recorded = text_of(o, "sha256");
    // The name alone is enough when either digest is unknown, e.g. an output recorded without
    // "sha256" or a file that could not be read. Only two known digests that differ reject an
    // entry, and the loop goes on to later entries of the same name.
    if (recorded.empty() || sha256.empty() || recorded == sha256) return true;
  }
  return false;
}

std::vector<RunSummary> summaries_naming(const std::string& file) {
  std::vector<RunSummary> found;
  fs::path folder = fs::path(file).parent_path();
  // A bare file name has an empty parent path; "." lists the working directory instead.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return found;
  const std::string sha = file_sha256(file);
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".summary.json") || !it->is_regular_file(ec)) continue;
    RunSummary s;
    std::string why;
    // For a bare file name the summary's path stays "x.summary.json", not "./x.summary.json".
    const std::string path = folder == "." && fs::path(file).parent_path().empty() ? name : it->path().string();
    if (read_run_summary(path, s, why) && names_output(s, file, sha)) found.push_back(std::move(s));
  }
  // The most recent run first; the name breaks ties so that the order is fixed.
  std::sort(found.begin(), found.end(), [](const RunSummary& a, const RunSummary& b) {
    // end_time is compared as text, so a missing one (empty) sorts last; equal times fall back to
    // the path, descending.
    const std::string &ta = text_of(a.doc, "end_time"), &tb = text_of(b.doc, "end_time");
    return ta != tb ? ta > tb : a.path > b.path;
  });
  return found;
}

std::optional<MergeFacts> merge_facts(const RunSummary& s, const std::string& gsas) {
  if (s.program != "merlow") return std::nullopt;
  const Value* results = s.doc.find("results");
  if (results == nullptr) return std::nullopt;
  const std::string name = base_name(gsas);
  for (const Value& r : results->array()) {
    if (base_name(text_of(r, "output")) != name) continue;
    MergeFacts f;
    f.summary = s.path;
    // A missing, non-numeric or non-positive factor keeps the default 1.0.
    if (const Value* v = r.find("rescale_factor"); v != nullptr && v->is_number() && v->number() > 0)
      f.rescale = v->number();
    if (const Value* inputs = r.find("inputs"))
      for (const Value& in : inputs->array()) {
        f.inputs.push_back(text_of(in, "name"));
        const Value* p = in.find("pnorm");
        // pnorm stays parallel to inputs: one entry per input, 1.0 when absent or not positive.
        f.pnorm.push_back(p != nullptr && p->is_number() && p->number() > 0 ? p->number() : 1.0);
      }
    if (const Value* dets = r.find("detectors")) {
      f.has_detectors = true;
      for (const Value& d : dets->array()) {
        MergeFacts::Detector x;
        x.points = whole_of(d, "points");
        x.zero_counts_left_out = whole_of(d, "zero_counts_left_out");
        x.consistency_warnings = whole_of(d, "consistency_warnings");
        if (const Value* o = d.find("offset"); o != nullptr && o->is_number()) x.offset = o->number();
        // An entry without "detector" goes under 0; a repeated number overwrites the earlier
        // entry.
        f.detectors[static_cast<int>(whole_of(d, "detector"))] = x;
      }
    }
    return f;
  }
  return std::nullopt;
}

bool facts_for(const std::string& gsas, const std::vector<std::string>& given, std::optional<MergeFacts>& facts,
               std::string& why, std::vector<std::string>& notes) {
  facts.reset();
  if (given.empty()) {
    // The newest summary with a result wins; finding none is still success, with facts empty.
    for (const RunSummary& s : summaries_naming(gsas))
      if ((facts = merge_facts(s, gsas))) return true;
    return true;
  }
  for (const std::string& path : given) {
    RunSummary s;
    if (!read_run_summary(path, s, why)) return false;
    // Later given summaries are still read, so an unreadable one fails even after facts were
    // found.
    if (facts) continue;
    facts = merge_facts(s, gsas);
    if (!facts && s.program == "merlow")
      notes.push_back(path + " has no result for " + fs::path(gsas).filename().string());
  }
  return true;
}

}  // namespace vx2
