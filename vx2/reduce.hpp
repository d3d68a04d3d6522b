// vx2 reduce: every scan of an archive through tessup and merlow (and the
// exports), one job folder per scan below the output root, resumable and
// safe against kills. What its parts share:
//
//   reduce.cpp         the command: options, modes (batch, --table,
//                      --failed-shards), the scan list
//   reduce_record.cpp  a job folder read back: the job record (job.json),
//                      the run summaries, the row of the table and whether
//                      the job is up to date
//   reduce_jobs.cpp    the batch: the programs started, waited for and
//                      killed, one job after another on each worker
//   reduce_table.cpp   the table (CSV and JSON) and the counts
//   reduce_index.cpp   the table as an HTML page, linking the jobs' reports
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx2::reduce {

inline constexpr std::string_view command_name = "vx2 reduce";

// Reads fd to its end (at most limit bytes) into text; false with the
// system's reason in why.
bool read_fd(int fd, std::string& text, std::string& why, size_t limit = SIZE_MAX);

// What the command line asks for.
struct Settings {
  std::vector<std::string> lists;  // --list FILE ("-": standard input)
  bool null_separated = false;     // --null
  std::string output = "reduced";  // -o DIR
  std::string root;                // --root DIR; empty: the current directory
  std::string cut;                 // "-cANGLE" or "-k"; empty: none given
  bool cut_conflict = false;       // both -c and -k given
  std::vector<std::string> tessup_options, merlow_options;
  bool xye = false, cif = false, plot = false, nexus = false;
  bool report = true;  // BASE.html in each job folder (vx2 report); --no-report
  int64_t workers = 0;  // -j; 0: one per CPU
  double timeout = 0;   // seconds per job; 0: none
  std::string tessup, merlow, vx2;  // --tessup, --merlow, --vx2 PATH
  bool retry = false;
  bool table = false;
  int64_t shard = 0, shard_count = 0;  // --shard K/N
  int64_t shards = 0;                  // --table --shards N
  int64_t failed_shards = 0;           // --failed-shards N
};

// One scan of the list.
struct Scan {
  std::string name;   // as given
  std::string path;   // absolute, lexically normal
  std::string rel;    // its job folder below OUT/jobs; empty when it has none
  std::string base;   // its name in the job folder, without .vx2
  std::string error;  // why it has no job folder (not below the archive root, ...)
  size_t index = 0;   // position in the list, duplicates left out
};

// The paths every part needs, absolute.
struct Roots {
  std::string cwd, archive, output, jobs;  // jobs: OUT/jobs
  std::string folder(const Scan& s) const { return jobs + "/" + s.rel; }
};

// A row of the table.
struct Row {
  std::string scan, folder;  // folder: "jobs/REL", relative to the output root
  std::string cls = "failed", reason, cause;
  std::optional<int64_t> tessup_status, merlow_status, points_written, warnings, comparisons;
  int64_t attempt = 0;
  size_t index = 0;
};

// One program run of a job, as the job record keeps it.
struct StepRun {
  std::string step;             // "tessup", "merlow", "xye", "cif", "plot", "nexus", "report"
  std::vector<std::string> args;  // after the program, without --summary FILE
  std::optional<int> status;    // its exit status, when it exited
  int signal = 0;               // the signal that ended it
  double timed_out = 0;         // the timeout, in seconds, that ended it
  std::string interrupted;      // "SIGINT", ...: killed as vx2 reduce was stopped
  std::string error;            // it could not be started: why
  std::string message;          // the line of its output that says what went wrong
  std::string output, sha256;   // an export: the file written and its digest
  int64_t milliseconds = 0;
};

// job.json: one attempt at a job.
struct JobRecord {
  int64_t attempt = 0;
  bool running = false;  // written as the attempt starts, replaced as it ends
  std::string scan, scan_path, scan_sha256;
  std::string cut;
  std::vector<std::string> tessup_options, merlow_options, exports;
  std::vector<StepRun> steps;
  std::string failure, failure_cause;  // a failure outside the programs (the link, a removal)
  std::string start_time, end_time;
  std::string cls, reason, cause;  // the row as it ended, for a reader
};

// A run summary of tessup or merlow, the members vx2 reduce uses.
struct Summary {
  std::string problem;  // why it cannot be used: "missing", "empty", "cut short (killed?)", ...
  int64_t exit_status = -1;
  std::string cls, reason, version, revision;
  std::vector<std::string> command_line;
  struct File {
    std::string name, sha256;
    bool appended = false, removed = false;
  };
  std::vector<File> inputs, outputs;
  std::optional<int64_t> points_written, warnings, comparisons;
  std::vector<std::string> errors;  // texts of its error messages
};

// A job folder read back: its record and the summaries of that attempt.
struct JobState {
  bool has_record = false;
  std::string record_problem;  // job.json exists but cannot be read
  JobRecord rec;
  Summary tessup, merlow;
};

// What a job would run now, to compare a record with.
struct Plan {
  std::string scan_sha256;
  std::vector<std::string> tessup_args, merlow_args;  // without the program and --summary FILE
  std::vector<std::string> exports;                   // "xye", "cif", "plot", "nexus", "report"
  std::string tessup_version, merlow_version;         // "VERSION (source REV)"; empty: unknown
  bool retry = false;
};

// ---- reduce.cpp ----
// An absolute path with ".", ".." and repeated or trailing slashes taken
// out, by its text alone.
std::string normal_path(std::string_view absolute);

// ---- reduce_record.cpp ----
std::string summary_name(std::string_view program, int64_t attempt);
std::string record_text(const JobRecord& rec);
bool parse_record(std::string_view text, JobRecord& rec, std::string& why);
Summary read_summary(const std::string& path);
// job.json and the summaries of its attempt; nothing when there is none.
JobState load_job(const std::string& folder);
// Whether a job folder's lock is held by a process other than this one.
bool locked_elsewhere(const std::string& folder);
// Whether a system's reason (or a message holding one) is about the
// environment: a full disk, a read-only or unwritable folder, an I/O error.
bool environment_text(std::string_view text);
// The row of a job from what its folder holds.
Row derive_row(const Scan& scan, const JobState& state);
// The row of a scan without a job: not below the root, cannot be read,
// never reduced, or whatever its folder holds.
Row row_from_disk(const Scan& scan, const Roots& roots);
// Whether the job recorded is what would be done now and its results are
// in place: then it is not done again. why says what differs.
bool up_to_date(const std::string& folder, const JobState& state, const Row& row, const Plan& plan,
                std::string& why);
// The arguments of a command line without --summary FILE.
std::vector<std::string> without_summary(const std::vector<std::string>& args);
std::string utc_now();

// ---- reduce_jobs.cpp ----
struct Programs {
  std::string tessup, merlow;
  std::string vx2;  // the vx2 that runs the exports and the report (this one: /proc/self/exe)
  std::string tessup_version, merlow_version;  // empty: unknown
  bool reports = false;  // that vx2 has the report command
};
struct BatchResult {
  int interrupted = 0;  // the signal that stopped the batch
  size_t reduced = 0, up_to_date = 0;
};
// Finds tessup and merlow (the options, beside vx2, the build tree, the
// PATH); false with why when one is not found.
bool find_programs(const Settings& s, const std::string& cwd, Programs& p, std::string& why);
// tessup --version and merlow --version, once per batch.
void query_versions(Programs& p, double timeout);
// Whether the vx2 of the exports has the report command (vx2 report --help),
// once per batch; false with why when it has not.
bool query_report(Programs& p, double timeout, std::string& why);
// Runs the jobs of the scans at positions todo; every scan's row in rows.
BatchResult run_batch(const Settings& s, const Roots& roots, const Programs& programs,
                      const std::vector<Scan>& scans, const std::vector<size_t>& todo, std::vector<Row>& rows);

// ---- reduce_table.cpp ----
struct Counts {
  size_t ok = 0, warnings = 0, dropped = 0, failed = 0;
  void add(const Row& r);
  std::string text() const;  // "3 ok, 1 warnings, 0 data dropped, 2 failed"
};
std::string table_csv(const std::vector<Row>& rows, int64_t shards);
std::string table_json(const std::vector<Row>& rows, const Roots& roots, int64_t shards);

// ---- reduce_index.cpp ----
// OUT/index.html: the rows with their class, reason and, where the file
// is there, a link to the job's report (jobs/REL/BASE.html).
std::string index_html(const std::vector<Row>& rows, const Roots& roots);

}  // namespace vx2::reduce
