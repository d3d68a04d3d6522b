// The batch of vx2 reduce: a pool of workers, each running one job at a
// time, a job being its programs one after another in the job folder.
//
// Every program is started by posix_spawn in a process group of its own
// (so that a timeout or an interrupt kills it and whatever it started),
// with the default signal actions, an empty signal mask, standard input
// from /dev/null and its standard output and error in a memory file (read
// back when it ends: a full disk in the output root cannot swallow them).
// SIGCHLD, SIGINT, SIGTERM and SIGHUP stay blocked in vx2 reduce, which
// waits for them with sigtimedwait until the nearest deadline; no loop
// sleeps or polls.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "output_file.hpp"
#include "reduce.hpp"
#include "run_record.hpp"
#include "sha256.hpp"

extern char** environ;

namespace vx2::reduce {
namespace {

using Clock = std::chrono::steady_clock;

// What a program wrote to standard output and error, the last part of it.
constexpr size_t output_kept = 1 << 16;
// Failed rows reported on standard error as they come; the rest are in the table.
constexpr size_t failures_shown = 20;

// ---- programs ----

bool executable(const std::string& p) {
  // A path counts only when it names a regular file this process may execute, so a directory with
  // its search bit set is never taken for a program.
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Searches the PATH entries left to right for the first executable NAME. An unset PATH falls back
// to a fixed list, and an empty string means none was found.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  for (;;) {
    const size_t colon = dirs.find(':', i);
    std::string dir = dirs.substr(i, colon == std::string::npos ? std::string::npos : colon - i);
    // An empty entry, as in "/a::/b" or from a leading or trailing colon, stands for the current
    // directory, so "/a::/b" is tried as "/a", "." and "/b".
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable(candidate)) return candidate;
    if (colon == std::string::npos) return "";
    i = colon + 1;
  }
}

// With a given path, a bare name is searched on the PATH, an absolute one is taken as it stands
// and a relative one is resolved against cwd. Without one, the folder of the running executable is
// tried, then NAME/NAME in the folder above it, then the PATH.
bool find_one(const std::string& name, const std::string& given, const std::string& cwd, std::string& found,
              std::string& why) {
  if (!given.empty()) {
    found = given.find('/') == std::string::npos ? on_path(given)
            : given[0] == '/'                  ? given
                                               : normal_path(cwd + "/" + given);
    if (found.empty() || !executable(found)) {
      why = "--" + name + " " + given + ": not an executable file";
      return false;
    }
    return true;
  }
  char self[4096];
  // readlink writes no terminating NUL, so one byte is kept free for it. The link holds an
  // absolute path, which gives the slash that erase looks for.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir;
  if (n > 0) {
    self[n] = '\0';
    dir = self;
    dir.erase(dir.rfind('/'));
    // For a vx2 at /b/vx2/vx2 this tries /b/vx2/tessup and then /b/tessup/tessup.
    for (const std::string& candidate : {dir + "/" + name, normal_path(dir + "/../" + name + "/" + name)})
      if (executable(candidate)) {
        found = candidate;
        return true;
      }
  }
  found = on_path(name);
  if (!found.empty()) return true;
  why = "cannot find " + name + " beside vx2" + (dir.empty() ? "" : " (" + dir + ")") + ", in the build tree or on the PATH; give --" +
        name + " PATH";
  return false;
}

// ---- processes ----

struct Child {
  // pid 0 and output -1 mean no program is running and no output file is open.
  pid_t pid = 0;
  int output = -1;
};

// Starts program with argv in dir; an empty dir leaves it in this process's working directory. On
// success c owns the output memory file until take_output closes it.
bool spawn(const std::string& program, const std::vector<std::string>& argv, const std::string& dir, Child& c,
           std::string& why) {
  int out = ::memfd_create("vx2-reduce-output", MFD_CLOEXEC);
  // A descriptor from 0 to 2 would be overwritten in the child by the /dev/null open on 0 or by
  // the dup2 onto 1 and 2. It is therefore moved to 3 or above first.
  if (out >= 0 && out <= 2) {
    const int moved = ::fcntl(out, F_DUPFD_CLOEXEC, 3);
    ::close(out);
    out = moved;
  }
  // Covers both a failed memfd_create and a failed move; errno comes from whichever call failed.
  if (out < 0) {
    why = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out, 1);
  ::posix_spawn_file_actions_adddup2(&actions, out, 2);
  if (!dir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The child gets an empty mask because vx2 reduce keeps SIGCHLD, SIGINT, SIGTERM and SIGHUP
  // blocked. Every signal is reset to its default action. Process group 0 makes the child lead a
  // group whose id is its pid, so kill(-pid) reaches it and everything it starts.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  // The pointers stay valid while argv lives; const_cast only fits the char* const[] signature.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, which is why rc is passed to
  // strerror below.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(out);
    why = program + ": " + std::strerror(rc);
    return false;
  }
  c.pid = pid;
  c.output = out;
  return true;
}

