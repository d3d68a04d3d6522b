// A job folder read back: the job record, the run summaries of its attempt,
// the row of the table they make and whether the job is up to date.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "json.hpp"
#include "reduce.hpp"
#include "scanfile.hpp"
#include "sha256.hpp"

namespace vx2::reduce {

// Clears text, then reads until end of file or until text holds limit bytes, retrying reads that a
// signal interrupts. On a read error why gets strerror's text, false is returned and text keeps
// the bytes read so far. The descriptor is left open for the caller to close.
bool read_fd(int fd, std::string& text, std::string& why, size_t limit) {
  text.clear();
  char buf[1 << 15];
  while (text.size() < limit) {
    // Each read is capped by both the buffer and what is left of the limit, so text never grows
    // past limit. With limit 65536 and 40000 bytes held, want is min(32768, 25536) = 25536.
    const size_t want = std::min(sizeof buf, limit - text.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    // A zero-byte read is end of file, so a file shorter than the limit ends the loop here.
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return true;
}

namespace {

using vx::json::Value;

// The whole file; false with errno's reason (or "missing") in why.
bool read_whole(const std::string& path, std::string& text, std::string& why) {
  // O_CLOEXEC keeps this descriptor from passing into any program this process later starts
  // through exec.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The word "missing" is a value callers test for: load_job treats it as no record, and
    // derive_row treats a missing summary of a running attempt as an interruption.
    why = errno == ENOENT ? "missing" : std::strerror(errno);
    return false;
  }
  // The descriptor is closed whether or not the read succeeded.
  const bool ok = read_fd(fd, text, why);
  ::close(fd);
  return ok;
}

// What the scan is, when tessup could not read it: "empty file: ",
// "not a scan file: ", "broken header: " (a scan file's landmarks are there),
// or nothing when the file cannot be read now.
std::string scan_diagnosis(const std::string& path) {
  // Any failure to open or read gives an empty prefix, so the caller's reason is shown unchanged.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string head, why;
  // Only the first 65536 bytes are read, and looks_like judges the file from that head alone.
  const bool ok = read_fd(fd, head, why, 1 << 16);
  ::close(fd);
  if (!ok) return {};
  switch (vx::scan::looks_like(head)) {
    case vx::scan::Looks::empty: return "empty file: ";
    case vx::scan::Looks::not_a_scan: return "not a scan file: ";
    case vx::scan::Looks::scan: break;
  }
  // Reached only when the head looks like a scan, yet tessup still failed on it.
  return "broken header: ";
}

// A missing key yields a reference to a function-local static empty string. Otherwise the
// reference points into object, so it must not be kept after object is gone.
const std::string& str(const Value& object, std::string_view key) {
  static const std::string none;
  const Value* v = object.find(key);
  return v != nullptr ? v->string() : none;
}

std::optional<int64_t> integer(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr ? v->integer() : std::nullopt;
}

// A missing key gives an empty list.
std::vector<std::string> strings(const Value& object, std::string_view key) {
  std::vector<std::string> out;
  if (const Value* v = object.find(key))
    for (const Value& i : v->array()) out.push_back(i.string());
  return out;
}

// sum stays empty until some value arrives, so "never counted" stays distinct from zero: with
// empty, 5, empty, 3 the sum goes empty, 5, 5, 8.
void add(std::optional<int64_t>& sum, std::optional<int64_t> v) {
  if (v) sum = sum.value_or(0) + *v;
}

std::vector<Summary::File> files(const Value& list) {
  std::vector<Summary::File> out;
  for (const Value& f : list.array()) {
    Summary::File file{str(f, "name"), str(f, "sha256")};
    // appended and removed are only set when the entry carries them, otherwise they keep
    // Summary::File's defaults.
    if (const Value* a = f.find("appended")) file.appended = a->boolean();
    if (const Value* r = f.find("removed")) file.removed = r->boolean();
    out.push_back(std::move(file));
  }
  return out;
}

// Takes the row by value and returns the changed copy, so callers can write return failed(row,
// ...).
Row failed(Row row, std::string reason, std::string cause) {
  row.cls = "failed";
  row.reason = std::move(reason);
  row.cause = std::move(cause);
  return row;
}

// With glibc's abbreviations, 9 gives "signal 9 (SIGKILL)". A number without a name gives just
// "signal N".
std::string signal_text(int sig) {
  const char* name = sigabbrev_np(sig);
  return "signal " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : std::string());
}

std::string seconds_text(double s) {
  char buf[32];
  // %g prints 30 as "30", 1.5 as "1.5" and 1000000 as "1e+06".
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

// Why a run of a program went wrong before its summary is looked at: it
// could not be started, it was killed, it timed out.
std::optional<std::string> run_failure(const StepRun& r) {
  // The order of the checks decides the message. A run that both timed out and carries a signal is
  // reported as timed out, because that check comes first.
  if (!r.error.empty()) return "cannot run " + r.step + ": " + r.error;
  if (!r.interrupted.empty()) return r.step + " interrupted (vx2 reduce stopped by " + r.interrupted + ")";
  if (r.timed_out > 0) return r.step + " timed out after " + seconds_text(r.timed_out) + " s";
  if (r.signal != 0) return r.step + " killed by " + signal_text(r.signal);
  return std::nullopt;
}

// The cause of a failed run from its summary: the environment when the
// reason or an error message carries a system's reason of that kind, or
// the command line could not be run; else the data.
std::string summary_cause(const Summary& s) {
  if (s.exit_status == 2 || environment_text(s.reason)) return "environment";
  for (const std::string& e : s.errors)
    if (environment_text(e)) return "environment";
  return "data";
}

// Any class other than the first three, "failed" included, ranks 3, the worst.
int rank(std::string_view cls) {
  if (cls == "ok") return 0;
  if (cls == "warnings") return 1;
  if (cls == "data dropped") return 2;
  return 3;
}

// Returns the first step with that name, or nullptr when the record has none.
const StepRun* find_step(const JobRecord& rec, std::string_view step) {
  for (const StepRun& r : rec.steps)
    if (r.step == step) return &r;
  return nullptr;
}

}  // namespace

// ("tessup", 3) gives "tessup.3.summary.json", so each attempt's summaries sit beside each other
// in the job folder.
std::string summary_name(std::string_view program, int64_t attempt) {
  return std::string(program) + "." + std::to_string(attempt) + ".summary.json";
}

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  // The buffer of 32 easily holds the 20 characters of this UTC form, which ends in Z.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Matches the texts that this process's strerror gives for the listed errors, as substrings. A
// message worded another way is not caught and counts as data.
bool environment_text(std::string_view text) {
  for (int e : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, EIO, ENOMEM, EMFILE, ENFILE, ENODEV, ENXIO, ESTALE})
    if (text.find(std::strerror(e)) != std::string_view::npos) return true;
  // Messages of the programs that are about their folder, not their input.
  for (std::string_view m : {"cannot write the summary", "Unable to create", "Unable to overwrite"})
    if (text.find(m) != std::string_view::npos) return true;
  return false;
}

// Drops both "--summary X" and "--summary=X". {"tessup", "--summary", "a.json", "-q"} becomes
// {"tessup", "-q"}. A trailing lone "--summary" just ends the loop.
std::vector<std::string> without_summary(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--summary") {
      ++i;
      continue;
    }
    if (args[i].starts_with("--summary=")) continue;
    out.push_back(args[i]);
  }
  return out;
}

