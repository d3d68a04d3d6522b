// stat.check on a disk that fills up: a group of records that does not fit
// whole leaves nothing of itself behind, so that the next run's records
// never join a torn line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;

// Whole lines of earlier records, size bytes in all (at least 28).
std::string earlier_records(size_t size) {
  std::string s;
  const std::string line = " file old.raw\n";
  while (size - s.size() >= 2 * line.size()) s += line;
  const size_t rest = size - s.size();
  return s + " file " + std::string(rest - 11, 'o') + ".raw\n";
}

TEST(FullDisk, AGroupThatDoesNotFitLeavesNoPartOfItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string pair = read_file(fs::path(FIXTURES_DIR) / "merlow/data/pair.raw");
  // What one run appends: its file record, then one warning group.
  std::string appended;
  {
    TempDir ref;
    write_file(ref / "pair.raw", pair);
    ASSERT_EQ(run_program(MERLOW_BIN, {"-o", "-L2", "pair"}, ref.path()).status, 0);
    appended = read_file(ref / "stat.check");
    ASSERT_EQ(appended.rfind(" file pair.raw\n   Warning:", 0), 0u) << appended;
  }
  TempDir d;
  const fs::path disk = d / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  write_file(disk / "pair.raw", pair);
  // stat.check ends 40 bytes after its file record would: the group's first
  // bytes still fit its last page, the rest finds the disk full.
  const std::string file_record = " file pair.raw\n";
  const std::string before = earlier_records(4096 - file_record.size() - 40);
  write_file(disk / "stat.check", before);
  {
    const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

  auto r = run_program(MERLOW_BIN, {"-o", "-L2", "pair"}, disk, "", 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("write: No space left on device\napparent state: unit 9 named stat.check\n"),
            std::string::npos)
      << r.err;
  // What follows the earlier records (compared alone, to keep a failure short).
  auto added = [&] {
    const std::string now = read_file(disk / "stat.check");
    EXPECT_EQ(now.substr(0, before.size()), before);
    return now.substr(before.size());
  };
  EXPECT_EQ(added(), file_record);
  EXPECT_FALSE(fs::exists(disk / "pair.gsas"));

  // With room again, the next run's records follow whole lines.
  fs::remove(disk / "filler");
  r = run_program(MERLOW_BIN, {"-o", "-L2", "pair"}, disk, "", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(added(), file_record + appended);
}

}  // namespace
