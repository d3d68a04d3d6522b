// Runs that share a working directory share its stat.check: every record of
// every run must arrive there whole and exactly once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "reliability.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

std::string scan_name(int k) {
  std::string s = "p";
  s += std::to_string(k);
  return s;
}

TEST(ConcurrentRuns, EveryStatCheckRecordArrivesOnce) {
  TempDir d;
  const std::string pair = read_file(fs::path(FIXTURES_DIR) / "merlow/data/pair.raw");
  constexpr int runs = 8, rounds = 5;
  for (int k = 1; k <= runs; ++k) write_file(d / (scan_name(k) + ".raw"), pair);
  std::vector<pid_t> kids;
  for (int k = 1; k <= runs; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child runs merlow several times without offsets, one detector
      // warning group each time.
      const std::string name = scan_name(k);
      for (int n = 0; n < rounds; ++n) {
        auto r = vxtest::run_program(MERLOW_BIN, {"-c", "-o", "-L2", name}, d.path());
        if (r.status != 0) _exit(1);
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::istringstream in(read_file(d / "stat.check"));
  std::string line;
  std::vector<int> files(runs + 1, 0);
  int headings = 0, lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (line.rfind(" file p", 0) == 0) ++files[std::stoi(line.substr(7))];
    if (line.rfind("   Warning: detector not consistent with previous by", 0) == 0) ++headings;
  }
  for (int k = 1; k <= runs; ++k) EXPECT_EQ(files[k], rounds) << "p" << k;
  EXPECT_EQ(headings, runs * rounds);
  EXPECT_EQ(lines, runs * rounds * 5);  // a file record and a four-line group per run
  rel::tally().runs += runs * rounds;
  rel::tally().concurrent += runs * rounds;
  rel::tally().records += lines / 5 * 2;
}

TEST(ConcurrentRuns, EveryGroupOfLinesArrivesWholeAndTogether) {
  TempDir d;
  // Names long enough that each file record takes two lines.
  auto name = [](int k) { return "clash" + std::to_string(k) + "_" + std::string(70, 'x'); };
  const std::string raw = rel::clashing_pair(600);
  // How many warning groups one run writes.
  int per_run = 0;
  {
    TempDir ref;
    write_file(ref / "one.raw", raw);
    auto r = vxtest::run_program(MERLOW_BIN, {"-o", "-L2", "one"}, ref.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t note = r.err.find(" Note: ");
    ASSERT_NE(note, std::string::npos) << r.err;
    per_run = std::stoi(r.err.substr(note + 7));
    ASSERT_GT(per_run, 500);
  }
  constexpr int runs = 16, rounds = 2;
  for (int k = 1; k <= runs; ++k) write_file(d / (name(k) + ".raw"), raw);
  // The runs start together: each waits until the last has been forked.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> kids;
  for (int k = 1; k <= runs; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      ::close(start[1]);
      char c;
      if (::read(start[0], &c, 1) != 0) _exit(1);
      for (int n = 0; n < rounds; ++n) {
        auto r = vxtest::run_program(MERLOW_BIN, {"-c", "-o", "-L2", name(k)}, d.path(), "", 120);
        if (r.status != 0) _exit(1);
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // The file is a sequence of whole records: a file record (two lines) or
  // a four-line group, never a line of another run in between.
  std::vector<std::string> lines;
  {
    std::istringstream in(read_file(d / "stat.check"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  int files = 0, groups = 0;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i] == " file ") {
      ASSERT_LT(i + 1, lines.size());
      ASSERT_EQ(lines[i + 1].rfind(" clash", 0), 0u) << "line " << i + 2 << ": " << lines[i + 1];
      ++files;
      i += 2;
      continue;
    }
    ASSERT_EQ(lines[i].rfind("   Warning: detector not consistent with previous by", 0), 0u)
        << "line " << i + 1 << ": " << lines[i];
    ASSERT_LT(i + 3, lines.size());
    ASSERT_EQ(lines[i + 1].rfind(" detector  2 angle", 0), 0u) << "line " << i + 2 << ": " << lines[i + 1];
    ASSERT_EQ(lines[i + 2].rfind(" Intensities", 0), 0u) << "line " << i + 3 << ": " << lines[i + 2];
    ASSERT_EQ(lines[i + 3].rfind(" ESD's      ", 0), 0u) << "line " << i + 4 << ": " << lines[i + 3];
    ++groups;
    i += 4;
  }
  EXPECT_EQ(files, runs * rounds);
  EXPECT_EQ(groups, runs * rounds * per_run);
  rel::tally().runs += runs * rounds + 1;
  rel::tally().concurrent += runs * rounds;
  rel::tally().records += files + groups;
}

}  // namespace
