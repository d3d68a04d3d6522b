// Runs that share a working directory share its stat.check: every record of
// every run must arrive there whole and exactly once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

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
}

}  // namespace
