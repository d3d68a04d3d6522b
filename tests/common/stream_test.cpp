#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_program.hpp"
#include "stream.hpp"
#include "stream_lines.hpp"

using namespace vx;
using vxtest::put_line;
using vxtest::read_file;
using vxtest::run_in_child;
using vxtest::TempDir;
using vxtest::write_file;
namespace fs = std::filesystem;

namespace {

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// Each test runs in its own temporary working directory.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_); }
  TempDir dir_;
  fs::path old_;
};

}  // namespace

TEST_F(StreamTest, OpenStatuses) {
  write_file("there", "x\n");
  EXPECT_FALSE(vx::open(3, "there", Status::fresh, Dir::out, false, true));  // new: must not exist
  EXPECT_FALSE(vx::open(3, "missing", Status::old, Dir::in, false, true));   // old: must exist
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_TRUE(vx::open(3, "made   ", Status::unknown, Dir::out, false, true));  // trailing blanks dropped
  vx::close(3);
  EXPECT_TRUE(fs::exists("made"));
  EXPECT_TRUE(vx::open(3, "brandnew", Status::fresh, Dir::out, false, true));
  vx::close(3);
  EXPECT_EQ(read_file("brandnew"), "");
  EXPECT_FALSE(vx::open(3, "   ", Status::old, Dir::in, false, true));  // null file name
  fs::create_directory("adir");
  EXPECT_FALSE(vx::open(3, "adir", Status::old, Dir::in, false, true));  // a directory is not a file
  EXPECT_FALSE(is_connected(3));
}

TEST_F(StreamTest, OverlongNameIsRefusedNotCut) {
  // Beyond the system's path limit; cut, it would name the file "abc".
  std::string name;
  for (int i = 0; i < 2100; ++i) name += "./";
  name += "abcdef";
  ASSERT_GT(name.size(), vx::max_path);
  EXPECT_FALSE(vx::open(3, name, Status::unknown, Dir::out, false, true));
  EXPECT_FALSE(fs::exists("abc"));
  EXPECT_FALSE(is_connected(3));
}

TEST_F(StreamTest, OpenOldForWritingOfReadOnlyFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  write_file("ro", "x\n");
  chmod("ro", 0444);
  EXPECT_FALSE(vx::open(3, "ro", Status::old, Dir::out, false, true));
}

TEST_F(StreamTest, CloseCutsRewrittenFileAtWrittenLength) {
  write_file("f", lines(1, 100));
  ASSERT_TRUE(vx::open(4, "f", Status::old, Dir::out));
  for (int i = 1; i <= 10; ++i) put_line(4, "line " + std::to_string(i));
  vx::close(4);
  EXPECT_EQ(read_file("f"), lines(1, 10));
}

TEST_F(StreamTest, AppendKeepsOldContent) {
  write_file("log", "old\n");
  ASSERT_TRUE(vx::open(9, "log", Status::unknown, Dir::out, true));
  put_line(9, "new");
  vx::close(9);
  EXPECT_EQ(read_file("log"), "old\nnew\n");
  ASSERT_TRUE(vx::open(9, "log2", Status::unknown, Dir::out, true));  // missing: created
  put_line(9, "first");
  vx::close(9);
  EXPECT_EQ(read_file("log2"), "first\n");
}

TEST_F(StreamTest, ReopeningTheConnectedFileChangesNothing) {
  ASSERT_TRUE(vx::open(7, "g", Status::fresh, Dir::out));
  put_line(7, "one");
  // Same file under another name: still connected, nothing lost, nothing cut.
  ASSERT_TRUE(vx::open(7, "./g", Status::old, Dir::out));
  put_line(7, "two");
  vx::close(7);
  EXPECT_EQ(read_file("g"), "one\ntwo\n");
  // Another file on a connected unit closes the first one.
  ASSERT_TRUE(vx::open(7, "h", Status::fresh, Dir::out));
  put_line(7, "x");
  ASSERT_TRUE(vx::open(7, "k", Status::fresh, Dir::out));
  vx::close(7);
  EXPECT_EQ(read_file("h"), "x\n");
  vx::close(7);  // closing a free unit does nothing
}

TEST_F(StreamTest, ReadBytesAndEndOfFile) {
  write_file("in", "ab");
  ASSERT_TRUE(vx::open(1, "in", Status::old, Dir::in));
  EXPECT_EQ(detail::peek(1), 'a');
  detail::advance(1);
  EXPECT_EQ(detail::peek(1), 'b');
  detail::advance(1);
  EXPECT_EQ(detail::peek(1), -1);
  EXPECT_FALSE(detail::eof_flag(1));
  detail::set_eof_flag(1);
  EXPECT_TRUE(detail::eof_flag(1));
  vx::close(1);
  ASSERT_TRUE(vx::open(1, "in", Status::old, Dir::in));
  EXPECT_FALSE(detail::eof_flag(1));  // cleared by closing and opening again
  vx::close(1);
}