// ---- job.json ----

std::string record_text(const JobRecord& rec) {
  // Writes the layout that parse_record reads back: optional step fields only when set, sha256
  // only together with output, and failure_cause only together with failure.
  vx::json::Writer w;
  auto list = [&](std::string_view key, const std::vector<std::string>& v) {
    w.key(key).begin_array();
    for (const std::string& s : v) w.value(s);
    w.end_array();
  };
  w.begin_object();
  w.key("job_record_version").value(int64_t{1});
  w.key("attempt").value(rec.attempt);
  // running is stored as the word "running" or "done". parse_record treats anything but "done" as
  // running.
  w.key("state").value(rec.running ? "running" : "done");
  w.key("scan").value(rec.scan);
  w.key("scan_path").value(rec.scan_path);
  w.key("scan_sha256").value(rec.scan_sha256);
  w.key("options").begin_object();
  w.key("cut").value(rec.cut);
  list("tessup_options", rec.tessup_options);
  list("merlow_options", rec.merlow_options);
  list("exports", rec.exports);
  w.end_object();
  w.key("start_time").value(rec.start_time);
  w.key("end_time").value(rec.end_time);
  w.key("steps").begin_array();
  for (const StepRun& r : rec.steps) {
    w.begin_object().key("step").value(r.step);
    list("arguments", r.args);
    if (r.status) w.key("exit_status").value(int64_t{*r.status});
    if (r.signal) w.key("signal").value(int64_t{r.signal});
    if (r.timed_out > 0) w.key("timed_out_after").value(static_cast<float>(r.timed_out));
    if (!r.interrupted.empty()) w.key("interrupted_by").value(r.interrupted);
    if (!r.error.empty()) w.key("error").value(r.error);
    if (!r.message.empty()) w.key("message").value(r.message);
    if (!r.output.empty()) w.key("output").value(r.output).key("sha256").value(r.sha256);
    w.key("milliseconds").value(r.milliseconds);
    w.end_object();
  }
  w.end_array();
  if (!rec.failure.empty()) w.key("failure").value(rec.failure).key("failure_cause").value(rec.failure_cause);
  w.key("class").value(rec.cls);
  w.key("reason").value(rec.reason);
  w.key("cause").value(rec.cause);
  w.end_object();
  return w.text();
}