// The last max bytes a child wrote (whole lines), and closes the file.
std::string take_output(Child& c, size_t max = output_kept) {
  // Reads the file from its end with pread. When more than max bytes were written, the cut first
  // line is dropped: with 70000 bytes and max 65536, reading starts at 4464 and everything up to
  // the first newline goes. The file is always closed and output reset to -1, so the Job
  // destructor never closes it a second time.
  std::string text;
  const off_t end = ::lseek(c.output, 0, SEEK_END);
  if (end > 0) {
    const off_t from = end > static_cast<off_t>(max) ? end - static_cast<off_t>(max) : 0;
    text.resize(static_cast<size_t>(end - from));
    const ssize_t n = ::pread(c.output, text.data(), text.size(), from);
    // A failed pread leaves the text empty.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (from > 0) {
      const size_t nl = text.find('\n');
      text.erase(0, nl == std::string::npos ? 0 : nl + 1);
    }
  }
  ::close(c.output);
  c.output = -1;
  return text;
}

// Splits on newlines and trims trailing CR and spaces and leading spaces, leaving out blank lines,
// so "  a \r\n\nb" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t nl = text.find('\n', i);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(i, nl - i);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) out.push_back(line.substr(first));
    i = nl + 1;
  }
  return out;
}

// The line of a failed program's output that says best what went wrong: one
// with a system's reason about the environment, else its last error
// message, else its last line.
std::string telling_line(const std::string& output, bool classify) {
  const std::vector<std::string> lines = lines_of(output);
  // Each search goes from the last line backward, so the latest matching line wins.
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (environment_text(*l)) return *l;
  if (classify)
    for (auto l = lines.rbegin(); l != lines.rend(); ++l)
      if (vx::record::classify(*l) == "error") return *l;
  return lines.empty() ? std::string() : lines.back();
}

// Creates dir and the folders above it.
bool make_dirs(const std::string& dir, std::string& why) {
  // Creates the parents first, by recursion on the part before the last slash; slash > 0 stops at
  // "/". An existing non-directory fails with ENOTDIR.
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = std::strerror(ENOTDIR);
    return false;
  }
  const size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), why)) return false;
  // EEXIST counts as made, as when another worker or process creates the same folder in between.
  if (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return true;
  why = std::strerror(errno);
  return false;
}

// ".NAME.tmp-XXXXXX": what an output writer leaves when it is killed
// between creating its temporary file and renaming it.
bool stale_temporary(std::string_view name) {
  // The last ".tmp-" must not start the name and must be followed by exactly six letters or
  // digits. ".a.gsas.tmp-x1Y2z3" matches; ".tmp-abcdef" and "a.tmp-abcdef" do not.
  const size_t at = name.rfind(".tmp-");
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at == 0) return false;
  const std::string_view tail = name.substr(at + 5);
  return tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// The number N of "PROGRAM.N.summary.json" or "STEP.N.log".
