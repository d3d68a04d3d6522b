// vx2 reduce: every scan of a list through tessup and merlow, each in a job
// folder of its own below the output root; a job done before, whose inputs,
// command lines, programs and results are unchanged, is not done again.
// Ends with a table of every scan (reduce.hpp has the parts).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "commands.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "reduce.hpp"

namespace vx2 {
namespace reduce {
namespace {

using vx::cli::BadValue;
using Option = vx::cli::Option<Settings>;

// Turns a view into a std::string so it can be joined with string literals by operator+ in the
// error messages below.
std::string text_of(std::string_view v) { return std::string(v); }

// tessup options a job may add: those that leave one scan per job and its
// result in the job folder (-1, -dLIST); the cut is -c or -k of vx2 reduce.
void add_tessup_option(Settings& s, std::string_view v) {
  // Accepts "-d" followed by at least one digit or comma, so "-d1,3" passes while a bare "-d" or
  // "-dx" does not.
  const bool drop = v.size() > 2 && v.starts_with("-d") &&
                    v.find_first_not_of("0123456789,", 2) == std::string_view::npos;
  // Anything other than these two forms throws BadValue and leaves tessup_options unchanged; an
  // accepted value is stored exactly as given.
  if (v != "-1" && !drop)
    throw BadValue("'" + text_of(v) + "' is not one a job can take (-1 or -dLIST; the cut is -c or -k)");
  s.tessup_options.emplace_back(v);
}

// merlow options a job may add: -c, -m, -o, -r (alone or together),
// -LNN and --propagate-esd; not -s, -f or -a (abs.corr is not in the job
// folder).
void add_merlow_option(Settings& s, std::string_view v) {
  // A dash followed by one or more of c, m, o and r in any order or repetition, so "-cm" and "-rr"
  // pass and "-s" fails.
  const bool letters = v.size() > 1 && v[0] == '-' && v.find_first_not_of("cmor", 1) == std::string_view::npos;
  // -L or -l followed by at least one digit: "-L12" passes, a bare "-L" does not.
  const bool last = v.size() > 2 && (v.starts_with("-L") || v.starts_with("-l")) &&
                    v.find_first_not_of("0123456789", 2) == std::string_view::npos;
  if (!letters && !last && v != "--propagate-esd")
    throw BadValue("'" + text_of(v) + "' is not one a job can take (-c, -m, -o, -r, -LNN, --propagate-esd)");
  s.merlow_options.emplace_back(v);
}

// A repeated -c takes the last angle; -c and -k together contradict.
void set_cut(Settings& s, std::string cut) {
  // A conflict exists only when exactly one of the old and new cuts is -k: "-c10" then "-c20" just
  // replaces, "-k" twice is fine. Once set, the flag is never cleared, and reduce_main rejects the
  // command line after parsing.
  if (!s.cut.empty() && (s.cut == "-k") != (cut == "-k")) s.cut_conflict = true;
  s.cut = std::move(cut);
}

// Each entry pairs the option's name, argument and help text with a handler that stores the value
// into Settings or throws BadValue.
const Option options[] = {
    {{'c', "cut", "ANGLE", "cut the points below ANGLE degrees in detectors 1 to 3 (tessup -cANGLE)"},
     [](Settings& s, std::string_view v) {
       char text[32];
       // %g keeps six significant digits, so "12.50" gives "-c12.5" and 12.3456789 gives
       // "-c12.3457"; the 0 to 180 range is handed to vx::cli::number.
       std::snprintf(text, sizeof text, "-c%g", vx::cli::number(v, 0, 180));
       set_cut(s, text);
     }},
    {{'k', "keep", "", "keep every point (tessup -k); -c or -k is needed to reduce"},
     [](Settings& s, std::string_view) { set_cut(s, "-k"); }},
    {{'o', "output", "DIR",
      "the output root: job folders in DIR/jobs, the table and index.html in DIR (default: reduced)"},
     [](Settings& s, std::string_view v) {
       // Rejected here because the output root is later joined with "/" and made absolute from its
       // first character.
       if (v.empty()) throw BadValue("an empty name");
       s.output = v;
     }},
    {{'\0', "root", "DIR",
      "the archive root (default: the current directory): a scan's job folder is OUT/jobs/ followed by the scan's "
      "path below DIR, without .vx2"},
     [](Settings& s, std::string_view v) {
       if (v.empty()) throw BadValue("an empty name");
       s.root = v;
     }},
    {{'\0', "list", "FILE",
      "take scan names from FILE too, one per line ('-': standard input); blank lines are skipped"},
     [](Settings& s, std::string_view v) { s.lists.emplace_back(v); }},
    {{'\0', "null", "", "names in the lists end with a NUL byte instead of a line end (find -print0)"},
     [](Settings& s, std::string_view) { s.null_separated = true; }},
    {{'j', "jobs", "N", "run N jobs at a time (default: one per CPU)"},
     [](Settings& s, std::string_view v) { s.workers = vx::cli::whole(v, 1, 4096); }},
    {{'\0', "timeout", "SECONDS", "kill a job that takes longer (its row fails; the batch goes on)"},
     [](Settings& s, std::string_view v) { s.timeout = vx::cli::number(v, 0.001, 1e7); }},
    {{'\0', "xye", "", "also write BASE.xye in each job folder (vx2 xye)"},
     [](Settings& s, std::string_view) { s.xye = true; }},
    {{'\0', "cif", "", "also write BASE.cif (vx2 cif)"}, [](Settings& s, std::string_view) { s.cif = true; }},
    {{'\0', "plot", "", "also write BASE.svg (vx2 plot)"}, [](Settings& s, std::string_view) { s.plot = true; }},
    {{'\0', "nexus", "", "also write BASE.nxs, NeXus with the job's summaries (vx2 nexus)"},
     [](Settings& s, std::string_view) { s.nexus = true; }},
    {{'\0', "no-report", "",
      "write no BASE.html in the job folders (vx2 report, on by default; each page holds a 130 KB chart library)"},
     [](Settings& s, std::string_view) { s.report = false; }},
    {{'\0', "tessup-option", "OPT", "pass OPT to tessup: -1 or -dLIST (may be repeated)"}, add_tessup_option},
    {{'\0', "merlow-option", "OPT", "pass OPT to merlow: -c, -m, -o, -r, -LNN or --propagate-esd (may be repeated)"},
     add_merlow_option},
    {{'\0', "retry", "", "redo the jobs that failed on their data too"},
     [](Settings& s, std::string_view) { s.retry = true; }},
    {{'\0', "tessup", "PATH", "the tessup to run (default: the one beside vx2, in the build tree, or on the PATH)"},
     [](Settings& s, std::string_view v) { s.tessup = v; }},
    {{'\0', "merlow", "PATH", "the merlow to run (found as tessup is)"},
     [](Settings& s, std::string_view v) { s.merlow = v; }},
    {{'\0', "vx2", "PATH", "the vx2 that writes the exports and the reports (default: this one)"},
     [](Settings& s, std::string_view v) { s.vx2 = v; }},
    {{'\0', "shard", "K/N", "reduce only the scans whose position in the list (from 0) is K-1 modulo N; no table"},
     [](Settings& s, std::string_view v) {
       const size_t slash = v.find('/');
       if (slash == std::string_view::npos) throw BadValue("'" + text_of(v) + "' is not K/N");
       // N is read first so that K can be bounded by it: "3/4" gives shard 3 of 4, which later
       // selects the scans whose index modulo 4 is 2.
       s.shard_count = vx::cli::whole(v.substr(slash + 1), 1, 1000000000);
       s.shard = vx::cli::whole(v.substr(0, slash), 1, s.shard_count);
     }},
    {{'\0', "table", "", "write the table of an output root reduced before; nothing is run"},
     [](Settings& s, std::string_view) { s.table = true; }},
    {{'\0', "shards", "N", "with --table: a column with each scan's shard of N"},
     [](Settings& s, std::string_view v) { s.shards = vx::cli::whole(v, 1, 1000000000); }},
    {{'\0', "failed-shards", "N",
      "print the numbers of the shards of N that hold a failed row, comma-separated (an empty line when none)"},
     [](Settings& s, std::string_view v) { s.failed_shards = vx::cli::whole(v, 1, 1000000000); }},
};

// Gives the name used in every message of this command and the text that vx::cli::parse and
// usage_error show.
const vx::cli::Command command{
    .name = "vx2 reduce",
    .synopsis = {"(-c ANGLE | -k) [OPTION]... [SCAN.vx2]... [--list FILE]",
                 "--table [--shards N] [OPTION]... [SCAN.vx2]... [--list FILE]",
                 "--failed-shards N [OPTION]... [SCAN.vx2]... [--list FILE]"},
    .description =
        "Reduce every scan named, and every scan of the lists, with tessup and merlow, each in a job folder of its "
        "own: OUT/jobs/ and the scan's path below the archive root, without .vx2 (nothing is written beside the "
        "scans). Each job keeps its run summaries per attempt and a record, job.json. Run again, it does only what is "
        "not done: a job whose scan, command lines, programs and results are unchanged is skipped; one that failed on "
        "its data stays failed unless --retry; one stopped by its environment (killed, timed out, a full or "
        "read-only disk) is done again.\n"
        "Each job ends with BASE.html, the job's page: its pattern, detectors and runs (vx2 report), unless "
        "--no-report.\n"
        "At the end, OUT/table.csv and OUT/table.json hold one row per scan: class (ok, warnings, data dropped, "
        "failed), reason, the programs' exit statuses, points written, consistency warnings and comparisons, "
        "attempt and cause (data or environment); OUT/index.html shows the rows in a browser, sortable and "
        "filtered by class, with a link to each job's report; the count per class goes to standard error.",
    .exit_status = "0 when no row failed, 1 when a row failed, a table cannot be written or the batch was "
                   "interrupted, 2 when the command line cannot be run.",
    .operand = "scan",
};

// ---- the scan list ----

bool read_list(const std::string& name, std::string& text, std::string& why) {
  // "-" reads standard input as descriptor 0; O_CLOEXEC keeps an opened list from being inherited
  // by the programs the jobs start.
  const int fd = name == "-" ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is read straight after the failed open, before any other call can change it.
    why = std::strerror(errno);
    return false;
  }
  const bool ok = read_fd(fd, text, why);
  // Standard input is left open; only a descriptor opened here is closed.
  if (fd != 0) ::close(fd);
  return ok;
}

// The scans of the command line and the lists, in order, each once.
struct Names {
  // Accepted scans, including those given an error; a scan's position here is its index.
  std::vector<Scan> scans;
  // Count of names dropped because their normalized path had already been added.
  size_t duplicates = 0;
  // Normalized absolute paths already added, so "a/../b.vx2" and "b.vx2" count as one scan.
  std::unordered_set<std::string> seen;
  // Job folder (rel) to the index of the first scan that claimed it.
  std::unordered_map<std::string, size_t> folders;

