// Numbered streams: 0 standard error, 5 standard input and 6 standard output
// are always connected; every other number 0..99 is opened by name.
// Also the stops and the fatal I/O error report that ends a run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filename.hpp"
#include "layout.hpp"

namespace vx {

enum class Status { old, fresh, unknown };  // old, new, unknown
enum class Dir { in, out };

// Branches a caller supplies for a failure; without one, a failure ends the
// run with the fatal I/O error report.
struct Branch {
  bool err = false;
  bool end = false;
};
inline constexpr Branch no_branch{};
inline constexpr Branch on_err{true, false};
inline constexpr Branch on_end{false, true};
inline constexpr Branch on_err_end{true, true};

enum class Outcome { ok, error, end };

// Exit status of a run ended by the fatal I/O error report.
inline constexpr int fatal_status = 1;


// The standard streams, always connected.
inline constexpr int err_unit = 0;
inline constexpr int in_unit = 5;
inline constexpr int out_unit = 6;

// A stop: its messages are written, and the run is over. Stages throw it
// (through stop() and the fatal I/O error report); only the entry of a
// program catches it and ends the process (finish_run).
struct Stop {
  int status = 0;
  bool fatal = false;  // the fatal I/O error report was written
};

// Opens name (trailing blanks removed, leading blanks kept) on unit.
// Returns false only when the open fails and err_branch is set.
// Appending writes with the system's append mode to a regular file only,
// never through a symbolic link (anything else is refused without
// blocking: last_open_not_regular()): records of concurrent runs never
// overwrite each other, and each record, or each group of records
// (begin_group), goes out in one write.
// Any other output is written to a temporary file beside it,
// ".NAME.tmp-XXXXXX", and reaches its name only when closed complete: until
// then the name stays as it was, and a process killed meanwhile leaves at
// most that hidden file. What the name holds is then replaced by the
// rename: a regular file, a symbolic link (whatever it points to: its
// target is never written) or a pipe (never opened). Only a name that is
// itself a device is written directly, and a regular file where no
// temporary file can be made beside it (a link or a pipe then fails to
// open, it is never written through). The status is checked on the name
// itself: new, it must not exist (in any form); old, it must exist (a
// regular file, also through a link, must be writable); unknown, either.
bool open(int unit, std::string_view name, Status st, Dir dir, bool append = false,
          bool err_branch = false);
// The system's reason for the last open that failed ("" when it was ours;
// "not a regular file" for a refused kind of file).
std::string_view last_open_error() noexcept;
// Whether the last open that failed refused what stands under the name: an
// appended file that is a symbolic link or not a regular file.
bool last_open_not_regular() noexcept;
// Ends the run with the fatal I/O error report of the last open of unit
// that failed (one made with err_branch set).
[[noreturn]] void report_open_failure(int unit);
// A group of records of an appended unit: from begin_group to end_group
// they are held, then written in one write while an exclusive advisory
// lock (flock) is held on the file, so that concurrent runs that append
// to it never split a group. A write that fails or falls short (a full
// disk) cuts the file back to its length before the group, so that no
// part of it stays, and ends the run with the fatal I/O error report.
// Where the file system has no such lock, the group is written without it
// and standard error says so once. Other units: nothing.
void begin_group(int unit);
void end_group(int unit);
// Opens an existing file for reading where a failure is the caller's to
// report: false with error "path: reason" (a directory, a missing file).
bool open_to_read(int unit, std::string_view path, std::string& error);
// Cuts a written file at its current position (an appended file is never
// cut), flushes, closes, frees the unit. A free unit: nothing. 0, 5, 6: the
// standard stream stays open. A closed output is complete: one written
// under a temporary name is synced to the disk and moved to its name (a
// new one never replaces a file that appeared meanwhile); a failure of
// any step (the cut and the close included) ends the run with the fatal
// I/O error report.
void close(int unit);
bool is_connected(int unit) noexcept;
// Flushes every output stream (before a prompt's answer is read, at exit).
void flush_all();

// Stops the run: throws Stop. With a text, "STOP text statement executed"
// is written first, after every output has been flushed.
[[noreturn]] void stop(int status = 0);
[[noreturn]] void stop(std::string_view text, int status = 0);

// Ends a run that stopped: after a failure (status not 0) every output file
// still open is incomplete: a temporary file is removed and its name left
// as it was; a file written directly is removed when this run created it
// or wrote to it (a file that existed and received nothing stays as it
// was). Then every stream is closed, which puts the outputs of a complete
// run in place. Standard output and appended files are never removed.
// Returns the exit status, which a failing close can still turn into the
// fatal one.
int finish_run(const Stop& s) noexcept;

// A run ended by SIGTERM, SIGINT or SIGHUP (each where the program found it
// at its default) removes the temporary files of its outputs, then ends by
// the signal as before: an interrupted run leaves its names as they were
// and nothing hidden beside them. Outputs written whole outside the
// streams (the run summary, the companion commands' files) hold their
// temporary file's name here while it exists: hold_temp returns a slot
// (-1 when every slot is taken: that file is then only removed by its
// writer), release_temp gives it back.
int hold_temp(const char* path) noexcept;
void release_temp(int slot) noexcept;

// Whoever keeps an account of the run (the run summary) learns of the
// streams' work through this interface: it registers itself, and the
// streams call it, so the streams never depend on the account.
class StreamWatcher {
 public:
  virtual ~StreamWatcher() = default;
  // A file opened by name.
  virtual void file_opened(std::string_view name, bool output, bool append) = 0;
  // An output removed after a failed run; for one written under a
  // temporary name: its name was free, and stays so.
  virtual void file_removed(std::string_view name) = 0;
  // Bytes written to standard error; fatal_report: lines of the fatal I/O
  // error report.
  virtual void stderr_text(const char* p, size_t n, bool fatal_report) = 0;
};
// Registers the watcher (nullptr: none, the default). The streams do not
// own it; it must outlive the run.
void watch_streams(StreamWatcher* w) noexcept;

namespace detail {

// ---- what the most recent transfer was, for the fatal report ----
enum class Xfer : uint8_t { none, formatted, list };
struct LastIo {
  Xfer kind = Xfer::none;
  bool reading = false;
  bool internal = false;
  bool completed = true;
};
// Updated at the start and end of every transfer except free-form reads from texts.
extern LastIo last_io;

struct Failure {
  const char* context;        // "fmt", "list in", "open", ...
  std::string_view message;   // "end of file", "read unexpected character", OS text
  int unit;                   // stream number; -1 for a text record
  bool reading;
  Xfer kind;                  // the failing transfer (none for an open)
  const Layout* layout;       // for a formatted transfer
  bool text_list_read = false;  // a free-form read from a text
};
[[noreturn]] void fatal(const Failure& f);
// The next event of a walk; a malformed layout ends the run with the fatal
// report ("startio: error in format").
Walk::Ev walk_next(Walk& w, bool more_items, const Desc** d);

// ---- byte level access for the record readers and writers ----
// Reading: next byte of the unit's input, or -1 at the end of the file.
int peek(int unit);
void advance(int unit) noexcept;
// The bytes of the unit's input already in its buffer (none before the first
// peek), and taking n of them: the record readers' fast path.
std::string_view buffered(int unit) noexcept;
void consume(int unit, size_t n) noexcept;
// The current line of a unit taken at buffer speed: its first cap characters
// copied to dst, the rest skipped with its line feed. A line longer than
// limit is left at that point (length then exceeds limit).
struct LineTake {
  size_t copied = 0;  // characters placed in dst
  size_t length = 0;  // characters of the line seen, its line feed not counted
  bool any = false;   // a character (or the line feed) was there
  bool eol = false;   // the line ended with a line feed
};
LineTake take_line(int unit, char* dst, size_t cap, size_t limit);
bool eof_flag(int unit) noexcept;
void set_eof_flag(int unit) noexcept;
// Writing: appends bytes to the unit's output buffer; end_record adds the
// line feed (unless no_newline) and flushes interactive/standard error output.
void put(int unit, const char* p, size_t n);
void end_record(int unit, bool no_newline);
void mark_write(int unit) noexcept;
// Name the unit was opened with ("" for the standard streams).
std::string_view name(int unit) noexcept;

}  // namespace detail
}  // namespace vx