int64_t attempt_of(std::string_view name) {
  // The number must lie between the first two dots, and the rest must be exactly ".summary.json"
  // or ".log". "merlow.12.log" gives 12, while "job.json" and "tessup.x.log" give 0. Past 10^9 the
  // result is 0, which keeps n from overflowing.
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return 0;
  const size_t end = name.find('.', dot + 1);
  if (end == std::string_view::npos || end == dot + 1) return 0;
  const std::string_view rest = name.substr(end);
  if (rest != ".summary.json" && rest != ".log") return 0;
  int64_t n = 0;
  for (char c : name.substr(dot + 1, end - dot - 1)) {
    if (c < '0' || c > '9' || n > 1000000000) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string signal_name(int sig) {
  // sigabbrev_np gives the name without "SIG", or null for a number it does not know: 9 gives
  // "SIGKILL", an unknown one "signal N".
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// ---- progress ----

class Progress {
 public:
  // The line is shown only when on is set, and run_batch turns it on only when standard error is a
  // terminal.
  Progress(size_t total, bool on) : total_(total), on_(on), start_(Clock::now()) {}
  void add(bool failed) {
    ++done_;
    if (failed) ++failed_;
    show(false);
  }
  void show(bool force) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    // The line is redrawn at most every 200 ms, except when forced or when the last job is done.
    if (!force && now - last_ < std::chrono::milliseconds(200) && done_ != total_) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = elapsed > 0 ? done_ / elapsed : 0;
    char left[32] = "?";
    if (rate > 0) {
      // The estimate assumes the rate so far holds: 30 of 100 done in 60 s is 0.5/s, and 70 / 0.5
      // = 140 s prints "0:02:20".
      const long s = std::lround((total_ - done_) / rate);
      std::snprintf(left, sizeof left, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    }
    // \r goes back to the start of the line and \033[K erases what is left of it, so a shorter
    // line leaves no old characters behind.
    std::fprintf(stderr, "\r%.*s: %zu/%zu done, %zu failed, %.1f scans/s, %s left\033[K",
                 static_cast<int>(command_name.size()), command_name.data(), done_, total_, failed_, rate, left);
    std::fflush(stderr);
    shown_ = true;
  }
  // Clears the line before other text is written.
  void clear() {
    if (on_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }
  bool on() const { return on_; }

 private:
  size_t total_, done_ = 0, failed_ = 0;
  bool on_, shown_ = false;
  Clock::time_point start_, last_{};
};

// ---- the batch ----

struct StepSpec {
  std::string step, program;
  std::vector<std::string> argv;  // argv[0] included
  std::string output;             // an export's file
};

// One scan's attempt in flight. A unique_ptr to it is moved from start through next_step, reap and
// step_done to finish. It holds the folder lock for the whole attempt. next is the step to run
// next, and deadline covers all steps of the job together.
struct Job {
  size_t scan = 0;
  std::string folder;
  int lock = -1;
  JobRecord rec;
  Summary tessup, merlow;
  std::vector<StepSpec> steps;
  size_t next = 0;
  Child child;
  Clock::time_point step_started, deadline;
  bool killed = false;
  // Closes the lock and the output file if the job is destroyed while they are still open.
  ~Job() {
    if (lock >= 0) ::close(lock);
    if (child.output >= 0) ::close(child.output);
  }
};

class Batch {
 public:
  Batch(const Settings& s, const Roots& roots, const Programs& programs, const std::vector<Scan>& scans,
        std::vector<Row>& rows, size_t total)
      : s_(s), roots_(roots), programs_(programs), scans_(scans), rows_(rows),
        progress_(total, ::isatty(2) == 1) {
    // These are the signals sigtimedwait takes. They must already be blocked in this process to be
    // received this way.
    sigemptyset(&signals_);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, sig);
    workers_ = static_cast<size_t>(s.workers);
  }

  // Fills the free worker places, then waits for signals. start may end a job at once (up to date,
  // or failing before any program), adding nothing to jobs_, so the inner loop moves on to the
  // next scan. pending lets an interrupt or ended children be taken between starts.
  BatchResult run(const std::vector<size_t>& todo) {
    std::vector<bool> started(todo.size(), false);
    size_t next = 0;
    for (;;) {
      while (!stopping_ && jobs_.size() < workers_ && next < todo.size()) {
        started[next] = true;
        start(todo[next++]);
        if (pending()) take_signals(false);
      }
      // Ends when nothing runs and either an interrupt came or every scan has been started.
      if (jobs_.empty() && (stopping_ || next == todo.size())) break;
      take_signals(true);
    }
    progress_.clear();
    // Scans never started (an interrupt came first): what their folders hold.
    for (size_t k = 0; k < todo.size(); ++k)
      if (!started[k]) rows_[todo[k]] = row_from_disk(scans_[todo[k]], roots_);
    if (hidden_ > 0)
      std::fprintf(stderr, "%.*s: %zu more failed rows not shown\n", static_cast<int>(command_name.size()),
                   command_name.data(), hidden_);
    return result_;
  }

 private:
  // ---- one job ----

  void done(const Row& row, bool reduced) {
    // The row goes to its scan's position. Only the first failures_shown failures are printed as
    // they come; the rest are only counted.
    rows_[row.index] = row;
    if (reduced) ++result_.reduced;
    const bool failed = row.cls == "failed";
    if (failed) {
      if (shown_ < failures_shown) {
        progress_.clear();
        std::fprintf(stderr, "%.*s: %s: failed: %s\n", static_cast<int>(command_name.size()), command_name.data(),
                     row.scan.c_str(), row.reason.c_str());
        ++shown_;
      } else {
        ++hidden_;
      }
    }
    progress_.add(failed);
  }

  // The checks run in order: the scan's own error, its digest, the folder, the lock, the
  // up-to-date check. Until the lock is held, a failure gives a row with no job.json change. Once
  // a record is being built, failures go through finish so that job.json records them.
  void start(size_t i) {
    const Scan& scan = scans_[i];
    Row row;
    row.scan = scan.name;
    row.index = i;
    auto fail = [&](std::string reason, std::string cause) {
      row.reason = std::move(reason);
      row.cause = std::move(cause);
      done(row, false);
    };
    if (!scan.error.empty()) return fail(scan.error, "data");
    vx::FileDigest digest;
    std::string why;
    if (!vx::digest_file(scan.path.c_str(), digest, why))
      return fail(scan.name + ": " + why, environment_text(why) ? "environment" : "data");
    auto job = std::make_unique<Job>();
    job->scan = i;
    job->folder = roots_.folder(scan);
    row.folder = "jobs/" + scan.rel;
    if (!make_dirs(job->folder, why)) return fail("cannot create " + job->folder + ": " + why, "environment");
    const std::string lock = job->folder + "/job.lock";
    // On a read-only file system the lock is opened read-only, because flock still works on such a
    // descriptor; the writes that follow then fail and are recorded.
    job->lock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (job->lock < 0 && errno == EROFS) job->lock = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (job->lock < 0) return fail(lock + ": " + std::strerror(errno), "environment");
    // LOCK_NB makes a folder locked by another process fail at once instead of waiting. The lock
    // is held until finish closes it.
    if (::flock(job->lock, LOCK_EX | LOCK_NB) != 0)
      return fail(errno == EWOULDBLOCK ? "being reduced by another process" : lock + ": " + std::strerror(errno),
                  "environment");

    const Plan plan = make_plan(scan, digest.sha256);
    const JobState old = load_job(job->folder);
    const Row was = derive_row(scan, old);
    // Nothing is run again. The row read back from the folder is taken as it is and is not counted
    // as reduced.
    if (up_to_date(job->folder, old, was, plan, why)) {
      ++result_.up_to_date;
      return done(was, false);
    }

    JobRecord& rec = job->rec;
    // The starting value is the old record's attempt; clean raises it above every numbered file in
    // the folder.
    rec.attempt = old.has_record ? old.rec.attempt : 0;
    rec.running = true;
    rec.scan = scan.name;
    rec.scan_path = scan.path;
    rec.scan_sha256 = digest.sha256;
    rec.cut = s_.cut;
    rec.tessup_options = s_.tessup_options;
    rec.merlow_options = s_.merlow_options;
    rec.exports = plan.exports;
    rec.start_time = utc_now();
    // Until a summary is read back, it counts as missing, so a job that ends before tessup runs is
    // derived accordingly.
    job->tessup.problem = job->merlow.problem = "missing";
    if (!clean(*job, scan, why)) {
      rec.failure = why;
      rec.failure_cause = "environment";
      return finish(std::move(job));
    }
    if (!link(*job, scan, why)) {
      rec.failure = scan.base + ".vx2: " + why;
      rec.failure_cause = "environment";
      return finish(std::move(job));
    }
    // job.json is written with running set before any program starts, so a killed vx2 reduce
    // leaves a record of an attempt still running.
    if (!vx::write_output_file(job->folder + "/job.json", record_text(rec), {.replace = true}, why)) {
      rec.failure = "cannot record the job: job.json: " + why;
      rec.failure_cause = "environment";
      return finish(std::move(job));
    }
    job->steps = steps(scan, rec.attempt);
    // When timeout is 0 this deadline is never looked at, since take_signals checks deadlines only
    // when s_.timeout > 0.
    job->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s_.timeout));
    next_step(std::move(job));
  }

  Plan make_plan(const Scan& scan, const std::string& sha) const {
    Plan p;
    p.scan_sha256 = sha;
    // A base starting with '-' is given as "./-x" so that the programs do not read it as an
    // option.
    const std::string name = scan.base[0] == '-' ? "./" + scan.base : scan.base;
    p.tessup_args = s_.tessup_options;
    p.tessup_args.push_back(s_.cut);
    p.tessup_args.push_back("--no-question");
    p.tessup_args.push_back(name);
    p.merlow_args = s_.merlow_options;
    p.merlow_args.push_back(name);
    if (s_.xye) p.exports.push_back("xye");
    if (s_.cif) p.exports.push_back("cif");
    if (s_.plot) p.exports.push_back("plot");
    if (s_.nexus) p.exports.push_back("nexus");
    // The report step is planned only when query_report found the report command in that vx2.
    if (s_.report && programs_.reports) p.exports.push_back("report");
    p.tessup_version = programs_.tessup_version;
    p.merlow_version = programs_.merlow_version;
    p.retry = s_.retry;
    return p;
  }

  std::vector<StepSpec> steps(const Scan& scan, int64_t attempt) const {
    const Plan p = make_plan(scan, "");
    std::vector<StepSpec> out;
    auto with_summary = [&](const std::string& program, std::vector<std::string> args, const char* name) {
      // "--summary FILE" goes before the last argument, the scan name, and the program goes in
      // front as argv[0]. [opts, CUT, --no-question, base] thus becomes [tessup, opts, CUT,
      // --no-question, --summary F, base].
      args.insert(args.end() - 1, {"--summary", summary_name(name, attempt)});
      args.insert(args.begin(), program);
      return StepSpec{name, program, std::move(args), ""};
    };
    out.push_back(with_summary(programs_.tessup, p.tessup_args, "tessup"));
    out.push_back(with_summary(programs_.merlow, p.merlow_args, "merlow"));
    const std::string here = "./" + scan.base;
    for (const std::string& e : p.exports) {
      if (e == "report" || e == "nexus") {
        // The page of the job, or its NeXus file: the pattern, the
        // detectors and what both programs' summaries say.
        const std::string ext = e == "report" ? ".html" : ".nxs";
        // These exports run programs_.vx2 with "vx2" as argv[0], taking both .gsas and .raw and
        // both summaries of this attempt.
        out.push_back({e, programs_.vx2,
                       {"vx2", e, here + ".gsas", here + ".raw", "--summary", summary_name("merlow", attempt),
                        "--summary", summary_name("tessup", attempt), "-o", here + ext, "--force"},
                       scan.base + ext});
        continue;
      }
      // plot writes .svg and also takes .raw; xye and cif write a file named after themselves.
      const std::string ext = e == "plot" ? ".svg" : "." + e;
      StepSpec x{e, programs_.vx2, {"vx2", e, "--force", "-o", here + ext, here + ".gsas"}, scan.base + ext};
      if (e == "plot") x.argv.push_back(here + ".raw");
      out.push_back(std::move(x));
    }
    return out;
  }

  // Before an attempt: the number of the new attempt (above every one whose
  // files are there), stale temporary files and the job's old results
  // removed. Summaries, logs and stat.check stay.
  bool clean(Job& job, const Scan& scan, std::string& why) {
    // On a folder that cannot be read, the attempt is still raised by one, so the failure is
    // recorded under a new number.
    DIR* d = ::opendir(job.folder.c_str());
    if (d == nullptr) {
      ++job.rec.attempt;
      why = "cannot read " + job.folder + ": " + std::strerror(errno);
      return false;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
      // Taking the highest number of any summary or log means a new attempt never reuses a number
      // whose files are there, even when job.json says less. A record at 2 with tessup.4.log gives
      // attempt 5.
      job.rec.attempt = std::max(job.rec.attempt, attempt_of(e->d_name));
      if (stale_temporary(e->d_name)) stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    ++job.rec.attempt;
    // The results of earlier attempts are removed so that no step or check of this attempt finds
    // an old file in place of a new one.
    for (const char* ext : {".raw", ".gsas", ".inst", ".xye", ".cif", ".svg", ".nxs", ".html"})
      stale.push_back(scan.base + ext);
    for (const std::string& name : stale) {
      const std::string path = job.folder + "/" + name;
      struct stat st;
      // lstat lets a symbolic link itself be removed, not its target. Directories and names that
      // are not there are skipped.
      if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        why = "cannot remove " + path + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // BASE.vx2 in the job folder: a link to the scan.
  bool link(Job& job, const Scan& scan, std::string& why) {
    const std::string at = job.folder + "/" + scan.base + ".vx2";
    char target[4096];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
    // readlink fills without a terminating NUL, so the target is compared by its length. A link
    // already naming scan.path is kept as it is.
    if (n >= 0 && static_cast<size_t>(n) == scan.path.size() && scan.path.compare(0, n, target, n) == 0) return true;
    struct stat st;
    // A directory there is an error (EISDIR); any other file is unlinked and then replaced by the
    // new link.
    if (::lstat(at.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::unlink(at.c_str()) != 0)) {
      why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : std::strerror(errno);
      return false;
    }
    if (::symlink(scan.path.c_str(), at.c_str()) != 0) {
      why = std::strerror(errno);
      return false;
    }
    return true;
  }

  // Starts step next, or finishes the job when every step is done or an interrupt came. The
  // StepRun is appended before the program ends, and step_done fills it in through back().
  void next_step(std::unique_ptr<Job> job) {
    if (stopping_ || job->next == job->steps.size()) return finish(std::move(job));
    const StepSpec& spec = job->steps[job->next];
    StepRun run;
    run.step = spec.step;
    // Kept without argv[0] and --summary FILE, the form of the Plan's arguments.
    run.args = without_summary(std::vector<std::string>(spec.argv.begin() + 1, spec.argv.end()));
    std::string why;
    job->step_started = Clock::now();
    if (!spawn(spec.program, spec.argv, job->folder, job->child, why)) {
      run.error = why;
      job->rec.steps.push_back(std::move(run));
      return finish(std::move(job));
    }
    job->rec.steps.push_back(std::move(run));
    jobs_.push_back(std::move(job));
  }

  // job->next moves on first; spec still refers to the step that ended.
  void step_done(std::unique_ptr<Job> job, int wstatus) {
    const StepSpec& spec = job->steps[job->next++];
    StepRun& run = job->rec.steps.back();
    run.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job->step_started).count();
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    // The cause depends on the killing: by stop it counts as interrupted, by a timeout as timed
    // out. Any other signal is recorded only by its number.
    if (WIFSIGNALED(wstatus)) {
      run.signal = WTERMSIG(wstatus);
      if (job->killed && stopping_)
        run.interrupted = signal_name(stopping_);
      else if (job->killed)
        run.timed_out = s_.timeout;
    }
    const std::string output = take_output(job->child);
    job->child.pid = 0;
    bool ok = run.status == 0;
    if (spec.step == "tessup" || spec.step == "merlow") {
      Summary& sum = spec.step == "tessup" ? job->tessup : job->merlow;
      sum = read_summary(job->folder + "/" + summary_name(spec.step, job->rec.attempt));
      // tessup and merlow go on after any exit status, provided the summary can be read and does
      // not say failed. A merlow exiting 1 whose summary says "data dropped" still leads to the
      // exports.
      ok = run.status.has_value() && sum.problem.empty() && sum.cls != "failed";
      if (!ok) run.message = telling_line(output, true);
    } else if (ok) {
      vx::FileDigest d;
      std::string why;
      if (vx::digest_file((job->folder + "/" + spec.output).c_str(), d, why)) {
        run.output = spec.output;
        run.sha256 = d.sha256;
      } else {
        // An export that exited 0 without a readable output file is recorded as status 1, so the
        // record shows the step failed.
        run.status = 1;
        run.message = spec.output + ": " + why;
        ok = false;
      }
    } else {
      run.message = telling_line(output, false);
    }
    if (!ok && !output.empty()) {
      // The program's own words, for whoever looks into the folder.
      std::string why;
      // The log is named like the summaries, STEP.ATTEMPT.log, which clean counts when it numbers
      // the next attempt.
      const std::string log = job->folder + "/" + spec.step + "." + std::to_string(job->rec.attempt) + ".log";
      vx::write_output_file(log, output, {.replace = true}, why);
    }
    if (ok) return next_step(std::move(job));
    finish(std::move(job));
  }

  // Derives the row from the attempt in memory, the way derive_row reads it back from a folder. It
  // stores that row in job.json for readers, replaces the running record, then releases the lock.
  void finish(std::unique_ptr<Job> job) {
    JobRecord& rec = job->rec;
    rec.running = false;
    rec.end_time = utc_now();
    const Scan& scan = scans_[job->scan];
    JobState state;
    state.has_record = true;
    state.rec = rec;
    state.tessup = job->tessup;
    state.merlow = job->merlow;
    Row row = derive_row(scan, state);
    rec.cls = row.cls;
    rec.reason = row.reason;
    rec.cause = row.cause;
    std::string why;
    // If the final record cannot be written, job.json still says running. A row that would
    // otherwise count as good is then made failed.
    if (!vx::write_output_file(job->folder + "/job.json", record_text(rec), {.replace = true}, why) &&
        row.cls != "failed") {
      row.cls = "failed";
      row.reason = "cannot record the job: job.json: " + why;
      row.cause = "environment";
    }
    ::close(job->lock);
    job->lock = -1;
    done(row, true);
  }

  // ---- waiting ----

  // Whether one of the signals waited for has come (one system call, where
  // taking them is two or more).
  bool pending() const {
    sigset_t set;
    // If sigpending fails, the caller takes signals anyway.
    if (::sigpending(&set) != 0) return true;
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP})
      if (sigismember(&set, sig) == 1) return true;
    return false;
  }

  // Takes the signals that came: children that ended, an interrupt. With
  // wait, first waits for one until the nearest deadline.
  void take_signals(bool wait) {
    // Waits until the nearest deadline of an unkilled job, or at most one second when the progress
    // line is on. With neither, it waits without limit. The rest of the signals are then drained
    // with a zero timeout; sigtimedwait returns -1 when none is left.
    siginfo_t info;
    timespec zero{0, 0};
    int sig;
    if (wait) {
      std::optional<Clock::time_point> until;
      if (s_.timeout > 0)
        for (const auto& j : jobs_)
          if (!j->killed && (!until || j->deadline < *until)) until = j->deadline;
      if (progress_.on()) {
        const Clock::time_point tick = Clock::now() + std::chrono::seconds(1);
        if (!until || tick < *until) until = tick;
      }
      if (until) {
        const auto left = std::max(Clock::duration::zero(), *until - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        sig = ::sigtimedwait(&signals_, &info, &ts);
      } else {
        sig = ::sigwaitinfo(&signals_, &info);
      }
    } else {
      sig = ::sigtimedwait(&signals_, &info, &zero);
    }
    for (; sig > 0; sig = ::sigtimedwait(&signals_, &info, &zero)) {
      // Only the first interrupt counts. SIGCHLD only wakes the wait, because several ended
      // children may give one SIGCHLD; reap collects them all with waitpid.
      if (sig != SIGCHLD && !stopping_) stop(sig);
    }
    reap();
    if (s_.timeout > 0) {
      const Clock::time_point now = Clock::now();
      for (const auto& j : jobs_)
        if (!j->killed && now >= j->deadline) {
          ::kill(-j->child.pid, SIGKILL);
          j->killed = true;
        }
    }
    progress_.show(false);
  }

  // Collects every ended child without blocking. A child that belongs to no running job is
  // skipped. step_done may start the next step and push the job back, so the search runs afresh
  // each time.
  void reap() {
    for (;;) {
      int wstatus = 0;
      const pid_t pid = ::waitpid(-1, &wstatus, WNOHANG);
      if (pid <= 0) return;
      const auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->child.pid == pid; });
      if (it == jobs_.end()) continue;
      std::unique_ptr<Job> job = std::move(*it);
      jobs_.erase(it);
      step_done(std::move(job), wstatus);
    }
  }

  // SIGINT, SIGTERM, SIGHUP: every running program is killed; each job is
  // recorded as interrupted and no new one starts.
  void stop(int sig) {
    // Each running program's group is killed, then waited for one by one; EINTR is retried. If
    // waitpid fails, the raw status SIGKILL reads through WIFSIGNALED as killed by signal 9. With
    // stopping_ set, next_step finishes each job instead of starting its next step.
    stopping_ = sig;
    result_.interrupted = sig;
    for (const auto& j : jobs_) {
      ::kill(-j->child.pid, SIGKILL);
      j->killed = true;
    }
    while (!jobs_.empty()) {
      int wstatus = 0;
      const pid_t pid = ::waitpid(jobs_.front()->child.pid, &wstatus, 0);
      if (pid < 0 && errno == EINTR) continue;
      std::unique_ptr<Job> job = std::move(jobs_.front());
      jobs_.erase(jobs_.begin());
      step_done(std::move(job), pid < 0 ? SIGKILL : wstatus);  // SIGKILL: as killed
    }
  }

  const Settings& s_;
  const Roots& roots_;
  const Programs& programs_;
  const std::vector<Scan>& scans_;
  std::vector<Row>& rows_;
  Progress progress_;
  sigset_t signals_;
  size_t workers_ = 1;
  std::vector<std::unique_ptr<Job>> jobs_;  // those with a program running
  // The signal that stopped the batch; 0 while it runs.
  int stopping_ = 0;
  size_t shown_ = 0, hidden_ = 0;
  BatchResult result_;
};

