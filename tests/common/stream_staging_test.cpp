// Outputs opened by name for writing reach their names only when complete:
// until the close they are written under a hidden temporary name beside
// them, and a failed run leaves the names as they were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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

// More than one buffer of lines, so that bytes reach the file before the close.
void put_many(int unit) {
  for (int i = 0; i < 5000; ++i) put_line(unit, "line " + std::to_string(i));
}

std::string many() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// The names in the working directory that are temporary files of outputs.
std::vector<std::string> temporaries() {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.' && n.find(".tmp-") != std::string::npos) found.push_back(n);
  }
  return found;
}

mode_t mode_of(const char* path) {
  struct stat st;
  EXPECT_EQ(::stat(path, &st), 0) << path;
  return st.st_mode & 0777;
}

class Staging : public ::testing::Test {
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

TEST_F(Staging, NewOutputIsHiddenUntilClosed) {
  const mode_t mask = ::umask(027);
  for (Status st : {Status::fresh, Status::unknown}) {
    ASSERT_TRUE(vx::open(7, "run1.raw", st, Dir::out, false, true));
    EXPECT_EQ(detail::name(7), "run1.raw");
    put_many(7);
    EXPECT_FALSE(fs::exists(fs::symlink_status("run1.raw")));
    const std::vector<std::string> t = temporaries();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].substr(0, 14), ".run1.raw.tmp-") << t[0];
    EXPECT_EQ(t[0].size(), 20u) << t[0];
    vx::close(7);
    EXPECT_EQ(read_file("run1.raw"), many());
    EXPECT_EQ(mode_of("run1.raw"), 0640u);  // what a new file gets under the umask
    EXPECT_TRUE(temporaries().empty());
    fs::remove("run1.raw");
  }
  ::umask(mask);

  // The longest name a directory takes: the temporary name is cut to fit.
  const std::string longest(250, 'n');
  ASSERT_TRUE(vx::open(7, longest + ".gsas", Status::fresh, Dir::out, false, true));
  put_line(7, "x");
  vx::close(7);
  EXPECT_EQ(read_file(longest + ".gsas"), "x\n");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Staging, ReplacesAFileOrALinkAtTheClose) {
  // The link itself is replaced; the file it points to stays as it was.
  struct Row {
    Status status;
    bool through_link;
  };
  for (const Row r : {Row{Status::old, false}, Row{Status::old, true}, Row{Status::unknown, false},
                      Row{Status::unknown, true}}) {
    SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(r.status) << " link " << r.through_link);
    write_file("target", "old\n");
    ::chmod("target", 0640);
    const char* name = r.through_link ? "link" : "target";
    if (r.through_link) fs::create_symlink("target", "link");
    ASSERT_TRUE(vx::open(7, name, r.status, Dir::out, false, true));
    put_many(7);
    EXPECT_EQ(read_file(name), "old\n");
    vx::close(7);
    EXPECT_EQ(read_file(name), many());
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_EQ(mode_of(name), 0640u);
    EXPECT_EQ(read_file("target"), r.through_link ? "old\n" : many());
    EXPECT_TRUE(temporaries().empty());
    fs::remove("target");
    fs::remove("link");
  }
}

TEST_F(Staging, NewOutputNeverReplacesAFileThatAppeared) {
  static const char* appeared;
  for (const char* kind : {"file", "dangling link"}) {
    appeared = kind;
    auto r = run_in_child([] {
      vx::open(7, "run1.raw", Status::fresh, Dir::out);
      put_line(7, "ours");
      if (std::string(appeared) == "file")
        write_file("run1.raw", "theirs\n");
      else
        fs::create_symlink("nowhere", "run1.raw");
      vx::close(7);
      stop("OK");
    });
    EXPECT_EQ(r.err,
              "close: File exists\napparent state: unit 7 named run1.raw\n"
              "lately writing sequential formatted external IO\n")
        << kind;
    EXPECT_EQ(r.status, fatal_status);
    if (std::string(kind) == "file")
      EXPECT_EQ(read_file("run1.raw"), "theirs\n");
    else
      EXPECT_EQ(fs::read_symlink("run1.raw"), "nowhere");
    EXPECT_TRUE(temporaries().empty());
    fs::remove("run1.raw");
  }
}