  void add(std::string name, const Roots& roots) {
    // Empty names, such as blank list lines, are skipped without counting as duplicates.
    if (name.empty()) return;
    Scan s;
    s.path = normal_path(name[0] == '/' ? name : roots.cwd + "/" + name);
    // A repeat gets no row of its own; only the first occurrence keeps its place and index.
    if (!seen.insert(s.path).second) {
      ++duplicates;
      return;
    }
    s.name = std::move(name);
    s.index = scans.size();
    // A scan inside the output root still gets a row, carrying this error, so it appears in the
    // table.
    if (s.path == roots.output || s.path.starts_with(roots.output + "/")) {
      s.error = "inside the output root " + roots.output;
    } else if (roots.archive != "/" && !s.path.starts_with(roots.archive + "/")) {
      s.error = "not below the archive root " + roots.archive + " (give --root)";
    } else {
      // The path below the archive root: with root /data, /data/run1/s.vx2 gives rel run1/s.vx2;
      // with root "/" only the leading slash is removed.
      s.rel = s.path.substr(roots.archive == "/" ? 1 : roots.archive.size() + 1);
      const size_t slash = s.rel.rfind('/');
      s.base = s.rel.substr(slash == std::string::npos ? 0 : slash + 1);
      // The suffix is removed only when something precedes it, so rel becomes run1/s and base s,
      // while a file named ".vx2" keeps its name; the test is case-sensitive.
      if (s.base.size() > 4 && s.base.ends_with(".vx2")) {
        s.base.resize(s.base.size() - 4);
        s.rel.resize(s.rel.size() - 4);
      }
      // Two distinct scans can map to one folder, for example /data/a/s.vx2 and /data/a/s; the
      // later one gets an error and an empty rel and base, so no job writes into the first one's
      // folder.
      const auto [at, fresh] = folders.emplace(s.rel, s.index);
      if (!fresh) {
        s.error = "its job folder jobs/" + s.rel + " is that of " + scans[at->second].name;
        s.rel.clear();
        s.base.clear();
      }
    }
    scans.push_back(std::move(s));
  }
};

// Operands come first, then each list in the order given; the first unreadable list stops the
// collection after a message, and the caller then exits with failure.
bool collect(const Settings& s, const std::vector<std::string>& operands, const Roots& roots, Names& names) {
  for (const std::string& o : operands) names.add(o, roots);
  for (const std::string& list : s.lists) {
    std::string text, why;
    if (!read_list(list, text, why)) {
      vx::cli::error(command.name, "cannot read the list " + (list == "-" ? std::string("(standard input)") : list) +
                                       ": " + why);
      return false;
    }
    // In line mode a final name without a line end is still taken, and a trailing separator adds
    // no empty name because i then reaches the end.
    const char end = s.null_separated ? '\0' : '\n';
    size_t i = 0;
    while (i < text.size()) {
      size_t e = text.find(end, i);
      if (e == std::string::npos) e = text.size();
      std::string name = text.substr(i, e - i);
      // Drops the carriage return of CRLF line ends; NUL-separated names are kept byte for byte.
      if (!s.null_separated && !name.empty() && name.back() == '\r') name.pop_back();
      names.add(std::move(name), roots);
      i = e + 1;
    }
  }
  return true;
}

// Every job folder below OUT/jobs (one holding a job.json), in name order.
std::vector<Scan> job_folders(const Roots& roots) {
  namespace fs = std::filesystem;
  std::vector<Scan> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(roots.jobs, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A symbolic link to a directory is skipped; any real directory holding job.json counts, and
    // the walk still descends into it.
    if (!it->is_directory(ec) || it->is_symlink(ec) || !fs::exists(it->path() / "job.json", ec)) continue;
    Scan s;
    s.rel = it->path().string().substr(roots.jobs.size() + 1);
    s.base = s.rel.substr(s.rel.rfind('/') == std::string::npos ? 0 : s.rel.rfind('/') + 1);
    const JobState st = load_job(it->path().string());
    // Without a record, or with a record naming no scan, the folder path below jobs stands in as
    // the row's name.
    s.name = st.has_record && !st.rec.scan.empty() ? st.rec.scan : s.rel;
    s.path = st.has_record ? st.rec.scan_path : "";
    out.push_back(std::move(s));
  }
  // Sorting by rel and then numbering makes each row's index, and so its shard (index modulo N),
  // follow the folder name order.
  std::sort(out.begin(), out.end(), [](const Scan& a, const Scan& b) { return a.rel < b.rel; });
  for (size_t i = 0; i < out.size(); ++i) out[i].index = i;
  return out;
}

size_t cpus() {
  cpu_set_t set;
  // The affinity mask counts only the CPUs this process may run on; the count of online CPUs, then
  // 1, are the fallbacks.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

void say(const std::string& text) { vx::cli::error(command.name, text); }

// OUT/table.csv, OUT/table.json and OUT/index.html, replaced.
bool write_table(const Settings& s, const Roots& roots, const std::vector<Row>& rows) {
  std::string why;
  ::mkdir(roots.output.c_str(), 0777);
  // Written in this order and stopped at the first failure, so files replaced before it stay
  // replaced.
  for (const auto& [name, text] : {std::pair{"table.csv", table_csv(rows, s.shards)},
                                   std::pair{"table.json", table_json(rows, roots, s.shards)},
                                   std::pair{"index.html", index_html(rows, roots)}}) {
    // Messages name the file under the output root as the user gave it, while the write uses the
    // absolute path.
    const std::string path = s.output + "/" + name;
    if (!vx::write_output_file(roots.output + "/" + name, text, {.replace = true}, why)) {
      say("cannot write " + path + ": " + why);
      return false;
    }
  }
  return true;
}

// "; table: OUT/table.csv, OUT/table.json, OUT/index.html", as named.
std::string table_names(const Settings& s) {
  return "; table: " + s.output + "/table.csv, " + s.output + "/table.json, " + s.output + "/index.html";
}

std::string signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  // Known signals get their abbreviation, such as SIGINT; an unknown number falls back to "signal
  // N".
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

}  // namespace

// Lexical only, resolving no symbolic links: "/a/./b/../c//d" gives "/a/c/d", "/.." gives "/", and
// a relative "x/y" still gets a leading slash.
std::string normal_path(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  // Running while i <= size takes the part after the last slash too; i = slash + 1 then ends the
  // loop.
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string_view::npos) slash = p.size();
    const std::string_view part = p.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string_view part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

}  // namespace reduce

int reduce_main(int argc, char** argv) {
  using namespace reduce;
  Settings s;
  std::vector<std::string> operands;
  if (auto done = vx::cli::parse(command, options, argc, argv, s, operands)) return *done;

  // Batch is the default mode; --table and --failed-shards only read what earlier runs left on
  // disk.
  const bool batch = !s.table && s.failed_shards == 0;
  if (s.table && s.failed_shards > 0) return vx::cli::usage_error(command, "--table and --failed-shards exclude each other");
  if (!batch && s.shard > 0) return vx::cli::usage_error(command, "--shard reduces; it takes no --table or --failed-shards");
  if (s.shards > 0 && !s.table) return vx::cli::usage_error(command, "--shards goes with --table");
  if (batch && s.cut.empty())
    return vx::cli::usage_error(command, "give -c ANGLE or -k: the cut angle tessup would otherwise ask for");
  if (s.cut_conflict) return vx::cli::usage_error(command, "give one cut: -c ANGLE or -k, not both");
  if (batch && operands.empty() && s.lists.empty())
    return vx::cli::usage_error(command, "no scan given: name the scans or give --list FILE");
  int stdin_lists = 0;
  // Each "-" adds one, since a bool comparison converts to 0 or 1.
  for (const std::string& l : s.lists) stdin_lists += l == "-";
  if (stdin_lists > 1) return vx::cli::usage_error(command, "--list - given twice: standard input is read once");

  Roots roots;
  {
    char buf[8192];
    // getcwd fails when the current directory's path does not fit in the buffer, among other
    // causes; the message then gives errno's text.
    if (::getcwd(buf, sizeof buf) == nullptr) {
      say(std::string("cannot tell the current directory: ") + std::strerror(errno));
      return status_failure;
    }
    roots.cwd = buf;
  }
  auto absolute = [&](const std::string& p) { return normal_path(p[0] == '/' ? p : roots.cwd + "/" + p); };
  roots.archive = absolute(s.root.empty() ? "." : s.root);
  roots.output = absolute(s.output);
  roots.jobs = roots.output + "/jobs";
  // 0 means -j was not given.
  if (s.workers == 0) s.workers = static_cast<int64_t>(cpus());

  std::vector<Scan> scans;
  if (!operands.empty() || !s.lists.empty()) {
    Names names;
    if (!collect(s, operands, roots, names)) return status_failure;
    if (names.duplicates > 0)
      say(std::to_string(names.duplicates) + " repeated name" + (names.duplicates > 1 ? "s" : "") + " left out");
    scans = std::move(names.scans);
  } else {
    scans = job_folders(roots);
  }

  // Indexed by scan index, so each row's place matches its scan's position in the list or folder
  // order.
  std::vector<Row> rows(scans.size());
  if (!batch) {
    for (const Scan& scan : scans) rows[scan.index] = row_from_disk(scan, roots);
    Counts counts;
    for (const Row& r : rows) counts.add(r);
    if (s.failed_shards > 0) {
      std::set<int64_t> failed;
      for (const Row& r : rows)
        if (r.cls == "failed") failed.insert(static_cast<int64_t>(r.index % static_cast<size_t>(s.failed_shards)) + 1);
      std::string line;
      for (int64_t k : failed) {
        if (!line.empty()) line += ',';
        line += std::to_string(k);
      }
      line += '\n';
      // The exit status reflects only whether the line reached standard output, not whether any
      // row failed.
      return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0
                 ? 0
                 : status_failure;
    }
    const bool written = write_table(s, roots, rows);
    say(std::to_string(rows.size()) + " scans: " + counts.text() +
        (written ? table_names(s) : ""));
    // Failure when a table could not be written or any row is failed; the counts are printed
    // either way.
    return written && counts.failed == 0 ? 0 : status_failure;
  }

  Programs programs;
  std::string why;
#ifndef VX_HAVE_HDF5
  // This vx2 cannot write NeXus (another one given by --vx2 may).
  if (s.nexus && s.vx2.empty())
    return vx::cli::usage_error(command, "--nexus: this vx2 was built without NeXus support (HDF5 was not found "
                                         "when it was built)");
#endif
  // The program lookup failing is a command line error (status 2), not a batch failure.
  if (!find_programs(s, roots.cwd, programs, why)) return vx::cli::usage_error(command, why);

  // Signals are taken by waiting for them (reduce_jobs.cpp); a SIGCHLD
  // ignored by whoever started vx2 would leave no child to wait for.
  sigset_t blocked;
  // Blocking these before any child runs keeps an interrupt or a child's exit pending until it is
  // waited for, instead of acting at once.
  sigemptyset(&blocked);
  for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, sig);
  ::signal(SIGCHLD, SIG_DFL);
  ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  query_versions(programs, s.timeout);
  // A vx2 without a report command only draws a warning here; the batch still runs.
  if (s.report && !query_report(programs, s.timeout, why))
    say((s.vx2.empty() ? std::string("vx2") : s.vx2) + " report --help: " + why +
        ": that vx2 has no report command, so no job gets a report (--no-report says so)");