// Runs program with argv and returns its standard output, waiting at most
// timeout seconds.
bool ask(const std::string& program, const std::vector<std::string>& argv, double timeout, std::string& out,
         std::string& why) {
  // Needs SIGCHLD blocked for sigtimedwait to receive it. Each wake, whether from a SIGCHLD of any
  // child or the timeout, is followed by checking this child again. Only exit status 0 counts as
  // an answer, and only its last 4096 bytes are kept.
  Child c;
  if (!spawn(program, argv, "", c, why)) return false;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  const Clock::time_point until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  int wstatus = 0;
  for (;;) {
    const pid_t pid = ::waitpid(c.pid, &wstatus, WNOHANG);
    if (pid == c.pid) break;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) {
      ::kill(-c.pid, SIGKILL);
      ::waitpid(c.pid, &wstatus, 0);
      take_output(c);
      // Whole seconds only: a timeout of 2.5 prints "2 s".
      why = "no answer within " + std::to_string(static_cast<long>(timeout)) + " s";
      return false;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    siginfo_t info;
    ::sigtimedwait(&set, &info, &ts);
  }
  out = take_output(c, 4096);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    why = WIFEXITED(wstatus) ? "exit status " + std::to_string(WEXITSTATUS(wstatus))
                             : "killed by " + signal_name(WTERMSIG(wstatus));
    return false;
  }
  return true;
}

}  // namespace