TEST_F(Staging, OnlyADeviceIsWrittenDirectly) {
  // A device itself is written as such.
  ASSERT_TRUE(vx::open(7, "/dev/null", Status::old, Dir::out, false, true));
  put_many(7);
  vx::close(7);
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  ASSERT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(temporaries().empty());

  // A pipe, and a link to a device, to a pipe, to a directory or to
  // nothing: replaced at the close, what a link points to left alone. A
  // pipe is never opened: an open that waited for a reader would end the
  // test by its alarm.
  ::alarm(60);
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_directory("dir");
  for (const char* to : {"", "/dev/null", "pipe", "dir", "nowhere"}) {
    SCOPED_TRACE(*to ? std::string("a link to ") + to : std::string("a pipe"));
    auto plant = [&] {
      if (*to)
        fs::create_symlink(to, "out");
      else
        ASSERT_EQ(::mkfifo("out", 0600), 0);
    };
    for (Status status : {Status::old, Status::unknown}) {
      plant();
      ASSERT_TRUE(vx::open(7, "out", status, Dir::out, false, true)) << last_open_error();
      put_line(7, "ours");
      vx::close(7);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("out")));
      EXPECT_EQ(read_file("out"), "ours\n");
      fs::remove("out");
    }
    // A new output refuses the name, whatever stands there.
    plant();
    EXPECT_FALSE(vx::open(7, "out", Status::fresh, Dir::out, false, true));
    fs::remove("out");
  }
  ::alarm(0);
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(fs::is_empty("dir"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("nowhere")));
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Staging, WithoutRoomForATemporaryFileTheOutputIsWrittenInPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write in any directory";
  // A writable file in a directory that takes no new file: rewritten as
  // such, as it always was; a new file there fails with the usual reason.
  fs::create_directory("closed");
  write_file("closed/out", "old\n");
  fs::permissions("closed/out", fs::perms(0666));
  fs::permissions("closed", fs::perms(0555));
  ASSERT_TRUE(vx::open(7, "closed/out", Status::old, Dir::out, false, true));
  put_line(7, "new");
  vx::close(7);
  EXPECT_EQ(read_file("closed/out"), "new\n");
  EXPECT_FALSE(vx::open(7, "closed/other", Status::fresh, Dir::out, false, true));
  EXPECT_EQ(last_open_error(), "Permission denied");
  fs::permissions("closed", fs::perms(0755));
}

namespace {
struct Removals : StreamWatcher {
  std::vector<std::string> removed;
  void file_opened(std::string_view, bool, bool) override {}
  void file_removed(std::string_view name) override { removed.emplace_back(name); }
  void stderr_text(const char*, size_t, bool) override {}
};
}  // namespace

TEST_F(Staging, FailedRunLeavesTheNamesAsTheyWere) {
  write_file("old.gsas", "old result\n");
  write_file("old.inst", "old parameters\n");
  Removals w;
  watch_streams(&w);
  ASSERT_TRUE(vx::open(7, "new.raw", Status::fresh, Dir::out, false, true));
  ASSERT_TRUE(vx::open(8, "old.gsas", Status::old, Dir::out, false, true));
  ASSERT_TRUE(vx::open(9, "old.inst", Status::unknown, Dir::out, false, true));
  ASSERT_TRUE(vx::open(10, "new.inst", Status::unknown, Dir::out, false, true));
  for (int u = 7; u <= 10; ++u) put_many(u);
  EXPECT_EQ(finish_run(Stop{1, false}), 1);
  watch_streams(nullptr);
  EXPECT_FALSE(fs::exists("new.raw"));
  EXPECT_FALSE(fs::exists("new.inst"));
  EXPECT_EQ(read_file("old.gsas"), "old result\n");
  EXPECT_EQ(read_file("old.inst"), "old parameters\n");
  EXPECT_TRUE(temporaries().empty());
  for (int u = 7; u <= 10; ++u) EXPECT_FALSE(is_connected(u));
  // Only the names this run would have created are reported removed.
  EXPECT_EQ(w.removed, (std::vector<std::string>{"new.raw", "new.inst"}));

  // A complete run puts every output in place.
  ASSERT_TRUE(vx::open(8, "old.gsas", Status::old, Dir::out, false, true));
  put_line(8, "new result");
  EXPECT_EQ(finish_run(Stop{0, false}), 0);
  EXPECT_EQ(read_file("old.gsas"), "new result\n");
  EXPECT_TRUE(temporaries().empty());
}