  std::vector<size_t> todo;
  // With --shard 2/3 the indices 1, 4, 7 and so on are taken; without --shard every scan is.
  for (const Scan& scan : scans)
    if (s.shard == 0 || scan.index % static_cast<size_t>(s.shard_count) == static_cast<size_t>(s.shard - 1))
      todo.push_back(scan.index);
  const BatchResult result = run_batch(s, roots, programs, scans, todo, rows);

  Counts counts;
  // Only the rows of this run are counted, so a shard reports on its own scans alone.
  for (size_t i : todo) counts.add(rows[i]);
  const std::string done = std::to_string(result.reduced) + " run now, " + std::to_string(result.up_to_date) +
                           " up to date";
  if (result.interrupted) say("interrupted by " + signal_name(result.interrupted) + ": the running jobs were killed");
  bool written = true;
  // A shard writes no table, since the rows of the other shards are not filled in this process.
  if (s.shard > 0) {
    say("shard " + std::to_string(s.shard) + "/" + std::to_string(s.shard_count) + ": " + std::to_string(todo.size()) +
        " scans: " + counts.text() + " (" + done + ")");
  } else {
    written = write_table(s, roots, rows);
    say(std::to_string(rows.size()) + " scans: " + counts.text() + " (" + done + ")" +
        (written ? table_names(s) : ""));
  }
  // Any failed row, unwritten table or interrupting signal gives status_failure.
  return written && counts.failed == 0 && result.interrupted == 0 ? 0 : status_failure;
}

}  // namespace vx2