bool find_programs(const Settings& s, const std::string& cwd, Programs& p, std::string& why) {
  // By default the exports run the running executable itself. --vx2 replaces it, and tessup is
  // looked for before merlow, so why names the first one not found.
  p.vx2 = "/proc/self/exe";
  if (!s.vx2.empty() && !find_one("vx2", s.vx2, cwd, p.vx2, why)) return false;
  return find_one("tessup", s.tessup, cwd, p.tessup, why) && find_one("merlow", s.merlow, cwd, p.merlow, why);
}

bool query_report(Programs& p, double timeout, std::string& why) {
  std::string out;
  // A timeout of 0 (none) becomes 60 seconds here, so a program that hangs cannot stop the batch.
  p.reports = ask(p.vx2, {"vx2", "report", "--help"}, timeout > 0 ? timeout : 60, out, why);
  return p.reports;
}

void query_versions(Programs& p, double timeout) {
  for (auto [name, program, version] : {std::tuple{"tessup", &p.tessup, &p.tessup_version},
                                        std::tuple{"merlow", &p.merlow, &p.merlow_version}}) {
    std::string out, why;
    version->clear();
    if (ask(*program, {*program, "--version"}, timeout > 0 ? timeout : 60, out, why)) {
      // "tessup 1.0.0 (source REV)": what follows the program's name.
      const std::vector<std::string> lines = lines_of(out);
      const std::string line = lines.empty() ? "" : lines.front();
      const size_t blank = line.find(' ');
      const size_t source = line.find(" (source ");
      // The line must hold a blank and a later " (source ", and must end with ')'. The part after
      // the program's name then becomes the version, in the Plan's form. Checking blank first
      // keeps line.back() from running on an empty line.
      if (blank != std::string::npos && source != std::string::npos && line.back() == ')' && source > blank)
        *version = line.substr(blank + 1);
      else
        why = "printed '" + line + "'";
    }
    // Reached both when ask failed, with its reason, and when the line had an unexpected form.
    if (version->empty())
      std::fprintf(stderr, "%.*s: %s --version: %s: its version is unknown, so no job is taken as up to date\n",
                   static_cast<int>(command_name.size()), command_name.data(), program->c_str(), why.c_str());
    (void)name;
  }
}

BatchResult run_batch(const Settings& s, const Roots& roots, const Programs& programs, const std::vector<Scan>& scans,
                      const std::vector<size_t>& todo, std::vector<Row>& rows) {
  Batch batch(s, roots, programs, scans, rows, todo.size());
  return batch.run(todo);
}

}  // namespace vx2::reduce
