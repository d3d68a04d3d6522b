#include "stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layout.hpp"
#include "text.hpp"

namespace vx {
namespace detail {
LastIo last_io;
}  // namespace detail

namespace {

constexpr int nunits = 100;
constexpr size_t bufsize = 1 << 15;

struct Stream {
  bool connected = false;
  bool standard = false;
  int fd = -1;
  Dir dir = Dir::in;
  bool last_write = false;
  bool eof = false;
  bool line_flush = false;  // flush at every record end (standard error, a terminal, appending)
  bool append = false;      // opened for appending: never cut, never removed
  bool created = false;     // this run created the file (staged: the name was free)
  bool wrote = false;       // something was written to it
  // Written to a temporary file (g_temps[unit]) that a complete close moves
  // to the name; replace: the move may replace a file of that name.
  bool staged = false;
  bool replace = false;
  // What the descriptor was opened on (a file written directly): whether a
  // failed run may remove the name, which must still be that file.
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // A group of records of an appended file (begin_group): held until its
  // end; its lock taken (or tried) once, and the file's length before it.
  bool grouping = false;
  bool lock_tried = false;
  bool locked = false;
  off_t group_base = -1;
  size_t namelen = 0;       // the name is g_names[unit]
  size_t ipos = 0, ilen = 0;
  size_t olen = 0;
};

// The stream table is small and its names and buffers live apart from it, so
// that starting a program (or resetting a unit) touches a few pages only, not
// one page per unit.
Stream g_units[nunits];
char g_names[nunits][max_path];
// A temporary file's name: the output's name with "." before its last
// component (cut to 200 characters) and ".tmp-XXXXXX" after it.
constexpr size_t temp_base_max = 200;
// Empty when the unit has no temporary file; named from just before the
// file is made until just after it is renamed or removed, so that an
// ending signal at any moment finds it (a name not yet made is harmless).
char g_temps[nunits][max_path + 16];
char g_in[nunits][bufsize];
char g_out[nunits][bufsize];
bool g_ready = false;
bool g_in_fatal = false;
char g_open_error[128];
// The last failed open: its fatal report's message, and whether it refused
// the kind of file under the name.
char g_open_report[128];
bool g_open_not_regular = false;
constexpr const char* not_regular = "not a regular file";
// Said once a run: a file whose groups are written without a lock.
bool g_lock_warned = false;
StreamWatcher* g_watcher = nullptr;

// Temporary files held outside the units (hold_temp).
constexpr int held_max = 8;
char g_held[held_max][max_path + 16];
volatile sig_atomic_t g_held_used[held_max];

// The ending signals: every temporary file removed, then the signal taken
// as the program would have taken it (the process ends by it).
extern "C" void end_by_signal(int sig) {
  const int saved = errno;
  for (int u = 0; u < nunits; ++u)
    if (g_temps[u][0] != '\0') ::unlink(g_temps[u]);
  for (int k = 0; k < held_max; ++k)
    if (g_held_used[k]) ::unlink(g_held[k]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

void catch_ending_signals() noexcept {
  static bool done = false;
  if (done) return;
  done = true;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old;
    // A signal the program ignores or handles itself is left as it is.
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa{};
    sa.sa_handler = end_by_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

void init() noexcept {
  if (g_ready) return;
  g_ready = true;
  catch_ending_signals();
  // A closed pipe must show up as a failed write, not kill the process.
  signal(SIGPIPE, SIG_IGN);
  auto setup = [](int unit, int fd, Dir dir) {
    Stream& s = g_units[unit];
    s.connected = true;
    s.standard = true;
    s.fd = fd;
    s.dir = dir;
  };
  setup(0, 2, Dir::out);
  setup(5, 0, Dir::in);
  setup(6, 1, Dir::out);
  g_units[0].line_flush = true;
  g_units[6].line_flush = ::isatty(1) == 1;
}

Stream& unit_ref(int unit) noexcept {
  init();
  if (unit < 0 || unit >= nunits) {
    std::fprintf(stderr, "Bad unit number %d\n", unit);
    std::_Exit(fatal_status);
  }
  return g_units[unit];
}

// Cuts an appended file back to its length before the group being
// written, so that no part of a group that failed stays in it. The run
// then ends on the write's failure; a cut that fails too leaves nothing
// more to do.
void cut_group(Stream& s) noexcept {
  if (s.group_base < 0) return;
  while (::ftruncate(s.fd, s.group_base) != 0 && errno == EINTR) {
  }
}

// Writes the buffer out; false with errno set on failure (a group's file is
// then cut back to its length before the group).
bool flush_unit(Stream& s, int unit) noexcept {
  size_t done = 0;
  while (done < s.olen) {
    ssize_t r = ::write(s.fd, g_out[unit] + done, s.olen - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      const int e = r < 0 ? errno : ENOSPC;
      s.olen = 0;
      if (s.grouping) cut_group(s);
      errno = e;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  s.olen = 0;
  return true;
}

// The fatal report of an output that cannot be completed: context "write"
// (or "close" for the move into place) and the system's reason e.
[[noreturn]] void output_failure(int unit, const char* context, int e) {
  if (g_in_fatal || unit == 0) throw Stop{fatal_status, true};  // nowhere left to report it
  detail::fatal({context, std::strerror(e), unit, false, detail::last_io.kind, nullptr});
}

// Whether the appended file of unit (st: its status) ends with a line end,
// or cannot be read to tell (the stream writes only: the name is opened to
// read, and must still be that file).
bool ends_a_line(const Stream& s, int unit, const struct stat& st) noexcept {
  char path[max_path + 1];
  std::memcpy(path, g_names[unit], s.namelen);
  path[s.namelen] = '\0';
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat here;
  const bool same = ::fstat(fd, &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino;
  char last = '\n';
  const bool read = same && ::pread(fd, &last, 1, st.st_size - 1) == 1;
  ::close(fd);
  return !read || last == '\n';
}

// Before the first bytes of a group are written: the file's lock, and its
// length with no other group in progress. A file system without such locks
// (ENOLCK, EOPNOTSUPP) gets the group without one, said once on standard
// error.
void lock_group(Stream& s, int unit) {
  if (s.lock_tried) return;
  s.lock_tried = true;
  int e = 0;
  for (;;) {
    if (::flock(s.fd, LOCK_EX) == 0) break;
    if (errno != EINTR) {
      e = errno;
      break;
    }
  }
  s.locked = e == 0;
  if (!s.locked) {
    if (e != ENOLCK && e != EOPNOTSUPP) {
      detail::fatal({"lock", std::strerror(e), unit, false, detail::last_io.kind, nullptr});
    }
    if (!g_lock_warned) {
      g_lock_warned = true;
      char line[max_path + 160];
      const int n = std::snprintf(line, sizeof line, " Warning: cannot lock %.*s: %s; its records are appended unlocked",
                                  static_cast<int>(s.namelen), g_names[unit], std::strerror(e));
      if (n > 0) {
        detail::put(0, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
        detail::end_record(0, false);
      }
    }
  }
  struct stat st;
  s.group_base = ::fstat(s.fd, &st) == 0 ? st.st_size : -1;
  // A run killed while appending (SIGKILL can end a write where a page of
  // the file ends) may have left a last line without its end: this group
  // then starts on a line of its own, never glued to that remnant, which
  // stays as it is. A failed group takes the line end back with it.
  if (s.group_base > 0 && !ends_a_line(s, unit, st)) {
    ssize_t r;
    while ((r = ::write(s.fd, "\n", 1)) < 0 && errno == EINTR) {
    }
    if (r != 1) {
      const int e = r < 0 ? errno : ENOSPC;
      cut_group(s);
      output_failure(unit, "write", e);
    }
  }
}

void flush_or_fail(Stream& s, int unit) {
  if (s.grouping && s.olen > 0) lock_group(s, unit);
  if (flush_unit(s, unit)) return;
  output_failure(unit, "write", errno);
}

// ---- outputs written under a temporary name ----

// What stands under an output's name, looked at itself (a link is not
// followed to decide). An absent name, a regular file, a symbolic link
// (to a regular file, whose mode the replacement takes; or to anything
// else, a dangling one included) and a pipe are written under a temporary
// name that replaces them; their targets are never opened for writing. A
// device is written directly; anything else (a directory, a socket, a name
// that cannot be looked up) is opened directly too, which gives its
// failure the usual reason.
enum class Target { absent, regular, regular_link, replaceable, device, other };

Target look_up(const char* path, struct stat& st) noexcept {
  if (::lstat(path, &st) != 0) return errno == ENOENT ? Target::absent : Target::other;
  if (S_ISREG(st.st_mode)) return Target::regular;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Target::device;
  if (S_ISFIFO(st.st_mode)) return Target::replaceable;
  if (!S_ISLNK(st.st_mode)) return Target::other;
  struct stat to;
  if (::stat(path, &to) == 0 && S_ISREG(to.st_mode)) {
    st = to;
    return Target::regular_link;
  }
  return Target::replaceable;
}

// Whether the existing regular file path may be written, tested by opening
// it for writing without cutting it; false with errno set.
bool writable(const char* path) noexcept {
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Creates the unit's temporary file beside path (exclusively, with the mode
// a new file gets) and keeps its name in g_temps. Returns the descriptor,
// or -1 with errno set.
int create_temp(int unit, const char* path, size_t plen) noexcept {
  const void* slash = ::memrchr(path, '/', plen);
  const size_t dlen = slash ? static_cast<size_t>(static_cast<const char*>(slash) - path) + 1 : 0;
  const size_t blen = plen - dlen < temp_base_max ? plen - dlen : temp_base_max;
  char* t = g_temps[unit];
  std::memcpy(t, path, dlen);
  t[dlen] = '.';
  std::memcpy(t + dlen + 1, path + dlen, blen);
  std::memcpy(t + dlen + 1 + blen, ".tmp-", 5);
  char* x = t + dlen + 1 + blen + 5;
  x[6] = '\0';
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t state = 0;
  if (state == 0) {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    state = (static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
             (static_cast<uint64_t>(::getpid()) << 42)) |
            1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (int i = 0; i < 6; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      x[i] = letters[state % (sizeof letters - 1)];
    }
    const int fd = ::open(t, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  const int e = errno;
  t[0] = '\0';
  errno = e;
  return -1;
}

// Moves from to to unless a file of that name exists, with no moment in
// which one could appear unseen. Where the file system has no such rename,
// a hard link does it; without hard links, a look before the rename.
bool rename_new(const char* from, const char* to) noexcept {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(from, to) == 0) {
    ::unlink(from);
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return false;
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

// Puts a staged output in place: its bytes on the disk first, then the move.
// A failure is the fatal report; the temporary file is then left to
// abandon_unit.
void commit(Stream& s, int unit) {
  flush_or_fail(s, unit);
  while (::fsync(s.fd) != 0)
    if (errno != EINTR) output_failure(unit, "write", errno);
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) output_failure(unit, "write", errno);
  char path[max_path + 1];
  std::memcpy(path, g_names[unit], s.namelen);
  path[s.namelen] = '\0';
  const bool moved = s.replace ? ::rename(g_temps[unit], path) == 0 : rename_new(g_temps[unit], path);
  if (moved) g_temps[unit][0] = '\0';
  if (!moved) output_failure(unit, "close", errno);
}

// Ends an output of a failed run. A staged one: its temporary file is
// removed, and the name stays as it was. Otherwise the file is removed when
// it is this run's work (created by it, or partly rewritten) and still
// stands under its name: a regular file only, never a device, a pipe or a
// file that took its place. The watcher learns of the names whose output
// this run would have created.
void abandon_unit(int u) noexcept {
  Stream& s = g_units[u];
  char path[max_path + 1];
  std::memcpy(path, g_names[u], s.namelen);
  path[s.namelen] = '\0';
  bool removed = false;
  if (s.staged) {
    if (s.fd >= 0) ::close(s.fd);
    ::unlink(g_temps[u]);
    g_temps[u][0] = '\0';
    removed = s.created;
  } else {
    struct stat now_st;
    const bool remove = (s.created || s.wrote || s.olen > 0) && s.regular && ::lstat(path, &now_st) == 0 &&
                        now_st.st_dev == s.dev && now_st.st_ino == s.ino;
    if (s.fd >= 0) ::close(s.fd);
    removed = remove && ::unlink(path) == 0;
  }
  s = Stream{};
  if (removed && g_watcher) g_watcher->file_removed(path);
}

// Whether two names are one directory entry: the same last component in
// the same directory (a staged output is not yet under its name).
bool same_entry(const char* a, const char* b) noexcept {
  if (std::strcmp(a, b) == 0) return true;
  const char* sa = std::strrchr(a, '/');
  const char* sb = std::strrchr(b, '/');
  if (std::strcmp(sa ? sa + 1 : a, sb ? sb + 1 : b) != 0) return false;
  char da[max_path + 1], db[max_path + 1];
  auto dir_of = [](const char* p, const char* slash, char* d) {
    const size_t n = slash == nullptr ? 0 : slash == p ? 1 : static_cast<size_t>(slash - p);
    if (n == 0) {
      std::memcpy(d, ".", 2);
      return;
    }
    std::memcpy(d, p, n);
    d[n] = '\0';
  };
  dir_of(a, sa, da);
  dir_of(b, sb, db);
  struct stat x, y;
  return ::stat(da, &x) == 0 && ::stat(db, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Whether path names the file the unit is connected to.
bool connected_to(int unit, const char* path) noexcept {
  const Stream& s = g_units[unit];
  if (s.staged) {
    char name[max_path + 1];
    std::memcpy(name, g_names[unit], s.namelen);
    name[s.namelen] = '\0';
    return same_entry(path, name);
  }
  struct stat a, b;
  return ::stat(path, &a) == 0 && ::fstat(s.fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void close_unit(int unit, bool report) {
  Stream& s = g_units[unit];
  if (!s.connected) return;
  if (s.staged) {
    // Without a report the output cannot be known complete: it never
    // reaches its name.
    if (!report) {
      abandon_unit(unit);
      return;
    }
    commit(s, unit);
    s = Stream{};
    return;
  }
  if (s.dir == Dir::out) {
    if (report)
      flush_or_fail(s, unit);
    else
      flush_unit(s, unit);
  }
  if (s.standard) {
    s.last_write = false;
    return;
  }
  if (s.last_write && !s.append) {
    // Cut the file where writing stopped; a pipe or device cannot be cut.
    off_t here = ::lseek(s.fd, 0, SEEK_CUR);
    if (here >= 0) {
      struct stat st;
      if (::fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > here)
        while (::ftruncate(s.fd, here) != 0) {
          if (errno == EINTR) continue;
          if (report) output_failure(unit, "write", errno);
          break;
        }
    }
  }
  // A close can be the first to tell that written bytes did not reach the
  // file. The descriptor is gone either way.
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0 && errno != EINTR && report && s.dir == Dir::out) output_failure(unit, "write", errno);
  s = Stream{};
}

void close_all(bool report) {
  init();
  for (int u = 0; u < nunits; ++u)
    if (u != 0) close_unit(u, report);
  close_unit(0, false);
}

}  // namespace

bool is_connected(int unit) noexcept { return unit_ref(unit).connected; }

void flush_all() {
  init();
  for (int u = 0; u < nunits; ++u) {
    Stream& s = g_units[u];
    if (s.connected && s.dir == Dir::out && s.olen > 0) flush_or_fail(s, u);
  }
}

bool open(int unit, std::string_view name, Status st, Dir dir, bool append, bool err_branch) {
  Stream& s = unit_ref(unit);
  std::string_view nm = name;
  while (!nm.empty() && nm.back() == ' ') nm.remove_suffix(1);
  char path[max_path + 1];
  size_t plen = nm.size() < sizeof path - 1 ? nm.size() : sizeof path - 1;
  std::memcpy(path, nm.data(), plen);
  path[plen] = '\0';

  auto failed = [&](const char* msg) -> bool {
    // The report names the file the open was for, also when it is made
    // later (report_open_failure).
    Stream& t = g_units[unit];
    std::memcpy(g_names[unit], path, plen);
    t.namelen = plen;
    std::snprintf(g_open_report, sizeof g_open_report, "%s", msg);
    if (err_branch) return false;
    detail::fatal({"open", g_open_report, unit, false, detail::Xfer::none, nullptr});
  };
  auto system_failure = [&](int e) -> bool {
    std::snprintf(g_open_error, sizeof g_open_error, "%s", std::strerror(e));
    return failed(std::strerror(e));
  };
  auto kind_refused = [&]() -> bool {
    g_open_not_regular = true;
    std::snprintf(g_open_error, sizeof g_open_error, "%s", not_regular);
    return failed(not_regular);
  };

  // A name longer than the buffer is refused, never cut to another file's name.
  bool too_long = nm.size() > max_path;
  if (s.connected) {
    if (plen > 0 && !too_long && connected_to(unit, path)) return true;
    close_unit(unit, true);
  }
  g_open_error[0] = '\0';
  g_open_not_regular = false;
  if (plen == 0) return failed("null file name");
  if (too_long) return system_failure(ENAMETOOLONG);

  int flags = dir == Dir::in ? O_RDONLY : O_WRONLY;
  if (append) flags |= O_APPEND;
  bool created = false;
  bool device = false;
  int fd = -1;
  // An output written from its start goes to a temporary file and reaches
  // its name only when complete, where the status allows the open: new and
  // unknown for a missing name, old and unknown for one that exists. A
  // link or a pipe is never opened: without a temporary file that replaces
  // it, the open fails.
  if (dir == Dir::out && !append) {
    struct stat target;
    const Target t = look_up(path, target);
    device = t == Target::device;
    if (t == Target::absent && st != Status::old) {
      fd = create_temp(unit, path, plen);
      created = true;
    } else if ((t == Target::regular || t == Target::regular_link) && st != Status::fresh) {
      if (writable(path)) {
        fd = create_temp(unit, path, plen);
        // The replacement keeps the permissions of the file it replaces.
        if (fd >= 0) (void)!::fchmod(fd, target.st_mode & 0777);
      }
      if (fd < 0 && t == Target::regular_link) return system_failure(errno);
    } else if (t == Target::replaceable && st != Status::fresh) {
      fd = create_temp(unit, path, plen);
      if (fd < 0) return system_failure(errno);
    }
  }
  // Where no temporary file could be made, the file is opened as such:
  // never through a link, and an output other than a device without
  // waiting (a pipe put in place meanwhile, an appended file that is one).
  const bool staged = fd >= 0;
  if (!staged) {
    if (dir == Dir::out) flags |= O_NOFOLLOW | (device ? 0 : O_NONBLOCK);
    created = st == Status::fresh;
    if (st == Status::unknown) {
      // Knowing whether this run created the file tells what a failed run
      // must remove.
      fd = ::open(path, flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = ::open(path, flags | O_CLOEXEC);
    } else {
      if (st == Status::fresh) flags |= O_CREAT | O_EXCL;
      fd = ::open(path, flags | O_CLOEXEC, 0666);
    }
  }
  if (fd < 0) {
    int e = errno;
    struct stat here;
    if (append && ::lstat(path, &here) == 0 && !S_ISREG(here.st_mode)) return kind_refused();
    if (st == Status::fresh && e == EEXIST) return failed("'new' file exists");
    return system_failure(e);
  }
  struct stat info;
  const bool known = ::fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    // A directory holds no records: it cannot be opened as a file.
    ::close(fd);
    return system_failure(EISDIR);
  }
  // Records are appended to a regular file only; a file written directly
  // is a regular file or a device.
  if (known && dir == Dir::out && !staged && !S_ISREG(info.st_mode) &&
      (append || !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)))) {
    ::close(fd);
    return kind_refused();
  }
  s = Stream{};
  s.connected = true;
  s.fd = fd;
  s.dir = dir;
  s.append = append;
  s.line_flush = append;
  s.created = created;
  s.staged = staged;
  s.replace = st != Status::fresh;
  s.regular = known && S_ISREG(info.st_mode);
  s.dev = known ? info.st_dev : 0;
  s.ino = known ? info.st_ino : 0;
  std::memcpy(g_names[unit], path, plen);
  s.namelen = plen;
  if (g_watcher) g_watcher->file_opened({path, plen}, dir == Dir::out, append);
  return true;
}

void watch_streams(StreamWatcher* w) noexcept { g_watcher = w; }

int hold_temp(const char* path) noexcept {
  catch_ending_signals();
  const size_t n = std::strlen(path);
  if (n >= sizeof g_held[0]) return -1;
  for (int k = 0; k < held_max; ++k) {
    if (g_held_used[k]) continue;
    std::memcpy(g_held[k], path, n + 1);
    g_held_used[k] = 1;
    return k;
  }
  return -1;
}

void release_temp(int slot) noexcept {
  if (slot >= 0 && slot < held_max) g_held_used[slot] = 0;
}

void close(int unit) {
  unit_ref(unit);
  close_unit(unit, true);
}

std::string_view last_open_error() noexcept { return g_open_error; }

bool last_open_not_regular() noexcept { return g_open_not_regular; }

[[noreturn]] void report_open_failure(int unit) {
  unit_ref(unit);
  detail::fatal({"open", g_open_report, unit, false, detail::Xfer::none, nullptr});
}

void begin_group(int unit) {
  Stream& s = unit_ref(unit);
  if (!s.connected || !s.append || s.grouping) return;
  // Records before the group go out on their own.
  flush_or_fail(s, unit);
  s.grouping = true;
  s.lock_tried = s.locked = false;
  s.group_base = -1;
}

void end_group(int unit) {
  Stream& s = unit_ref(unit);
  if (!s.grouping) return;
  flush_or_fail(s, unit);
  if (s.locked) ::flock(s.fd, LOCK_UN);
  s.grouping = s.lock_tried = s.locked = false;
  s.group_base = -1;
}

bool open_to_read(int unit, std::string_view path, std::string& error) {
  if (open(unit, path, Status::old, Dir::in, false, true)) return true;
  const std::string_view why = last_open_error();
  error = std::string(path) + ": ";
  error += why.empty() ? std::string_view("cannot be opened") : why;
  return false;
}

[[noreturn]] void stop(int status) { throw Stop{status, false}; }

[[noreturn]] void stop(std::string_view text, int status) {
  init();
  // Output that cannot be written must end the run with the failure report,
  // not after a stop message that reads like success: write it out first.
  flush_all();
  detail::put(0, "STOP ", 5);
  detail::put(0, text.data(), text.size());
  detail::put(0, " statement executed", 19);
  detail::end_record(0, false);
  stop(status);
}

namespace {
// Ends every output file that is still open after a failed run.
void abandon_outputs() noexcept {
  for (int u = 0; u < nunits; ++u) {
    const Stream& s = g_units[u];
    if (s.connected && !s.standard && s.dir == Dir::out && !s.append) abandon_unit(u);
  }
}
}  // namespace

int finish_run(const Stop& st) noexcept {
  init();
  int status = st.status;
  bool report = !st.fatal;
  if (status != 0) abandon_outputs();
  try {
    close_all(report);
  } catch (const Stop& late) {
    // A flush that failed while closing: its report is written; what is
    // still open is incomplete.
    status = late.status;
    abandon_outputs();
    close_all(false);
  }
  g_in_fatal = false;
  g_lock_warned = false;
  return status;
}

namespace detail {

Walk::Ev walk_next(Walk& w, bool more_items, const Desc** d) {
  const Walk::Ev ev = w.next(more_items, d);
  if (ev == Walk::Ev::Error)
    fatal({"startio", "error in format", -1, false, Xfer::formatted, &w.layout()});
  return ev;
}

[[noreturn]] void fatal(const Failure& f) {
  init();
  g_in_fatal = true;
  // Whatever the program wrote before the report comes first.
  flush_unit(g_units[0], 0);
  char line[max_path + 200];
  auto emit = [&](int n) {
    if (n <= 0) return;
    const size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    (void)!::write(2, line, len);
    if (g_watcher) g_watcher->stderr_text(line, len, true);
  };
  emit(std::snprintf(line, sizeof line, "%s: %.*s\n", f.context, static_cast<int>(f.message.size()),
                     f.message.data()));
  if (f.unit < 0) {
    emit(std::snprintf(line, sizeof line, "apparent state: internal I/O\n"));
  } else {
    const Stream& s = g_units[f.unit];
    if (s.standard || s.namelen == 0)
      emit(std::snprintf(line, sizeof line, "apparent state: unit %d (unnamed)\n", f.unit));
    else
      emit(std::snprintf(line, sizeof line, "apparent state: unit %d named %.*s\n", f.unit,
                         static_cast<int>(s.namelen), g_names[f.unit]));
  }
  // Layout line and the words of the "lately" line.
  bool reading = f.reading;
  bool internal = f.unit < 0;
  const char* fmt = nullptr;
  if (f.kind == Xfer::none) {  // an open: the transfer before it
    if (last_io.kind == Xfer::list && !last_io.internal) fmt = "list io";
    if (last_io.kind == Xfer::none) {
      reading = false;
      internal = false;
    } else {
      reading = last_io.reading;
      internal = last_io.internal;
    }
  } else if (f.text_list_read) {
    if (last_io.kind == Xfer::list && !last_io.internal) fmt = "list io";
  } else if (f.kind == Xfer::list) {
    fmt = "list io";
  }
  if (fmt != nullptr)
    emit(std::snprintf(line, sizeof line, "last format: %s\n", fmt));
  else if (f.kind == Xfer::formatted && f.layout != nullptr)
    emit(std::snprintf(line, sizeof line, "last format: %.*s\n",
                       static_cast<int>(f.layout->text().size()), f.layout->text().data()));
  emit(std::snprintf(line, sizeof line, "lately %s sequential formatted %s IO\n",
                     reading ? "reading" : "writing", internal ? "internal" : "external"));
  throw Stop{fatal_status, true};
}

int peek(int unit) {
  Stream& s = g_units[unit];
  if (s.ipos < s.ilen) return static_cast<unsigned char>(g_in[unit][s.ipos]);
  if (!s.connected) return -1;
  if (s.fd == 0) {  // an interactive answer follows the prompt
    Stream& o = g_units[6];
    if (o.olen > 0) flush_or_fail(o, 6);
  }
  for (;;) {
    ssize_t r = ::read(s.fd, g_in[unit], bufsize);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fatal({"read", std::strerror(errno), unit, true, last_io.kind, nullptr});
    s.ipos = 0;
    s.ilen = static_cast<size_t>(r);
    break;
  }
  if (s.ilen == 0) return -1;
  return static_cast<unsigned char>(g_in[unit][0]);
}

void advance(int unit) noexcept {
  Stream& s = g_units[unit];
  if (s.ipos < s.ilen) ++s.ipos;
}

LineTake take_line(int unit, char* dst, size_t cap, size_t limit) {
  LineTake t;
  Stream& s = g_units[unit];
  for (;;) {
    if (s.ipos >= s.ilen && peek(unit) < 0) return t;  // end of the file
    t.any = true;
    const char* p = g_in[unit] + s.ipos;
    size_t avail = s.ilen - s.ipos;
    const void* lf = std::memchr(p, '\n', avail);
    size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : avail;
    if (t.copied < cap) {
      size_t k = n < cap - t.copied ? n : cap - t.copied;
      std::memcpy(dst + t.copied, p, k);
      t.copied += k;
    }
    t.length += n;
    s.ipos += n;
    if (lf) {
      ++s.ipos;
      t.eol = true;
      return t;
    }
    if (t.length > limit) return t;
  }
}

std::string_view buffered(int unit) noexcept {
  const Stream& s = g_units[unit];
  return {g_in[unit] + s.ipos, s.ilen - s.ipos};
}

void consume(int unit, size_t n) noexcept { g_units[unit].ipos += n; }

bool eof_flag(int unit) noexcept { return unit_ref(unit).eof; }
void set_eof_flag(int unit) noexcept { unit_ref(unit).eof = true; }

void put(int unit, const char* p, size_t n) {
  Stream& s = unit_ref(unit);
  if (s.connected && s.dir == Dir::in)
    fatal({"write", "unit opened for reading", unit, false, last_io.kind, nullptr});
  // Every message goes through here: the run's record keeps them.
  if (unit == err_unit && g_watcher) g_watcher->stderr_text(p, n, false);
  while (n > 0) {
    size_t room = bufsize - s.olen;
    if (room == 0) {
      flush_or_fail(s, unit);
      room = bufsize;
    }
    size_t k = n < room ? n : room;
    std::memcpy(g_out[unit] + s.olen, p, k);
    s.wrote = true;
    s.olen += k;
    p += k;
    n -= k;
  }
}

void end_record(int unit, bool no_newline) {
  Stream& s = unit_ref(unit);
  if (!no_newline) put(unit, "\n", 1);
  // The records of a group wait for its end.
  if (no_newline || (s.line_flush && !s.grouping)) flush_or_fail(s, unit);
}

void mark_write(int unit) noexcept { unit_ref(unit).last_write = true; }

std::string_view name(int unit) noexcept {
  const Stream& s = unit_ref(unit);
  return {g_names[unit], s.namelen};
}

}  // namespace detail
}  // namespace vx
