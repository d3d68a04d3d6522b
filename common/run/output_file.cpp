#include "output_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "stream.hpp"

namespace vx {
namespace {

const char* const exists_text = "file exists (give --force to replace it)";

bool write_all(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes content to fd (then fsync when sync) and closes it, the descriptor
// gone either way; false with why the system's reason for the first failure.
bool write_and_close(int fd, std::string_view content, bool sync, std::string& why) {
  bool ok = write_all(fd, content);
  if (ok && sync) {
    int r;
    while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    ok = r == 0;
  }
  int err = errno;
  const bool closed = ::close(fd) == 0;
  if (ok && !closed) err = errno;
  if (!ok || !closed) why = std::strerror(err);
  return ok && closed;
}

// ".NAME.tmp-XXXXXX" in the target's directory; a long NAME is cut so that
// the temporary name still fits where the target's does.
std::string temp_template(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  return dir + "." + base + ".tmp-XXXXXX";
}

// Renames from to to unless to exists, without a moment in which another
// process could create to unseen. Filesystems without an atomic
// no-replace rename get a hard link instead, and those without hard links
// a check before the rename.
bool rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return false;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

OutputFile::~OutputFile() { drop_temp(); }

void OutputFile::drop_temp() noexcept {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  release_temp(held_);
  held_ = -1;
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : path_(std::move(o.path_)),
      temp_(std::move(o.temp_)),
      device_content_(std::move(o.device_content_)),
      held_(o.held_),
      replace_(o.replace_),
      device_(o.device_) {
  o.temp_.clear();
  o.held_ = -1;
  o.device_ = false;
}

bool OutputFile::stage(const std::string& path, std::string_view content, const OutputRules& rules,
                       std::string& why) {
  drop_temp();
  device_ = false;
  device_content_.clear();
  path_ = path;
  replace_ = rules.replace;
  if (path.empty()) {
    why = "empty file name";
    return false;
  }
  struct stat target;
  if (::stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) {
      why = "is a directory";
      return false;
    }
    for (const std::string& in : rules.inputs) {
      struct stat st;
      if (::stat(in.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
        why = "is an input of this run; it is never replaced";
        return false;
      }
    }
    if (!rules.replace) {
      why = exists_text;
      return false;
    }
  }
  // A device under the name itself (/dev/null, a terminal) is written
  // directly, at the commit: a file renamed over it would replace the device.
  struct stat here;
  device_ = ::lstat(path.c_str(), &here) == 0 && (S_ISCHR(here.st_mode) || S_ISBLK(here.st_mode));
  if (device_) {
    device_content_ = content;
    return true;
  }
  std::string name = temp_template(path);
  // Held for removal should an ending signal stop the program before the
  // commit. The signals wait while the file is made and held: one that came
  // during the making would otherwise be taken as the call returns, before
  // the name is held.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int fd = ::mkstemp(name.data());
  const int made_errno = errno;
  if (fd >= 0) held_ = hold_temp(name.c_str());
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    why = std::strerror(made_errno);
    return false;
  }
  temp_ = name;
  // The file gets the permissions any new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)!::fchmod(fd, 0666 & ~mask);
  // On the disk before it is renamed into place: a power loss leaves the
  // old file or the new one, never an empty one under the name.
  if (!write_and_close(fd, content, true, why)) {
    drop_temp();
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& why) {
  if (device_) {
    device_ = false;
    const std::string content = std::move(device_content_);
    device_content_.clear();
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      why = std::strerror(errno);
      return false;
    }
    return write_and_close(fd, content, false, why);
  }
  if (temp_.empty()) {
    why = "nothing staged";
    return false;
  }
  const bool ok = replace_ ? ::rename(temp_.c_str(), path_.c_str()) == 0 : rename_new(temp_, path_);
  if (ok)
    temp_.clear();  // moved into place: nothing left to remove
  else
    why = errno == EEXIST ? exists_text : std::strerror(errno);
  drop_temp();
  return ok;
}

bool write_output_file(const std::string& path, std::string_view content, const OutputRules& rules,
                       std::string& why) {
  OutputFile f;
  return f.stage(path, content, rules, why) && f.commit(why);
}

}  // namespace vx
