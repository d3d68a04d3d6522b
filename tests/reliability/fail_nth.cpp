// Preloaded into a whole run of a built program (LD_PRELOAD): counts the
// calls of write, close, ftruncate, fsync and flock the program makes, and
// makes one of them fail.
//
//   VX_FAIL_LOG=FILE     one line per call, appended to FILE: "CALL N FD
//                        MODE TARGET" (N counts the calls of CALL from 1;
//                        MODE is r for a descriptor open for reading only,
//                        w otherwise; TARGET is what it is open on), with
//                        " FAILED" or " SHORT" after a call that was made to.
//   VX_FAIL_CALL=CALL    write, close, ftruncate, fsync or flock
//   VX_FAIL_NTH=N        the Nth call of CALL fails (0: every call does)
//   VX_FAIL_ERRNO=NAME   EIO (the default), ENOSPC, EDQUOT, ENOLCK, EOPNOTSUPP
//   VX_FAIL_MODE=short   write only: the Nth write writes half its bytes (at
//                        least one) and returns that count: a short write,
//                        which is no failure.
//   VX_FAIL_MODE=full    write only: the disk fills at the Nth write: the
//                        first write to a regular file from then on writes
//                        half its bytes, and every later one fails with
//                        VX_FAIL_ERRNO (ENOSPC by default). Standard output
//                        and error are left alone.
//   VX_FAIL_ALSO=CALL    every call of CALL fails as well, with EIO (with a
//                        full disk: a file that cannot be cut back either).
//
// A failed close releases the descriptor all the same, as the system's does.
// The log is written with the system call itself, so it counts nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Call { k_write, k_close, k_ftruncate, k_fsync, k_flock, k_calls };
const char* const call_names[k_calls] = {"write", "close", "ftruncate", "fsync", "flock"};

struct Settings {
  int call = -1;    // the call to fail, or -1
  int also = -1;    // a call that fails every time, or -1
  long nth = 0;     // its number; 0 every call
  int error = EIO;  // errno of a failure
  bool short_write = false, full_disk = false;
  int log = -1;
};

Settings read_settings() {
  Settings s;
  const char* call = std::getenv("VX_FAIL_CALL");
  for (int k = 0; call && k < k_calls; ++k)
    if (std::strcmp(call, call_names[k]) == 0) s.call = k;
  const char* also = std::getenv("VX_FAIL_ALSO");
  for (int k = 0; also && k < k_calls; ++k)
    if (std::strcmp(also, call_names[k]) == 0) s.also = k;
  if (const char* nth = std::getenv("VX_FAIL_NTH")) s.nth = std::strtol(nth, nullptr, 10);
  if (const char* mode = std::getenv("VX_FAIL_MODE")) {
    s.short_write = std::strcmp(mode, "short") == 0;
    s.full_disk = std::strcmp(mode, "full") == 0;
  }
  if (s.full_disk) s.error = ENOSPC;
  if (const char* e = std::getenv("VX_FAIL_ERRNO")) {
    const struct {
      const char* name;
      int value;
    } known[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}};
    for (const auto& k : known)
      if (std::strcmp(e, k.name) == 0) s.error = k.value;
  }
  if (const char* log = std::getenv("VX_FAIL_LOG"))
    s.log = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  return s;
}

const Settings& settings() {
  static const Settings s = read_settings();
  return s;
}

long counts[k_calls];
bool disk_full = false;

void note(Call k, int fd, const char* what) {
  if (settings().log < 0) return;
  char link[64], to[512], line[640];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, to, sizeof to - 1);
  to[n < 0 ? 0 : n] = '\0';
  const int flags = ::fcntl(fd, F_GETFL);
  const char mode = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY ? 'r' : 'w';
  const int len = std::snprintf(line, sizeof line, "%s %ld %d %c %s%s\n", call_names[k], counts[k], fd, mode,
                                n < 0 ? "?" : to, what);
  if (len > 0)
    ::syscall(SYS_write, settings().log, line, static_cast<size_t>(len) < sizeof line ? len : sizeof line - 1);
}

// Counts a call of k; whether it is the one to fail outright.
bool counted_fails(Call k) {
  const Settings& s = settings();
  ++counts[k];
  if (s.also == k) return true;
  return s.call == k && !s.short_write && !s.full_disk && (s.nth == 0 || counts[k] == s.nth);
}

bool regular_file(int fd) {
  struct stat st;
  return fd > 2 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The next definition of name: the system's.
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int failed(Call k, int fd) {
  note(k, fd, " FAILED");
  errno = settings().also == k ? EIO : settings().error;
  return -1;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  const Settings& s = settings();
  if (counted_fails(k_write)) return failed(k_write, fd);
  const bool aimed = s.call == k_write && counts[k_write] >= s.nth;
  if (aimed && s.short_write && counts[k_write] == s.nth && n > 1) {
    note(k_write, fd, " SHORT");
    return real(fd, buf, n / 2);
  }
  if (aimed && s.full_disk && regular_file(fd)) {
    if (disk_full || n <= 1) return failed(k_write, fd);
    disk_full = true;
    note(k_write, fd, " SHORT");
    return real(fd, buf, n / 2);
  }
  note(k_write, fd, "");
  return real(fd, buf, n);
}

int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  const bool fail = counted_fails(k_close);
  note(k_close, fd, fail ? " FAILED" : "");
  const int r = real(fd);
  if (!fail) return r;
  errno = settings().also == k_close ? EIO : settings().error;
  return -1;
}

int ftruncate(int fd, off_t length) __THROW {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  if (counted_fails(k_ftruncate)) return failed(k_ftruncate, fd);
  note(k_ftruncate, fd, "");
  return real(fd, length);
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  if (counted_fails(k_fsync)) return failed(k_fsync, fd);
  note(k_fsync, fd, "");
  return real(fd);
}

int flock(int fd, int op) __THROW {
  static const auto real = next<int (*)(int, int)>("flock");
  if (counted_fails(k_flock)) return failed(k_flock, fd);
  note(k_flock, fd, "");
  return real(fd, op);
}

}  // extern "C"
