// Runs killed at any moment, by SIGKILL or by SIGTERM: every output name
// holds nothing, its old file or the complete result byte for byte;
// stat.check whole records; standard output the beginning of the result;
// whatever else is left is a hidden temporary file. Running the command
// again then succeeds with the complete result, with those temporary files
// still there (a new result that the kill left complete is not made again:
// tessup and merlow without -c never replace one). A run stopped by SIGTERM
// has the chance to take its temporary files away, and must. The delays and
// signals come from a seeded generator: VX_KILL_SEED=N gives another seed
// (the one in use is printed, and named in every failure).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using rel::Scenario;

uint64_t seed() {
  static const uint64_t s = [] {
    const char* e = std::getenv("VX_KILL_SEED");
    const uint64_t v = e ? std::strtoull(e, nullptr, 10) : 20241213;
    std::cout << "killed runs: VX_KILL_SEED=" << v << "\n";
    return v;
  }();
  return s;
}

fs::path stdin_of(const Scenario& s, const fs::path& dir) {
  return s.stdin_name.empty() ? fs::path() : dir / s.stdin_name;
}

// The longest of three complete runs: the range of the delays.
Clock::duration run_time(const Scenario& s) {
  Clock::duration longest{};
  for (int i = 0; i < 3; ++i) {
    vxtest::TempDir d;
    s.prepare(d.path());
    const auto t0 = Clock::now();
    EXPECT_EQ(rel::wait_for(rel::start(s.program, s.args, d.path(), stdin_of(s, d.path()), d / "stdout")), 0);
    longest = std::max(longest, Clock::now() - t0);
  }
  return longest;
}

struct Kills {
  int killed = 0, complete = 0;
};

// Kills runs of s, times times, by SIGTERM with the probability term, and
// checks what each left; then runs it again where that is the way to a
// complete result. Temporary files are accepted after SIGKILL, and after
// SIGTERM too when term_leaves_temporaries.
Kills kill_runs(const Scenario& s, int times, uint64_t case_seed, double term, bool term_leaves_temporaries) {
  SCOPED_TRACE(s.label);
  const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(run_time(s));
  std::mt19937_64 rng(seed() ^ case_seed);
  std::uniform_int_distribution<int64_t> delay(0, longest.count() * 11 / 10);
  std::bernoulli_distribution by_term(term);
  Kills k;
  for (int i = 0; i < times; ++i) {
    SCOPED_TRACE(testing::Message() << "run " << i << ", VX_KILL_SEED=" << seed());
    vxtest::TempDir io, d;
    s.prepare(d.path());
    const int sig = by_term(rng) ? SIGTERM : SIGKILL;
    const pid_t pid = rel::start(s.program, s.args, d.path(), stdin_of(s, d.path()), io / "stdout");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, sig);
    const int status = rel::wait_for(pid);
    if (status == 128 + sig) {
      ++k.killed;
      ++(sig == SIGKILL ? rel::tally().sigkill : rel::tally().sigterm);
    } else {
      EXPECT_EQ(status, 0) << "a run that was not killed failed";
    }
    const bool may_leave = status == 128 + SIGKILL || (status == 128 + SIGTERM && term_leaves_temporaries);
    const std::vector<std::string> temps =
        s.check(d.path(), vxtest::read_file(io / "stdout"), may_leave, status == 128 + SIGKILL);
    if (testing::Test::HasFailure()) return k;

    bool all_there = true;
    for (const auto& f : s.finals) all_there = all_there && fs::exists(d / f);
    if (all_there && !s.replaces()) {
      ++k.complete;
      continue;
    }
    const std::string before = s.stat_check && fs::exists(d / "stat.check") ? vxtest::read_file(d / "stat.check") : "";
    const std::string in = s.stdin_name.empty() ? "" : s.inputs.at(s.stdin_name);
    const auto r = rel::run(s.program, s.args, d.path(), {}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& f : s.finals) EXPECT_EQ(vxtest::read_file(d / f), s.result.at(f)) << f;
    EXPECT_EQ(r.out, s.out);
    if (s.stat_check) {
      // After a torn group the next run's records start on a line of their own.
      const std::string line_end = !before.empty() && before.back() != '\n' ? "\n" : "";
      EXPECT_EQ(vxtest::read_file(d / "stat.check"), before + line_end + s.appended);
    }
    // The rerun leaves no temporary file of its own and takes none away.
    EXPECT_EQ(rel::strays(d.path(), s.known()).temporaries.size(), temps.size());
    if (testing::Test::HasFailure()) return k;
  }
  std::cout << s.label << ": " << k.killed << " of " << times << " runs killed, " << k.complete
            << " left a complete result\n";
  EXPECT_GT(k.killed, 0);
  return k;
}

// Many warning groups, so that kills fall while stat.check is written.
const std::vector<Scenario>& all() {
  static const std::vector<Scenario> v = rel::scenarios(600);
  return v;
}

class KilledRuns : public testing::TestWithParam<int> {};

TEST_P(KilledRuns, LeaveTheOldFileTheCompleteResultOrNothing) {
  const int k = GetParam();
  ASSERT_LT(static_cast<size_t>(k), all().size());
  kill_runs(all()[k], 60, 1000 + k, 0.5, true);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KilledRuns, testing::Range(0, 7));

// The scenarios that write files by name (not only standard output).
class TerminatedRuns : public testing::TestWithParam<int> {};

TEST_P(TerminatedRuns, LeaveNoTemporaryFile) {
  const int k = GetParam();
  ASSERT_LT(static_cast<size_t>(k), all().size());
  ASSERT_FALSE(all()[k].finals.empty());
  kill_runs(all()[k], 20, 2000 + k, 1.0, false);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TerminatedRuns, testing::Values(0, 1, 3, 4, 5));

}  // namespace
