// The output writer: a file appears whole or not at all, an existing one is
// replaced only when asked and never when it is an input, and no temporary
// file outlives a run.
#include "output_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

// The names in dir, sorted.
std::vector<std::string> names(const TempDir& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir.path())) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(OutputFile, NewFileGetsTheUsersPermissions) {
  TempDir dir;
  std::string why;
  const mode_t old = ::umask(022);
  const bool ok = vx::write_output_file((dir / "a.txt").string(), "abc\n", {}, why);
  ::umask(old);
  ASSERT_TRUE(ok) << why;
  EXPECT_EQ(read_file(dir / "a.txt"), "abc\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(names(dir), std::vector<std::string>{"a.txt"});
}

TEST(OutputFile, ExistingFileReplacedOnlyWhenAsked) {
  TempDir dir;
  const std::string path = (dir / "a.txt").string();
  write_file(path, "old\n");
  std::string why;
  EXPECT_FALSE(vx::write_output_file(path, "new\n", {}, why));
  EXPECT_EQ(why, "file exists (give --force to replace it)");
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_TRUE(vx::write_output_file(path, "new\n", {.replace = true}, why)) << why;
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(names(dir), std::vector<std::string>{"a.txt"});
}

// An input is recognised by its device and inode, under any name.
TEST(OutputFile, NeverOverAnInput) {
  TempDir dir;
  write_file(dir / "in.dat", "input\n");
  fs::create_hard_link(dir / "in.dat", dir / "alias.dat");
  fs::create_symlink("in.dat", dir / "link.dat");
  const std::string inputs[] = {(dir / "in.dat").string()};
  for (const char* target : {"in.dat", "alias.dat", "link.dat"}) {
    std::string why;
    EXPECT_FALSE(vx::write_output_file((dir / target).string(), "out\n", {.replace = true, .inputs = inputs}, why))
        << target;
    EXPECT_EQ(why, "is an input of this run; it is never replaced") << target;
  }
  EXPECT_EQ(read_file(dir / "in.dat"), "input\n");
  EXPECT_EQ(names(dir), (std::vector<std::string>{"alias.dat", "in.dat", "link.dat"}));
}

TEST(OutputFile, TargetsThatCannotBeWritten) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  std::string why;
  EXPECT_FALSE(vx::write_output_file((dir / "no" / "such" / "a.txt").string(), "x", {.replace = true}, why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(vx::write_output_file((dir / "sub").string(), "x", {.replace = true}, why));
  EXPECT_EQ(why, "is a directory");
  EXPECT_FALSE(vx::write_output_file("", "x", {}, why));
  EXPECT_EQ(names(dir), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

// A device under the name is written, never replaced: private nodes of
// the null device and of the full one (whose writes fail), made for the
// test, so that no system device is at stake.
TEST(OutputFile, ADeviceIsWrittenNotReplaced) {
  TempDir dir;
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
      ::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device nodes: " << std::strerror(errno);
  std::string why;
  EXPECT_FALSE(vx::write_output_file((dir / "null").string(), "x\n", {}, why));
  EXPECT_EQ(why, "file exists (give --force to replace it)");
  EXPECT_TRUE(vx::write_output_file((dir / "null").string(), "x\n", {.replace = true}, why)) << why;
  EXPECT_FALSE(vx::write_output_file((dir / "full").string(), "x\n", {.replace = true}, why));
  EXPECT_EQ(why, "No space left on device");
  for (const char* n : {"null", "full"}) EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir / n))) << n;
  EXPECT_EQ(names(dir), (std::vector<std::string>{"full", "null"}));
}

// A write that fails half way (a file size limit, as on a full disc): the
// old file stays whole and the temporary file is gone.
std::string g_target;
void write_past_the_limit() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::string why;
  const bool ok = vx::write_output_file(g_target, std::string(100000, 'x'), {.replace = true}, why);
  std::printf("%s %s\n", ok ? "written" : "failed", why.c_str());
}

TEST(OutputFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  g_target = (dir / "a.txt").string();
  write_file(g_target, "old\n");
  const vxtest::RunResult r = vxtest::run_in_child(write_past_the_limit);
  EXPECT_EQ(r.out, "failed File too large\n") << r.err;
  EXPECT_EQ(read_file(g_target), "old\n");
  EXPECT_EQ(names(dir), std::vector<std::string>{"a.txt"});
}

// Staged files are put in place only by commit: one refused file leaves
// the others unwritten, and a file that appeared meanwhile is not replaced.
TEST(OutputFile, StagedFilesAppearOnlyOnCommit) {
  TempDir dir;
  std::string why;
  {
    vx::OutputFile a;
    ASSERT_TRUE(a.stage((dir / "a.txt").string(), "a\n", {}, why)) << why;
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(names(dir).size(), 1u);
    EXPECT_EQ(names(dir)[0].rfind(".a.txt.tmp-", 0), 0u) << names(dir)[0];
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  vx::OutputFile b;
  ASSERT_TRUE(b.stage((dir / "b.txt").string(), "b\n", {}, why)) << why;
  write_file(dir / "b.txt", "theirs\n");
  EXPECT_FALSE(b.commit(why));
  EXPECT_EQ(why, "file exists (give --force to replace it)");
  EXPECT_EQ(read_file(dir / "b.txt"), "theirs\n");
  EXPECT_EQ(names(dir), std::vector<std::string>{"b.txt"});
}

}  // namespace
