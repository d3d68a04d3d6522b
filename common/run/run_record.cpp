#include "run_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "args.hpp"
#include "json.hpp"
#include "messages.hpp"
#include "output_file.hpp"
#include "record_io.hpp"
#include "sha256.hpp"
#include "stream.hpp"
#include "version.hpp"

namespace vx::record {
namespace detail {
bool g_active = false;
}

namespace {

struct File {
  std::string name;
  bool output = false;
  bool append = false;
  bool removed = false;
  FileDigest digest;  // an input's when opened, an output's when the run ends
  std::string error;  // why it could not be measured
};

struct Input {
  std::string name;
  int64_t expected = 0;
  int64_t read = 0;
  int32_t detectors = 0;
  bool expected_known = true;
  bool has_pnorm = false;
  float pnorm = 0.0f;  // the monitor normalisation merlow applied
};

// What merlow did with one detector of a result.
struct DetectorUse {
  int64_t points = 0;       // points read, over every input
  int64_t left_out = 0;     // zero counts left out (dead channels, a dead detector)
  int64_t warnings = 0;     // consistency warnings naming it
  bool has_offset = false;
  float offset = 0.0f;      // background offset added before the merge
};

struct Drop {
  std::string reason, file;
  int64_t points = 0;
  int32_t detector = 0;
};

struct Stopped {
  std::string file, reason;
  int32_t detector = 0, point = 0;
};

struct Result {
  std::string output;
  std::vector<Input> inputs;
  std::vector<Drop> dropped;
  std::vector<Stopped> stopped;
  std::vector<std::pair<std::string, int64_t>> warnings;  // kind, count
  int64_t comparisons = 0;  // consistency comparisons made
  std::vector<DetectorUse> detectors;  // [j - 1]; empty: none told
  bool has_rescale = false;
  float rescale = 0.0f;  // the rescaling factor applied
  int64_t written = -1;  // -1: nothing written
  int64_t defined = -1;  // of those, points that carry data; -1: all
};

struct Message {
  std::string_view cls;
  std::string text;
  bool fatal = false;  // a line of the fatal I/O error report
};

struct Record {
  std::string program, path, cwd, start_time;
  std::vector<std::string> argv;
  std::vector<File> files;
  bool std_in = false, std_out = false;
  std::vector<std::pair<std::string, std::string>> settings;  // key, JSON text
  std::vector<Result> results;
  std::vector<Message> messages;
  std::string pending;  // a message line not yet ended
  bool lost_data_only = false;  // status 1 for lost data alone
  std::string no_point;  // the scan that left the first result without a point
};

Record* g_rec = nullptr;

std::string utc_now() {
  char buf[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

void set_raw(std::string_view key, std::string json) {
  for (auto& kv : g_rec->settings)
    if (kv.first == key) {
      kv.second = std::move(json);
      return;
    }
  g_rec->settings.emplace_back(std::string(key), std::move(json));
}

Result& current() {
  if (g_rec->results.empty()) g_rec->results.emplace_back();
  return g_rec->results.back();
}

Input* current_input() {
  Result& r = current();
  return r.inputs.empty() ? nullptr : &r.inputs.back();
}

void end_line(bool fatal_report) {
  std::string& p = g_rec->pending;
  while (!p.empty() && (p.back() == ' ' || p.back() == '\r')) p.pop_back();
  size_t lead = p.find_first_not_of(' ');
  if (lead != std::string::npos)
    g_rec->messages.push_back({fatal_report ? "error" : classify(p), p.substr(lead), fatal_report});
  p.clear();
}

bool contains(std::string_view s, std::string_view w) noexcept { return s.find(w) != std::string_view::npos; }

bool is_consistency_note(std::string_view text) noexcept {
  const size_t lead = text.find_first_not_of(' ');
  return lead != std::string_view::npos && text.substr(lead).starts_with("Note:") &&
         contains(text, "inconsistency warnings were written to file stat.check");
}

}  // namespace

// A consistency comparison flags a difference beyond 4 ESDs: for a sound
// pattern with normal errors that happens with probability
// erfc(4 / sqrt 2) = 6.334e-5 per comparison, so a run of n comparisons
// shows a Poisson number of warnings of mean n * 6.334e-5 by chance alone.
// The largest count that chance reaches at least once in a hundred runs
// (P(X >= k) >= 0.01) is not a sign of trouble; more is.
int64_t chance_warnings(int64_t comparisons) noexcept {
  const double mean = static_cast<double>(comparisons) * std::erfc(4.0 / std::sqrt(2.0));
  // Past a few hundred the Poisson law is normal to well within one count
  // (and exp(-mean) would vanish).
  if (mean > 500.0) return static_cast<int64_t>(std::floor(mean + 2.326 * std::sqrt(mean) + 0.5));
  // P(X >= k) = 1 - P(X <= k - 1), summed term by term.
  double term = std::exp(-mean), below = 0.0;
  int64_t k = 0;
  while (1.0 - (below + term) >= 0.01 && k < 1000000) {
    below += term;
    ++k;
    term *= mean / static_cast<double>(k);
  }
  return k;
}

namespace {

// The class of a run from its record: failed (exit status not 0, unless
// the status only says that data were lost; always for a result without a
// point, which is no result), data dropped (points lost to
// truncation, an unreadable count, a shorter scan of a sum, or a file
// stopped at a detector; counts followed by text; a pattern without a
// defined point), warnings (a warning or
// error message, consistency warnings) or ok; and the reason, one line.
std::pair<std::string_view, std::string> run_class(int status) {
  const Record& r = *g_rec;
  auto first_of = [&](std::string_view cls) -> std::string {
    for (const Message& m : r.messages)
      if (m.cls == cls) return m.text;
    return {};
  };
  if (status != 0 && (!r.no_point.empty() || !(status == msg::failure_status && r.lost_data_only))) {
    // The fatal I/O error report says what failed and on which file.
    for (size_t i = 0; i < r.messages.size(); ++i)
      if (r.messages[i].fatal)
        return {"failed", r.messages[i].text + (i + 1 < r.messages.size() && r.messages[i + 1].fatal
                                                    ? "; " + r.messages[i + 1].text
                                                    : std::string())};
    // A result without a point: there is nothing to reduce further.
    if (!r.no_point.empty()) {
      std::string reason = "no point read from ";
      reason += r.no_point;
      return {"failed", reason};
    }
    // Otherwise the last error says what stopped the run.
    for (auto it = r.messages.rbegin(); it != r.messages.rend(); ++it)
      if (it->cls == "error") return {"failed", it->text};
    return {"failed", "exit status " + std::to_string(status)};
  }
  // A pattern of undefined points looks like a result and holds nothing.
  for (const Result& res : r.results)
    if (res.written >= 0 && res.defined == 0) return {"data dropped", "no output point defined"};
  for (const Result& res : r.results) {
    for (const Drop& d : res.dropped)
      if (d.reason != "low-angle cut")
        return {"data dropped", d.reason + ": " + std::to_string(d.points) + " points" +
                                    (d.file.empty() ? std::string() : " of " + d.file)};
    for (const Stopped& s : res.stopped)
      return {"data dropped", s.reason + " at detector " + std::to_string(s.detector) + " of " + s.file};
  }
  // No point was lost, but counts were read otherwise than written.
  if (r.lost_data_only) return {"data dropped", first_of("warning")};
  int64_t consistency = 0, comparisons = 0;
  for (const Result& res : r.results) {
    for (const auto& w : res.warnings) consistency += w.second;
    comparisons += res.comparisons;
  }
  // The note that announces the consistency warnings is judged with them.
  std::string w;
  for (const Message& m : r.messages)
    if (m.cls == "warning" && !is_consistency_note(m.text)) {
      w = m.text;
      break;
    }
  if (w.empty()) w = first_of("error");
  if (!w.empty()) return {"warnings", w};
  if (consistency > 0) {
    const int64_t chance = chance_warnings(comparisons);
    std::string counted = std::to_string(consistency) + " consistency warning" + (consistency > 1 ? "s" : "") +
                          " in " + std::to_string(comparisons) + " comparisons";
    if (consistency <= chance) return {"ok", counted + ", within chance (up to " + std::to_string(chance) + ")"};
    return {"warnings", counted + ", more than chance gives (up to " + std::to_string(chance) + ")"};
  }
  return {"ok", {}};
}

void write_file(json::Writer& w, const File& f) {
  w.begin_object().key("name").value(f.name);
  if (f.output) w.key("appended").value(f.append);
  if (f.removed) {
    w.key("removed").value(true);
  } else if (!f.error.empty()) {
    w.key("error").value(f.error);
  } else {
    w.key("size").value(f.digest.size).key("sha256").value(f.digest.sha256);
  }
  w.end_object();
}

std::string document(int status) {
  Record& r = *g_rec;
  // Outputs are measured as the run left them.
  for (File& f : r.files) {
    if (!f.output || f.removed) continue;
    std::string why;
    if (!digest_file(f.name.c_str(), f.digest, why)) f.error = why;
  }
  json::Writer w;
  w.begin_object();
  w.key("summary_version").value(int32_t{1});
  w.key("program").value(r.program);
  w.key("version").value(project_version());
  w.key("revision").value(source_revision());
  w.key("command_line").begin_array();
  for (const std::string& a : r.argv) w.value(a);
  w.end_array();
  w.key("working_directory").value(r.cwd);
  w.key("start_time").value(r.start_time);
  w.key("end_time").value(utc_now());
  w.key("exit_status").value(int32_t{status});
  const auto cls = run_class(status);
  w.key("class").value(cls.first);
  w.key("reason").value(cls.second);
  w.key("inputs").begin_array();
  if (r.std_in) w.begin_object().key("name").value("-").key("stream").value("standard input").end_object();
  for (const File& f : r.files)
    if (!f.output) write_file(w, f);
  w.end_array();
  w.key("outputs").begin_array();
  if (r.std_out)
    w.begin_object().key("name").value("-").key("stream").value("standard output").end_object();
  for (const File& f : r.files)
    if (f.output) write_file(w, f);
  w.end_array();
  w.key("settings").begin_object();
  for (const auto& kv : r.settings) w.key(kv.first).raw(kv.second);
  w.end_object();
  w.key("results").begin_array();
  for (const Result& res : r.results) {
    w.begin_object().key("output").value(res.output);
    w.key("inputs").begin_array();
    for (const Input& in : res.inputs) {
      w.begin_object().key("name").value(in.name);
      if (in.expected_known)
        w.key("points_expected").value(in.expected);
      else
        w.key("points_expected").null();
      w.key("points_read").value(in.read);
      if (in.detectors > 0) w.key("detectors_read").value(in.detectors);
      if (in.has_pnorm) w.key("pnorm").value(in.pnorm);
      w.end_object();
    }
    w.end_array();
    if (res.written >= 0)
      w.key("points_written").value(res.written);
    else
      w.key("points_written").null();
    w.key("dropped").begin_array();
    for (const Drop& d : res.dropped) {
      w.begin_object().key("reason").value(d.reason).key("points").value(d.points);
      if (!d.file.empty()) w.key("file").value(d.file);
      if (d.detector > 0) w.key("detector").value(d.detector);
      w.end_object();
    }
    w.end_array();
    w.key("stopped_at_detector").begin_array();
    for (const Stopped& s : res.stopped)
      w.begin_object()
          .key("file").value(s.file)
          .key("detector").value(s.detector)
          .key("point").value(s.point)
          .key("reason").value(s.reason)
          .end_object();
    w.end_array();
    w.key("consistency_warnings").begin_object();
    for (const auto& kv : res.warnings) w.key(kv.first).value(kv.second);
    w.end_object();
    w.key("consistency_comparisons").value(res.comparisons);
    if (res.has_rescale) w.key("rescale_factor").value(res.rescale);
    if (!res.detectors.empty()) {
      w.key("detectors").begin_array();
      for (size_t j = 0; j < res.detectors.size(); ++j) {
        const DetectorUse& d = res.detectors[j];
        w.begin_object()
            .key("detector").value(static_cast<int64_t>(j + 1))
            .key("points").value(d.points)
            .key("zero_counts_left_out").value(d.left_out)
            .key("consistency_warnings").value(d.warnings);
        if (d.has_offset)
          w.key("offset").value(d.offset);
        else
          w.key("offset").null();
        w.end_object();
      }
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();
  w.key("messages").begin_array();
  for (const Message& m : r.messages)
    w.begin_object().key("class").value(m.cls).key("text").value(m.text).end_object();
  w.end_array();
  w.end_object();
  return w.text();
}

}  // namespace

// Messages are classed by how they begin (leading blanks skipped), so that a
// file name inside a message never decides its class:
//  - error: "***ERROR***", "Error", "Cannot", "Unable", "Invalid", "Sorry",
//    "You cannot", "Value too large", "Increase MAX_", "Number of input
//    points greater", "Number of coefficients", "Motor 4 " (an added scan
//    that does not fit), "The answer is longer", "tessup: no cut angle",
//    "--summary needs", a "STOP" other than "STOP OK statement executed"
//    (merlow's normal end), and "File: NAME" followed by "is not a scan
//    file", "has an unsupported", "has an unexpected motor" or "contains too
//    many points"; the lines of the fatal I/O error report are errors
//    whatever they say;
//  - warning: "Warning", "Incorrect", "No prefactor", "Not all data",
//    "Unexpected end of file", "file will be truncated", "remainer of file
//    will be ignored", "Only 1 file", "Note:" (the consistency note), and
//    "Dropping" except the cut and drop the user asked for ("Dropping data
//    <", "Dropping first", "Dropping detectors");
//  - info: everything else.
std::string_view classify(std::string_view line) noexcept {
  const size_t lead = line.find_first_not_of(' ');
  const std::string_view s = lead == std::string_view::npos ? std::string_view{} : line.substr(lead);
  const auto starts = [&](std::string_view w) { return s.substr(0, w.size()) == w; };
  if (starts("STOP ")) return starts("STOP OK statement executed") ? "info" : "error";
  for (std::string_view w : {"***ERROR***", "Error", "Cannot", "Unable", "Invalid", "Sorry", "You cannot",
                             "Value too large", "Increase MAX_", "Number of input points greater",
                             "Number of coefficients", "Motor 4 ", "The answer is longer",
                             "tessup: no cut angle", "--summary needs"})
    if (starts(w)) return "error";
  if (starts("File: "))
    for (std::string_view w : {" is not a scan file", " has an unsupported", " has an unexpected motor",
                               " contains too many points"})
      if (contains(s, w)) return "error";
  for (std::string_view w : {"Warning", "Incorrect", "No prefactor", "Not all data", "Unexpected end of file",
                             "file will be truncated", "remainer of file will be ignored", "Only 1 file",
                             "Note:"})
    if (starts(w)) return "warning";
  if (starts("Dropping") && !starts("Dropping data <") && !starts("Dropping first") &&
      !starts("Dropping detectors"))
    return "warning";
  return "info";
}

namespace {
// The streams report the files they open and remove and every byte of
// standard error to the record through this.
class Watcher final : public StreamWatcher {
 public:
  void file_opened(std::string_view name, bool output, bool append) override {
    record::file_opened(name, output, append);
  }
  void file_removed(std::string_view name) override { record::file_removed(name); }
  void stderr_text(const char* p, size_t n, bool fatal_report) override { record::stderr_text(p, n, fatal_report); }
};
Watcher g_watcher;
}  // namespace

void start(std::string_view program, std::string_view path) {
  if (g_rec == nullptr) g_rec = new Record;
  g_rec->program = program;
  g_rec->path = path;
  g_rec->start_time = utc_now();
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) != nullptr) g_rec->cwd = cwd;
  detail::g_active = true;
  watch_streams(&g_watcher);
}

void take_summary_option(std::string_view program) {
  if (!has_arg("--summary")) return;  // no record: nothing allocated
  // The command line as given, before the option is taken out of it.
  std::vector<std::string> argv;
  bool asked = false;
  std::string_view path;
  for (int32_t i = 0; i <= arg_count(); ++i) argv.emplace_back(arg(i));
  for (int32_t i = 1; i <= arg_count();) {
    if (arg(i) != "--summary") {
      ++i;
      continue;
    }
    if (i == arg_count() || arg(i + 1).empty()) {
      list_write(err_unit, "--summary needs a file name");
      stop(msg::usage_status);
    }
    asked = true;
    path = arg(i + 1);
    remove_arg(i);
    remove_arg(i);
  }
  if (!asked) return;
  start(program, path);
  g_rec->argv = std::move(argv);
}

void file_opened(std::string_view name, bool output, bool append) {
  if (!active()) return;
  for (File& f : g_rec->files)
    if (f.name == name && f.output == output) {
      f.removed = false;
      return;
    }
  File f;
  f.name = name;
  f.output = output;
  f.append = append;
  if (!output) (void)digest_file(f.name.c_str(), f.digest, f.error);
  g_rec->files.push_back(std::move(f));
}

void file_removed(std::string_view name) {
  if (!active()) return;
  for (File& f : g_rec->files)
    if (f.output && f.name == name) f.removed = true;
}

void standard_input() {
  if (active()) g_rec->std_in = true;
}
void standard_output() {
  if (active()) g_rec->std_out = true;
}

void stderr_text(const char* p, size_t n, bool fatal_report) {
  if (!active()) return;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n')
      end_line(fatal_report);
    else
      g_rec->pending += p[i];
  }
}

void setting(std::string_view key, std::string_view value) {
  if (!active()) return;
  std::string s;
  json::append_string(s, value);
  set_raw(key, std::move(s));
}
void setting(std::string_view key, float value) {
  if (!active()) return;
  std::string s;
  json::append_number(s, value);
  set_raw(key, std::move(s));
}
void setting(std::string_view key, int32_t value) {
  if (active()) set_raw(key, std::to_string(value));
}
void setting(std::string_view key, bool value) {
  if (active()) set_raw(key, value ? "true" : "false");
}
void setting_null(std::string_view key) {
  if (active()) set_raw(key, "null");
}
void setting(std::string_view key, std::span<const int32_t> values) {
  if (!active()) return;
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + std::to_string(values[i]);
  set_raw(key, s + "]");
}
void setting(std::string_view key, std::span<const std::string_view> values) {
  if (!active()) return;
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += ", ";
    json::append_string(s, values[i]);
  }
  set_raw(key, s + "]");
}

void setting_groups(std::string_view key, std::span<const std::string_view> names, bool summed) {
  if (!active()) return;
  std::string s = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    s += i == 0 ? "[" : summed ? ", " : "], [";
    json::append_string(s, names[i]);
  }
  set_raw(key, s + (names.empty() ? "]" : "]]"));
}

