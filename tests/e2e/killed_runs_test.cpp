// Runs killed (SIGKILL) at any moment: every output name holds either
// nothing or a complete result, byte for byte (with -c, the old file or the
// new one), whatever is left over is a hidden temporary file, and the next
// run succeeds. The delays are random; VX_KILL_SEED=N repeats a sequence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path examples(EXAMPLES_DIR);

uint64_t seed() {
  static const uint64_t s = [] {
    const char* e = std::getenv("VX_KILL_SEED");
    const uint64_t v = e ? std::strtoull(e, nullptr, 10) : std::random_device{}();
    std::cout << "killed runs: VX_KILL_SEED=" << v << "\n";
    return v;
  }();
  return s;
}

// Starts program with args in dir, all three standard streams on /dev/null.
pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Exit status, or 128 + the signal.
int wait_for(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The longest of three complete runs, for the range of the delays.
Clock::duration run_time(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                         const std::vector<std::string>& outputs) {
  Clock::duration longest{};
  for (int i = 0; i < 3; ++i) {
    for (const auto& o : outputs) fs::remove(dir / o);
    const auto t0 = Clock::now();
    EXPECT_EQ(wait_for(start(program, args, dir)), 0);
    longest = std::max(longest, Clock::now() - t0);
  }
  return longest;
}

// One case: a command run again and again in dir and killed after a random
// delay up to its run time; check() looks at the outputs after each kill.
struct Killer {
  std::string program;
  std::vector<std::string> args;
  fs::path dir;
  Clock::duration longest;
  int killed = 0;  // runs that the signal ended

  template <class Reset, class Check>
  void run(int times, uint64_t case_seed, Reset reset, Check check) {
    std::mt19937_64 rng(seed() ^ case_seed);
    std::uniform_int_distribution<int64_t> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
    for (int i = 0; i < times; ++i) {
      SCOPED_TRACE(testing::Message() << program << " run " << i << ", VX_KILL_SEED=" << seed());
      reset();
      const pid_t pid = start(program, args, dir);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
      ::kill(pid, SIGKILL);
      if (wait_for(pid) == 128 + SIGKILL) ++killed;
      check();
      if (testing::Test::HasFailure()) return;
    }
  }
};

// Every name in dir is one of the known ones or a hidden temporary file
// (".NAME.tmp-XXXXXX"), which is removed.
void only_known_and_temporaries(const fs::path& dir, const std::set<std::string>& known) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (known.count(n)) continue;
    const size_t tmp = n.rfind(".tmp-");
    EXPECT_TRUE(n[0] == '.' && tmp != std::string::npos && n.size() == tmp + 11) << "left behind: " << n;
    fs::remove(e.path());
  }
}

// Absent, or one of the given contents.
void absent_or(const fs::path& p, const std::vector<std::string>& allowed) {
  if (!fs::exists(fs::symlink_status(p))) return;
  const std::string got = read_file(p);
  bool ok = false;
  for (const auto& a : allowed) ok = ok || got == a;
  EXPECT_TRUE(ok) << p.filename() << " holds " << got.size() << " bytes that are no complete result";
}

// A directory with copies of the example scans of the sum, and (after the
// tessup reference run) the sum's .raw.
struct Examples {
  TempDir d;
  std::string raw;
  Examples() {
    for (const char* f : {"sum1.vx2", "sum2.vx2"}) fs::copy_file(examples / f, d / f);
    const auto r = run_program(TESSUP_BIN, {"-s", "-c3", "sum1", "sum2"}, d.path());
    EXPECT_EQ(r.status, 0) << r.err;
    raw = read_file(d / "sum1.raw");
  }
};