// On any failure, rec is left untouched and why says what was wrong. It is only reset once the
// text is known to be an object whose attempt is at least 1.
bool parse_record(std::string_view text, JobRecord& rec, std::string& why) {
  Value v;
  vx::json::ReadError e;
  if (!vx::json::parse(text, v, e)) {
    // at_end marks text that stopped in mid-value, which is reported as "cut short" instead of by
    // line.
    why = e.at_end ? "cut short" : "line " + std::to_string(e.line) + ": " + e.what;
    return false;
  }
  const std::optional<int64_t> attempt = integer(v, "attempt");
  if (!v.is_object() || !attempt || *attempt < 1) {
    why = "not a job record";
    return false;
  }
  rec = JobRecord();
  rec.attempt = *attempt;
  // A record with no state, or any state other than "done", counts as a running, and so
  // interrupted, attempt.
  rec.running = str(v, "state") != "done";
  rec.scan = str(v, "scan");
  rec.scan_path = str(v, "scan_path");
  rec.scan_sha256 = str(v, "scan_sha256");
  if (const Value* o = v.find("options")) {
    rec.cut = str(*o, "cut");
    rec.tessup_options = strings(*o, "tessup_options");
    rec.merlow_options = strings(*o, "merlow_options");
    rec.exports = strings(*o, "exports");
  }
  rec.start_time = str(v, "start_time");
  rec.end_time = str(v, "end_time");
  if (const Value* steps = v.find("steps")) {
    for (const Value& s : steps->array()) {
      StepRun r;
      r.step = str(s, "step");
      r.args = strings(s, "arguments");
      // exit_status stays empty when absent. signal and milliseconds fall back to 0.
      if (auto st = integer(s, "exit_status")) r.status = static_cast<int>(*st);
      r.signal = static_cast<int>(integer(s, "signal").value_or(0));
      if (const Value* t = s.find("timed_out_after")) r.timed_out = t->number();
      r.interrupted = str(s, "interrupted_by");
      r.error = str(s, "error");
      r.message = str(s, "message");
      r.output = str(s, "output");
      r.sha256 = str(s, "sha256");
      r.milliseconds = integer(s, "milliseconds").value_or(0);
      rec.steps.push_back(std::move(r));
    }
  }
  rec.failure = str(v, "failure");
  rec.failure_cause = str(v, "failure_cause");
  rec.cls = str(v, "class");
  rec.reason = str(v, "reason");
  rec.cause = str(v, "cause");
  return true;
}

// ---- run summaries ----