void result_begin(std::string_view output) {
  if (!active()) return;
  g_rec->results.emplace_back();
  g_rec->results.back().output = output;
}

void result_output(std::string_view output) {
  if (active()) current().output = output;
}

void result_input(std::string_view name) {
  if (!active()) return;
  current().inputs.emplace_back();
  current().inputs.back().name = name;
}

void input_points(int64_t expected, int64_t read) {
  if (!active()) return;
  if (Input* in = current_input()) {
    in->expected += expected;
    in->read += read;
  }
}

void input_detector_read() {
  if (!active()) return;
  if (Input* in = current_input()) ++in->detectors;
}

void input_expected_unknown() {
  if (!active()) return;
  if (Input* in = current_input()) in->expected_known = false;
}

void result_dropped(std::string_view reason, int64_t points, std::string_view file, int32_t detector) {
  if (!active()) return;
  current().dropped.push_back({std::string(reason), std::string(file), points, detector});
}

void result_stopped(std::string_view file, int32_t detector, int32_t point, std::string_view reason) {
  if (!active()) return;
  current().stopped.push_back({std::string(file), std::string(reason), detector, point});
}

namespace {
DetectorUse* detector_use(int32_t j) {
  if (j < 1 || j > 4096) return nullptr;
  std::vector<DetectorUse>& d = current().detectors;
  if (d.size() < static_cast<size_t>(j)) d.resize(static_cast<size_t>(j));
  return &d[static_cast<size_t>(j) - 1];
}
}  // namespace

