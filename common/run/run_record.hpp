// The record of a run for --summary FILE: what was read and written, the
// settings in force, what happened to each result and every message on
// standard error, written as one JSON document when the run ends.
//
// The programs and the record library call these functions where they
// already open files, print messages or drop data. Until start() is called
// (only when --summary is given) every one of them returns at once: it
// allocates nothing and changes no byte of any output.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace vx::record {

namespace detail {
extern bool g_active;
}
inline bool active() noexcept { return detail::g_active; }

// Takes "--summary FILE" out of the arguments and starts the record (the
// command line as given is kept). A --summary without a file name is
// reported and the run stops with the usage status. Call first thing in a
// run, after --help and --version.
void take_summary_option(std::string_view program);
// Starts the record: the summary goes to path when the run ends.
void start(std::string_view program, std::string_view path);

// ---- files ----
// A file opened by name (the stream library calls this): an input is
// measured and its digest taken now; an output when the run ends.
void file_opened(std::string_view name, bool output, bool append);
// An output removed after a failed run.
void file_removed(std::string_view name);
// Standard input read as a scan, or results sent to standard output.
void standard_input();
void standard_output();

// ---- standard error ----
// Bytes written to standard error; each line becomes one message.
// fatal_report: lines of the fatal I/O error report (always errors).
void stderr_text(const char* p, size_t n, bool fatal_report = false);
// The class of a message line: "error", "warning" or "info".
std::string_view classify(std::string_view line) noexcept;

// ---- settings in force ----
void setting(std::string_view key, std::string_view value);
inline void setting(std::string_view key, const char* value) { setting(key, std::string_view(value)); }
void setting(std::string_view key, float value);
void setting(std::string_view key, int32_t value);
void setting(std::string_view key, bool value);
void setting_null(std::string_view key);
void setting(std::string_view key, std::span<const int32_t> values);
void setting(std::string_view key, std::span<const std::string_view> values);
// The inputs grouped by result: all in one group when summed, else one each.
void setting_groups(std::string_view key, std::span<const std::string_view> names, bool summed);

// ---- results ----
// A result begins: the output it goes to ("-" for standard output).
void result_begin(std::string_view output);
// The output of the current result, once it is known.
void result_output(std::string_view output);
// An input of the current result and the points of it expected and read.
void result_input(std::string_view name);
void input_points(int64_t expected, int64_t read);
void input_detector_read();
// The input stopped early, so the points it was expected to hold are not
// known (a detector header that could not be read).
void input_expected_unknown();
// Points left out of the result and why ("truncation", "unreadable count",
// "sum length", "low-angle cut"); detector 0 when it concerns no single one.
void result_dropped(std::string_view reason, int64_t points, std::string_view file, int32_t detector);
// A detector at which the reading of a file stopped (point 0: none read).
void result_stopped(std::string_view file, int32_t detector, int32_t point, std::string_view reason);
// A consistency warning of the given kind, naming detector j (0: none).
void result_warning(std::string_view kind, int32_t detector = 0);
// The monitor normalisation applied to the current input.
void input_pnorm(float pnorm);
// Detector j of the current result: points read (added over the inputs),
// zero counts left out of the merge, the background offset added to it.
void detector_points(int32_t j, int64_t points);
void detector_left_out(int32_t j, int64_t zeros);
void detector_offset(int32_t j, float offset);
// The factor the result was rescaled by.
void result_rescale(float factor);
// Consistency comparisons made (each one a chance of a warning).
void result_comparisons(int64_t n);
// Points written to the result's output; defined: those that carry data
// (-1: not told, every point counts).
void result_written(int64_t points, int64_t defined = -1);
// The run ends with the failure status only because data were lost on the
// way (an unreadable count, text after a count): its results are written
// and a rerun changes nothing, so its class is "data dropped", not
// "failed".
void lost_data_only();
// The current result holds no point at all; file: the scan that left it
// without one. A run with such a result ends with the failure status and
// is classed "failed", whatever else it lost.
void result_no_point(std::string_view file);

// The most consistency warnings that chance alone gives in at least one run
// of a hundred, for a run of the given number of comparisons: no more than
// that is no sign of trouble, and the run is not classed "warnings" for it.
int64_t chance_warnings(int64_t comparisons) noexcept;

// Writes the summary (create or replace, through a temporary file and a
// rename, so a failure never leaves half a document) and returns the exit
// status: a summary that cannot be written is reported on standard error
// and turns status 0 into 1. Without start(): status unchanged.
int finish(int status) noexcept;

}  // namespace vx::record