TEST(KilledRuns, TessupLeavesTheRawWholeOrNothing) {
  Examples ex;
  const std::vector<std::string> args{"-s", "-c3", "sum1", "sum2"};
  Killer k{TESSUP_BIN, args, ex.d.path(), run_time(TESSUP_BIN, args, ex.d.path(), {"sum1.raw"})};
  int absent = 0;
  k.run(
      120, 1, [&] { fs::remove(ex.d / "sum1.raw"); },
      [&] {
        absent_or(ex.d / "sum1.raw", {ex.raw});
        only_known_and_temporaries(ex.d.path(), {"sum1.vx2", "sum2.vx2", "sum1.raw"});
        if (fs::exists(ex.d / "sum1.raw")) return;
        ++absent;
        const auto r = run_program(TESSUP_BIN, args, ex.d.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(ex.d / "sum1.raw"), ex.raw);
      });
  std::cout << "tessup: " << k.killed << " of 120 runs killed, " << absent << " left no .raw\n";
  EXPECT_GT(k.killed, 0);
}

// The merlow cases start from the sum's .raw.
struct Merlow : Examples {
  std::string gsas, inst;
  Merlow() {
    const auto r = run_program(MERLOW_BIN, {"sum1"}, d.path());
    EXPECT_EQ(r.status, 0) << r.err;
    gsas = read_file(d / "sum1.gsas");
    inst = read_file(d / "sum1.inst");
  }
  const std::set<std::string> known{"sum1.vx2", "sum2.vx2", "sum1.raw", "sum1.gsas", "sum1.inst", "stat.check"};
};

TEST(KilledRuns, MerlowLeavesEachFileWholeOrNothing) {
  Merlow m;
  const std::vector<std::string> args{"sum1"};
  Killer k{MERLOW_BIN, args, m.d.path(), run_time(MERLOW_BIN, args, m.d.path(), {"sum1.gsas", "sum1.inst"})};
  int absent = 0;
  k.run(
      90, 2,
      [&] {
        fs::remove(m.d / "sum1.gsas");
        fs::remove(m.d / "sum1.inst");
      },
      [&] {
        absent_or(m.d / "sum1.gsas", {m.gsas});
        absent_or(m.d / "sum1.inst", {m.inst});
        only_known_and_temporaries(m.d.path(), m.known);
        if (fs::exists(m.d / "sum1.gsas")) return;
        ++absent;
        const auto r = run_program(MERLOW_BIN, args, m.d.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(m.d / "sum1.gsas"), m.gsas);
        EXPECT_EQ(read_file(m.d / "sum1.inst"), m.inst);
      });
  std::cout << "merlow: " << k.killed << " of 90 runs killed, " << absent << " left no .gsas\n";
  EXPECT_GT(k.killed, 0);
}

TEST(KilledRuns, MerlowOverwriteLeavesTheOldFileOrTheNew) {
  Merlow m;
  const std::string old_gsas = "an older result\r\n", old_inst = "older parameters\n";
  const std::vector<std::string> args{"-c", "sum1"};
  Killer k{MERLOW_BIN, args, m.d.path(), run_time(MERLOW_BIN, args, m.d.path(), {})};
  int old = 0;
  k.run(
      90, 3,
      [&] {
        write_file(m.d / "sum1.gsas", old_gsas);
        write_file(m.d / "sum1.inst", old_inst);
      },
      [&] {
        // Both names stay: a file is replaced only by its complete successor.
        ASSERT_TRUE(fs::exists(m.d / "sum1.gsas"));
        ASSERT_TRUE(fs::exists(m.d / "sum1.inst"));
        absent_or(m.d / "sum1.gsas", {old_gsas, m.gsas});
        absent_or(m.d / "sum1.inst", {old_inst, m.inst});
        only_known_and_temporaries(m.d.path(), m.known);
        if (read_file(m.d / "sum1.gsas") == old_gsas) ++old;
        const auto r = run_program(MERLOW_BIN, args, m.d.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(m.d / "sum1.gsas"), m.gsas);
        EXPECT_EQ(read_file(m.d / "sum1.inst"), m.inst);
      });
  std::cout << "merlow -c: " << k.killed << " of 90 runs killed, " << old << " left the old .gsas\n";
  EXPECT_GT(k.killed, 0);
}

}  // namespace