TEST(Stop, WithAndWithoutText) {
  auto ok = run_in_child([] { stop("OK"); });
  EXPECT_EQ(ok.err, "STOP OK statement executed\n");
  EXPECT_EQ(ok.out, "");
  EXPECT_EQ(ok.status, 0);
  auto silent = run_in_child([] { stop(); });
  EXPECT_EQ(silent.err, "");
  EXPECT_EQ(silent.status, 0);
  auto failed = run_in_child([] { stop(1); });
  EXPECT_EQ(failed.status, 1);
}

TEST(Stop, FlushesAndClosesOpenStreams) {
  TempDir d;
  static fs::path target;
  target = d / "out";
  auto r = run_in_child([] {
    vx::open(7, target.string(), Status::fresh, Dir::out);
    put_line(7, "kept");
    put_line(6, "to stdout");
    stop("OK");
  });
  EXPECT_EQ(r.out, "to stdout\n");
  EXPECT_EQ(read_file(target), "kept\n");
}

TEST(FatalReport, OpensWithoutBranch) {
  TempDir d;
  const std::string missing = (d / "missing.raw").string();
  const std::string exists = (d / "x.gsas").string();
  write_file(exists, "");
  struct Row {
    int unit;
    std::string name;
    Status status;
    Dir dir;
    std::string report;
  };
  const Row rows[] = {
      {1, missing, Status::old, Dir::in,
       "open: No such file or directory\napparent state: unit 1 named " + missing +
           "\nlately writing sequential formatted external IO\n"},
      {7, exists, Status::fresh, Dir::out,
       "open: 'new' file exists\napparent state: unit 7 named " + exists +
           "\nlately writing sequential formatted external IO\n"},
      {2, "    ", Status::old, Dir::in,
       "open: null file name\napparent state: unit 2 (unnamed)\nlately writing sequential formatted external IO\n"},
  };
  for (const Row& r : rows) {
    detail::last_io = {};  // no transfer before the open
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      vx::open(r.unit, r.name, r.status, r.dir);
    } catch (const vx::Stop& stop) {
      status = vx::finish_run(stop);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.report) << r.name;
    EXPECT_EQ(status, fatal_status) << r.name;
  }
}

TEST(FatalReport, FailedWriteIsNotASuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto r = run_in_child([] {
    vx::open(7, "/dev/full", Status::old, Dir::out);
    put_line(7, "data");
    vx::close(7);
    stop("OK");
  });
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "write: No space left on device");
  EXPECT_EQ(r.err.find("STOP OK"), std::string::npos);
  EXPECT_EQ(r.status, 1);
  // Left to the stop: the failure still comes before any stop message.
  r = run_in_child([] {
    vx::open(7, "/dev/full", Status::old, Dir::out);
    put_line(7, "data");
    stop("OK");
  });
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "write: No space left on device");
  EXPECT_EQ(r.err.find("STOP OK"), std::string::npos);
  EXPECT_EQ(r.status, 1);
}

// A run killed in the middle of its group (SIGKILL can end a write where a
// page of the file ends) leaves a last line without its end: the next group
// starts on a line of its own, the remnant kept as it is.
TEST_F(StreamTest, AGroupAfterATornLineStartsOnALineOfItsOwn) {
  for (const char* before : {"whole\n", "whole\ntor", ""}) {
    write_file("log", before);
    ASSERT_TRUE(vx::open(9, "log", Status::unknown, Dir::out, true, true));
    begin_group(9);
    put_line(9, "one");
    put_line(9, "two");
    end_group(9);
    vx::close(9);
    const std::string text = before;
    const std::string line_end = !text.empty() && text.back() != '\n' ? "\n" : "";
    EXPECT_EQ(read_file("log"), text + line_end + "one\ntwo\n") << before;
  }
}

TEST_F(StreamTest, AGroupOfRecordsIsWrittenWholeUnderTheFilesLock) {
  write_file("log", "before\n");
  ASSERT_TRUE(vx::open(9, "log", Status::unknown, Dir::out, true, true));
  put_line(9, "single");  // an appended record goes out at once
  EXPECT_EQ(read_file("log"), "before\nsingle\n");
  // Another process holds the lock for a while, then appends its own
  // record: the group waits for it and follows that record.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open("log", O_WRONLY | O_APPEND);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::usleep(300000);
    (void)!::write(fd, "theirs\n", 7);
    ::_exit(0);  // the lock goes with the process
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  begin_group(9);
  put_line(9, "one");
  put_line(9, "two");
  EXPECT_EQ(read_file("log"), "before\nsingle\n");  // held until the group ends
  end_group(9);
  EXPECT_EQ(read_file("log"), "before\nsingle\ntheirs\none\ntwo\n");
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // The lock is given back: another process takes it at once.
  const int fd = ::open("log", O_WRONLY | O_APPEND);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  ::close(ready[0]);
  ::close(ready[1]);
  vx::close(9);
  // A group on a unit that is not appended to changes nothing.
  ASSERT_TRUE(vx::open(7, "plain", Status::unknown, Dir::out, false, true));
  begin_group(7);
  put_line(7, "x");
  end_group(7);
  vx::close(7);
  EXPECT_EQ(read_file("plain"), "x\n");
}