void input_pnorm(float pnorm) {
  if (!active()) return;
  if (Input* in = current_input()) {
    in->has_pnorm = true;
    in->pnorm = pnorm;
  }
}

void detector_points(int32_t j, int64_t points) {
  if (!active()) return;
  if (DetectorUse* d = detector_use(j)) d->points += points;
}

void detector_left_out(int32_t j, int64_t zeros) {
  if (!active()) return;
  if (DetectorUse* d = detector_use(j)) d->left_out += zeros;
}

void detector_offset(int32_t j, float offset) {
  if (!active()) return;
  if (DetectorUse* d = detector_use(j)) {
    d->has_offset = true;
    d->offset = offset;
  }
}

void result_rescale(float factor) {
  if (!active()) return;
  current().has_rescale = true;
  current().rescale = factor;
}

void result_warning(std::string_view kind, int32_t detector) {
  if (!active()) return;
  if (detector > 0)
    if (DetectorUse* d = detector_use(detector)) ++d->warnings;
  for (auto& kv : current().warnings)
    if (kv.first == kind) {
      ++kv.second;
      return;
    }
  current().warnings.emplace_back(std::string(kind), 1);
}

void result_comparisons(int64_t n) {
  if (!active()) return;
  current().comparisons += n;
}

void result_written(int64_t points, int64_t defined) {
  if (!active()) return;
  current().written = points;
  current().defined = defined;
}

void lost_data_only() {
  if (active()) g_rec->lost_data_only = true;
}

void result_no_point(std::string_view file) {
  if (active() && g_rec->no_point.empty()) g_rec->no_point = file;
}

int finish(int status) noexcept {
  if (!active()) return status;
  try {
    if (!g_rec->pending.empty()) end_line(false);
    const std::string text = document(status);
    std::string why;
    if (!write_output_file(g_rec->path, text, {.replace = true}, why)) {
      const std::string line =
          g_rec->program + ": cannot write the summary " + g_rec->path + ": " + why + "\n";
      (void)!::write(2, line.data(), line.size());
      if (status == 0) status = msg::failure_status;
    }
  } catch (...) {
    const char line[] = "cannot write the summary: out of memory\n";
    (void)!::write(2, line, sizeof line - 1);
    if (status == 0) status = msg::failure_status;
  }
  detail::g_active = false;
  watch_streams(nullptr);
  return status;
}

}  // namespace vx::record
