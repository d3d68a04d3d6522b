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

#include "reliability.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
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

// A file system of its own, filled up, unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directory(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Takes every free block.
  void fill() const {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void make_room() const { fs::remove(at_ / "filler"); }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(FullDisk, AGroupThatDoesNotFitLeavesNoPartOfItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string pair = read_file(fs::path(FIXTURES_DIR) / "merlow/data/pair.raw");
  // What one run appends: its file record, then one warning group.
  const std::string file_record = " file pair.raw\n";
  std::string appended;
  {
    TempDir ref;
    write_file(ref / "pair.raw", pair);
    ASSERT_EQ(rel::run(MERLOW_BIN, {"-o", "-L2", "pair"}, ref.path()).status, 0);
    appended = read_file(ref / "stat.check");
    ASSERT_EQ(appended.rfind(file_record + "   Warning:", 0), 0u) << appended;
  }
  const size_t group = appended.size() - file_record.size();
  // The room left in stat.check's last page after the file record: the
  // group's first byte, its first line, all but its last byte.
  for (const size_t room : {size_t{1}, size_t{40}, group - 1}) {
    SCOPED_TRACE(testing::Message() << room << " of the group's " << group << " bytes fit");
    TempDir d;
    const SmallDisk disk(d / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.why();
    const fs::path at = d / "disk";
    write_file(at / "pair.raw", pair);
    const std::string before = earlier_records(4096 - file_record.size() - room);
    write_file(at / "stat.check", before);
    disk.fill();
    ++rel::tally().full_disks;

    auto r = rel::run(MERLOW_BIN, {"-o", "-L2", "pair"}, at, {}, "", 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("write: No space left on device\napparent state: unit 9 named stat.check\n"),
              std::string::npos)
        << r.err;
    // What follows the earlier records (compared alone, to keep a failure short).
    auto added = [&] {
      const std::string now = read_file(at / "stat.check");
      EXPECT_EQ(now.substr(0, before.size()), before);
      return now.substr(before.size());
    };
    EXPECT_EQ(added(), file_record);
    EXPECT_FALSE(fs::exists(at / "pair.gsas"));
    EXPECT_FALSE(fs::exists(at / "pair.inst"));

    // With room again, the next run's records follow whole lines.
    disk.make_room();
    r = rel::run(MERLOW_BIN, {"-o", "-L2", "pair"}, at, {}, "", 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(added(), file_record + appended);
    if (!testing::Test::HasFailure()) rel::tally().records += 3;
    const rel::Strays left = rel::strays(at, {"pair.raw", "pair.gsas", "pair.inst", "stat.check"});
    EXPECT_TRUE(left.unknown.empty() && left.temporaries.empty())
        << testing::PrintToString(left.unknown) << testing::PrintToString(left.temporaries);
  }
}

}  // namespace