Summary read_summary(const std::string& path) {
  // Never fails outright. Each trouble is a word in problem: read_whole's reason, "empty", "cut
  // short (killed?)", "not JSON: ..." or "not a run summary". The other fields only count when
  // problem is empty.
  Summary s;
  std::string text, why;
  if (!read_whole(path, text, why)) {
    s.problem = why;
    return s;
  }
  if (text.empty()) {
    s.problem = "empty";
    return s;
  }
  Value v;
  vx::json::ReadError e;
  if (!vx::json::parse(text, v, e)) {
    s.problem = e.at_end ? "cut short (killed?)"
                         : "not JSON: line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": " +
                               e.what;
    return s;
  }
  const std::optional<int64_t> status = integer(v, "exit_status");
  // A summary needs an object with an integer exit_status and a class key. Anything else is
  // refused.
  if (!v.is_object() || !status || !v.find("class")) {
    s.problem = "not a run summary";
    return s;
  }
  s.exit_status = *status;
  s.cls = str(v, "class");
  s.reason = str(v, "reason");
  s.version = str(v, "version");
  s.revision = str(v, "revision");
  s.command_line = strings(v, "command_line");
  if (const Value* f = v.find("inputs")) s.inputs = files(*f);
  if (const Value* f = v.find("outputs")) s.outputs = files(*f);
  // points_written is summed over every result entry. warnings becomes 0 as soon as any entry has
  // a consistency_warnings object, even an empty one, and each member's count is then added.
  if (const Value* results = v.find("results")) {
    for (const Value& r : results->array()) {
      add(s.points_written, integer(r, "points_written"));
      if (const Value* w = r.find("consistency_warnings")) {
        s.warnings = s.warnings.value_or(0);
        for (const Value::Member& m : w->members()) add(s.warnings, m.value.integer());
      }
      // Counted by newer programs only.
      add(s.comparisons, integer(r, "consistency_comparisons"));
    }
  }
  // Only messages whose class is "error" are kept. summary_cause scans them for environment texts.
  if (const Value* m = v.find("messages"))
    for (const Value& msg : m->array())
      if (str(msg, "class") == "error") s.errors.push_back(str(msg, "text"));
  return s;
}

// A missing job.json leaves record_problem empty, which derive_row reports as "never reduced". An
// empty file reports "empty" instead of the parser's "cut short". Both summaries are read for the
// attempt named in the record.
JobState load_job(const std::string& folder) {
  JobState st;
  std::string text, why;
  if (!read_whole(folder + "/job.json", text, why)) {
    if (why != "missing") st.record_problem = why;
    return st;
  }
  if (!parse_record(text, st.rec, why)) {
    st.record_problem = text.empty() ? "empty" : why;
    return st;
  }
  st.has_record = true;
  st.tessup = read_summary(folder + "/" + summary_name("tessup", st.rec.attempt));
  st.merlow = read_summary(folder + "/" + summary_name("merlow", st.rec.attempt));
  return st;
}

