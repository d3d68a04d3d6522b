// Failures the system seldom gives on demand, injected into the record
// library: this program is linked with close, ftruncate and flock wrapped
// (-Wl,--wrap), and each wrapper fails for the file a test names.
//  - a close or a cut (ftruncate) that fails is the fatal I/O error report,
//    never a success;
//  - a file system without locks still gets each group in one write, and
//    standard error says once that it was written without the lock.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "stream.hpp"
#include "stream_lines.hpp"

extern "C" {
int __real_close(int fd);
int __real_ftruncate(int fd, off_t length);
int __real_flock(int fd, int op);
}

namespace {

// The file whose close or cut fails (by device and inode), and how.
struct Fault {
  dev_t dev = 0;
  ino_t ino = 0;
  bool close = false, cut = false;
  int flock_errno = 0;  // every flock fails with it
} g_fault;

bool targeted(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == g_fault.dev && st.st_ino == g_fault.ino;
}

void aim_at(const char* path) {
  struct stat st;
  ASSERT_EQ(::stat(path, &st), 0) << path;
  g_fault.dev = st.st_dev;
  g_fault.ino = st.st_ino;
}

}  // namespace

extern "C" {
int __wrap_close(int fd) {
  const bool fail = g_fault.close && targeted(fd);
  const int r = __real_close(fd);
  if (!fail) return r;
  errno = EIO;
  return -1;
}
int __wrap_ftruncate(int fd, off_t length) {
  if (g_fault.cut && targeted(fd)) {
    errno = EIO;
    return -1;
  }
  return __real_ftruncate(fd, length);
}
int __wrap_flock(int fd, int op) {
  if (g_fault.flock_errno != 0 && !(op & LOCK_UN)) {
    errno = g_fault.flock_errno;
    return -1;
  }
  return __real_flock(fd, op);
}
}

using namespace vx;
using vxtest::put_line;
using vxtest::read_file;
using vxtest::run_in_child;
using vxtest::TempDir;
using vxtest::write_file;
namespace fs = std::filesystem;

namespace {

std::string report(const char* what, const std::string& name) {
  return std::string(what) + "\napparent state: unit 7 named " + name +
         "\nlately writing sequential formatted external IO\n";
}

class StreamFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    g_fault = Fault{};
  }
  void TearDown() override {
    g_fault = Fault{};
    fs::current_path(old_);
  }
  TempDir dir_;
  fs::path old_;
};

// A name whose temporary file's name would exceed the longest path, so
// that the output is written in place: its cut at the close is real. The
// tree is removed level by level (its whole path is too long for one call).
struct InPlace {
  std::vector<std::string> dirs;
  std::string name;
  InPlace() {
    std::string dir;
    while (dir.size() < 4000) {
      dir += std::string(200, 'd') + "/";
      fs::create_directory(dir);
      dirs.push_back(dir);
    }
    name = dir + std::string(4090 - dir.size(), 'f');
  }
  ~InPlace() {
    std::error_code ec;
    fs::remove(name, ec);
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) fs::remove(*d, ec);
  }
};

}  // namespace

TEST_F(StreamFaults, AFailedCloseIsTheFatalReport) {
  // A file written under a temporary name, an appended one, a device.
  write_file("appended", "");
  static std::string name;
  for (const char* n : {"staged", "appended", "/dev/null"}) {
    SCOPED_TRACE(n);
    name = n;
    if (name == "staged") {
      // The temporary file is the one closed: aimed at once it exists.
      auto r = run_in_child([] {
        vx::open(7, name, Status::unknown, Dir::out);
        put_line(7, "data");
        for (const auto& e : fs::directory_iterator("."))
          if (e.path().filename().string().rfind(".staged.tmp-", 0) == 0) aim_at(e.path().c_str());
        g_fault.close = true;
        vx::close(7);
        stop("OK");
      });
      EXPECT_EQ(r.err, report("write: Input/output error", name));
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(fs::exists("staged"));
      continue;
    }
    aim_at(n);
    g_fault.close = true;
    auto r = run_in_child([] {
      vx::open(7, name, Status::old, Dir::out, name == "appended");
      put_line(7, "data");
      vx::close(7);
      stop("OK");
    });
    EXPECT_EQ(r.err, report("write: Input/output error", name));
    EXPECT_EQ(r.status, 1);
    g_fault.close = false;
  }
  EXPECT_EQ(read_file("appended"), "data\n");  // an appended file is never removed
}

TEST_F(StreamFaults, AFailedCutIsTheFatalReport) {
  const InPlace tree;
  static std::string name;
  name = tree.name;
  write_file(name, "an older and longer content\n");
  aim_at(name.c_str());
  g_fault.cut = true;
  auto r = run_in_child([] {
    vx::open(7, name, Status::old, Dir::out);
    put_line(7, "new");
    vx::close(7);
    stop("OK");
  });
  EXPECT_EQ(r.err, report("write: Input/output error", name));
  EXPECT_EQ(r.status, 1);
  // Written in place and incomplete: removed, as after any failure.
  EXPECT_FALSE(fs::exists(name));
  // Without the fault the same output is cut where writing stopped.
  write_file(name, "an older and longer content\n");
  g_fault.cut = false;
  r = run_in_child([] {
    vx::open(7, name, Status::old, Dir::out);
    put_line(7, "new");
    vx::close(7);
    stop(0);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(name), "new\n");
}

TEST_F(StreamFaults, WithoutLocksAGroupIsStillOneWriteAndSaidOnce) {
  for (int e : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(e);
    fs::remove("log");
    g_fault.flock_errno = e;
    auto r = run_in_child([] {
      vx::open(9, "log", Status::unknown, Dir::out, true);
      for (int g = 0; g < 2; ++g) {
        begin_group(9);
        put_line(9, "heading");
        put_line(9, "body");
        end_group(9);
      }
      stop(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string(" Warning: cannot lock log: ") + std::strerror(e) +
                         "; its records are appended unlocked\n");
    EXPECT_EQ(read_file("log"), "heading\nbody\nheading\nbody\n");
  }
  // Any other failure of the lock is the fatal report.
  g_fault.flock_errno = EBADF;
  auto r = run_in_child([] {
    vx::open(9, "log", Status::unknown, Dir::out, true);
    begin_group(9);
    put_line(9, "heading");
    end_group(9);
    stop(0);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "lock: Bad file descriptor");
}