// A missing lock file means not locked. A non-blocking shared flock fails with EWOULDBLOCK only
// while some other open of the file holds an exclusive lock, even one in this process. Any other
// flock error counts as free, and closing the descriptor drops the shared lock taken here.
bool locked_elsewhere(const std::string& folder) {
  const int fd = ::open((folder + "/job.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

// ---- the row ----

Row derive_row(const Scan& scan, const JobState& st) {
  Row row;
  row.scan = scan.name;
  row.index = scan.index;
  if (!scan.rel.empty()) row.folder = "jobs/" + scan.rel;
  // With no record at all, the cause is environment. row_from_disk later clears the cause for
  // "never reduced".
  if (!st.has_record)
    return failed(row, st.record_problem.empty() ? "never reduced" : "job.json: " + st.record_problem, "environment");
  const JobRecord& rec = st.rec;
  row.attempt = rec.attempt;
  if (!rec.failure.empty()) return failed(row, rec.failure, rec.failure_cause);

  // For attempt 2 this reads "attempt 2 was interrupted (vx2 reduce stopped?)".
  const std::string interrupted = "attempt " + std::to_string(rec.attempt) + " was interrupted (vx2 reduce stopped?)";
  const Summary* summaries[2] = {&st.tessup, &st.merlow};
  const char* programs[2] = {"tessup", "merlow"};
  for (int k = 0; k < 2; ++k) {
    const Summary& s = *summaries[k];
    const StepRun* run = find_step(rec, programs[k]);
    std::optional<int64_t>& status = k == 0 ? row.tessup_status : row.merlow_status;
    // The status comes from the job record first. A readable summary then overrides it with its
    // own exit_status.
    if (run && run->status) status = *run->status;
    if (s.problem.empty()) status = s.exit_status;
    if (run) {
      if (auto why = run_failure(*run)) return failed(row, *why, "environment");
    } else if (!rec.running) {
      return failed(row, std::string(programs[k]) + " never ran", "environment");
    }
    if (!s.problem.empty()) {
      // A running attempt whose summary is missing is read as interrupted, not as a lost summary.
      if (rec.running && s.problem == "missing") return failed(row, interrupted, "environment");
      if (run && environment_text(run->message)) return failed(row, run->message, "environment");
      return failed(row, summary_name(programs[k], rec.attempt) + ": " + s.problem, "environment");
    }
    // A failed tessup returns inside the loop, so merlow is never examined and merlow_status stays
    // unset.
    if (s.cls == "failed") {
      const std::string cause = summary_cause(s);
      // tessup's reason for a scan it cannot read is its fatal report, which
      // says where the reading stopped, not what the file is.
      if (k == 0 && cause == "data" && s.reason.find("is not a scan file") == std::string::npos)
        return failed(row, scan_diagnosis(scan.path) + s.reason, cause);
      return failed(row, s.reason, cause);
    }
  }
  // The counts come from merlow's summary alone.
  row.points_written = st.merlow.points_written;
  row.warnings = st.merlow.warnings;
  row.comparisons = st.merlow.comparisons;
  for (const StepRun& r : rec.steps) {
    if (r.step == "tessup" || r.step == "merlow") continue;
    if (auto why = run_failure(r)) return failed(row, *why, "environment");
    // r.status is an optional, so an export step with no recorded exit status also compares
    // unequal to 0 and counts as failed.
    if (r.status != 0) {
      // The command's own line names it already.
      const std::string name = "vx2 " + r.step + ": ";
      // For step "csv", "disk full" becomes "vx2 csv: disk full", an empty message becomes "vx2
      // csv: failed", and a message already starting "vx2 csv: " is kept as is.
      const std::string text = r.message.starts_with(name) ? r.message : name + (r.message.empty() ? "failed" : r.message);
      return failed(row, text, environment_text(r.message) ? "environment" : "data");
    }
  }
  // Every check above passed, yet the record never reached "done", so the attempt is still
  // reported as interrupted.
  if (rec.running) return failed(row, interrupted, "environment");

  // The strict comparison keeps tessup's class and reason on a tie. If tessup has "warnings" (1)
  // and merlow has "ok" (0), the row takes tessup's.
  const Summary& worse = rank(st.merlow.cls) > rank(st.tessup.cls) ? st.merlow : st.tessup;
  row.cls = worse.cls;
  row.reason = worse.reason;
  // A row that did not fail carries no cause.
  row.cause.clear();
  return row;
}

Row row_from_disk(const Scan& scan, const Roots& roots) {
  Row row;
  row.scan = scan.name;
  row.index = scan.index;
  if (!scan.error.empty()) return failed(row, scan.error, "data");
  // The scan as a batch would find it now (a job folder found without
  // a readable record names none).
  if (!scan.path.empty()) {
    const int fd = ::open(scan.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // A directory opens read-only without error, so fstat is used to report it as EISDIR's text.
    if (fd < 0 || (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))) {
      const std::string why = std::strerror(fd < 0 ? errno : EISDIR);
      if (fd >= 0) ::close(fd);
      // The cause follows the error text: EACCES's text is on the environment list, while ENOENT's
      // is not and gives data.
      return failed(row, scan.name + ": " + why, environment_text(why) ? "environment" : "data");
    }
    ::close(fd);
  }
  const std::string folder = roots.folder(scan);
  row.folder = "jobs/" + scan.rel;
  // Checked before the folder is read, so a job another process holds is reported as busy instead
  // of being judged from its half-written files.
  if (locked_elsewhere(folder)) return failed(row, "being reduced by another process", "environment");
  Row r = derive_row(scan, load_job(folder));
  // Here a scan that was never reduced gets no cause, where derive_row alone gives environment.
  if (r.reason == "never reduced") r.cause.clear();
  return r;
}

// ---- up to date ----

bool up_to_date(const std::string& folder, const JobState& st, const Row& row, const Plan& plan, std::string& why) {
  // The checks run in order and the first one that fails sets why. A data failure can still count
  // as up to date when nothing in the plan changed and retry is off.
  if (!st.has_record) {
    why = "no job record";
    return false;
  }
  const JobRecord& rec = st.rec;
  if (rec.running) {
    why = "attempt interrupted";
    return false;
  }
  if (rec.scan_sha256 != plan.scan_sha256) {
    why = "the scan changed";
    return false;
  }
  const bool data_failure = row.cls == "failed";
  // Failures with an environment cause, or any failure when plan.retry is set, always need a new
  // run.
  if (data_failure && (row.cause != "data" || plan.retry)) {
    why = "failed";
    return false;
  }
  // Each program that ran: the same command line and the same build.
  const Summary* summaries[2] = {&st.tessup, &st.merlow};
  const std::vector<std::string>* args[2] = {&plan.tessup_args, &plan.merlow_args};
  const std::string* versions[2] = {&plan.tessup_version, &plan.merlow_version};
  for (int k = 0; k < 2; ++k) {
    const Summary& s = *summaries[k];
    if (!s.problem.empty()) {
      if (data_failure && k == 1) break;  // merlow never ran
      why = "summary " + s.problem;
      return false;
    }
    std::vector<std::string> ran = without_summary(s.command_line);
    // The first element, the program as it was invoked, is dropped before comparing. {"tessup",
    // "--summary", "s.json", "-x"} becomes {"-x"}.
    if (!ran.empty()) ran.erase(ran.begin());
    if (ran != *args[k]) {
      why = "another command line";
      return false;
    }
    // The plan's version must equal the form "VERSION (source REV)" built from the summary. An
    // empty plan version never matches.
    if (versions[k]->empty() || *versions[k] != s.version + " (source " + s.revision + ")") {
      why = "another program version";
      return false;
    }
  }
  for (const StepRun& r : rec.steps) {
    if (r.step == "tessup" || r.step == "merlow") continue;
    bool wanted = false;
    // Every export that ran must still be wanted. Wanted exports that never ran are caught further
    // down, but only for rows that did not fail.
    for (const std::string& e : plan.exports) wanted = wanted || e == r.step;
    if (!wanted) {
      why = "another export";
      return false;
    }
  }
  // A data failure skips the checks of outputs and exports.
  if (data_failure) return true;

  // The results: every program complete, its input the current one, its
  // outputs in place as written.
  if (st.tessup.exit_status != 0 && st.tessup.cls != "data dropped") {
    why = "tessup incomplete";
    return false;
  }
  if (st.merlow.exit_status != 0 && st.merlow.cls != "data dropped") {
    why = "merlow incomplete";
    return false;
  }
  std::string raw_sha;
  // Each file tessup read must hash to the planned scan. A summary listing no inputs passes.
  for (const Summary::File& in : st.tessup.inputs)
    if (in.sha256 != plan.scan_sha256) {
      why = "tessup read another scan";
      return false;
    }
  for (const Summary* s : {&st.tessup, &st.merlow}) {
    for (const Summary::File& out : s->outputs) {
      // Appended outputs and outputs named "-" are not hashed.
      if (out.appended || out.name == "-") continue;
      vx::FileDigest d;
      std::string err;
      if (out.removed || !vx::digest_file((folder + "/" + out.name).c_str(), d, err) || d.sha256 != out.sha256) {
        why = out.name + " missing or changed";
        return false;
      }
      // raw_sha ends as the hash of tessup's last hashed output. Every merlow input must then
      // carry that hash.
      if (s == &st.tessup) raw_sha = out.sha256;
    }
  }
  for (const Summary::File& in : st.merlow.inputs)
    if (in.sha256 != raw_sha) {
      why = "merlow read another file";
      return false;
    }
  for (const std::string& e : plan.exports) {
    const StepRun* r = find_step(rec, e);
    vx::FileDigest d;
    std::string err;
    // An export needs a step entry, an exit status of exactly 0, a named output and a file whose
    // current hash equals the recorded one.
    if (r == nullptr || r->status != 0 || r->output.empty() ||
        !vx::digest_file((folder + "/" + r->output).c_str(), d, err) || d.sha256 != r->sha256) {
      why = e + " export missing or changed";
      return false;
    }
  }
  return true;
}

}  // namespace vx2::reduce
