// Whole runs of the built programs with one call of the system failing
// (the preloaded library fail_nth): each write, close, fsync and flock a
// complete run makes, in turn, with EIO and with ENOSPC (a lock: EIO and
// ENOLCK). A run whose call failed ends with status 1 and says why on
// standard error, and leaves no part of a result under an output's name and
// no temporary file. Also a short write at each point (the result is the
// same), a disk that fills at each point (with stat.check's cut back
// failing too: ftruncate is called only then), and a file system without
// locks. Skipped when fail_nth cannot be preloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

#include "scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using rel::Env;
using rel::Scenario;

const char* const calls[] = {"write", "close", "ftruncate", "fsync", "flock"};

// One call of the log of fail_nth: "CALL N FD TARGET[ FAILED| SHORT]".
struct Call {
  std::string call;
  long n = 0;
  int fd = -1;
  std::string target;
  bool failed = false, made_short = false;
  bool read_only = false;  // the descriptor is open for reading only
};

std::vector<Call> read_log(const fs::path& log) {
  std::vector<Call> v;
  std::istringstream in(vxtest::read_file(log));
  for (std::string line; std::getline(in, line);) {
    Call c;
    std::istringstream l(line);
    char mode = 'w';
    l >> c.call >> c.n >> c.fd >> mode;
    c.read_only = mode == 'r';
    std::getline(l >> std::ws, c.target);
    for (auto [mark, flag] : {std::pair{" FAILED", &c.failed}, std::pair{" SHORT", &c.made_short}})
      if (c.target.size() >= std::strlen(mark) && c.target.ends_with(mark)) {
        *flag = true;
        c.target.resize(c.target.size() - std::strlen(mark));
      }
    v.push_back(c);
  }
  return v;
}

// The shim's library and its log in a directory of the test's own.
struct Shim {
  vxtest::TempDir logs;
  Env env(std::vector<std::pair<std::string, std::string>> more) const {
    fs::remove(logs / "log");
    more.push_back({"LD_PRELOAD", FAIL_NTH_LIB});
    more.push_back({"VX_FAIL_LOG", (logs / "log").string()});
    return more;
  }
  std::vector<Call> log() const { return read_log(logs / "log"); }
};

struct Outcome {
  vxtest::RunResult r;
  std::vector<Call> log;
};

Outcome run_with(const Scenario& s, const fs::path& dir, const Shim& shim, const Env& env) {
  s.prepare(dir);
  const std::string in = s.stdin_name.empty() ? "" : s.inputs.at(s.stdin_name);
  Outcome run;
  run.r = rel::run(s.program, s.args, dir, shim.env(env), in);
  run.log = shim.log();
  return run;
}

// Why fail_nth cannot be preloaded into the programs, or nothing when it
// can: merlow without arguments must log the writes of its usage text and
// end with the usage status 2. (Programs built with the address sanitizer
// refuse a library preloaded before its runtime; a system may also ignore
// LD_PRELOAD.)
std::string shim_unusable() {
  static const std::string why = [] {
    if (!fs::exists(FAIL_NTH_LIB)) return std::string("no ") + FAIL_NTH_LIB;
    const Shim shim;
    vxtest::TempDir d;
    const auto r = rel::run(MERLOW_BIN, {}, d.path(), shim.env({}));
    if (r.status != 2) return "merlow does not run with fail_nth preloaded: " + r.err;
    if (shim.log().empty()) return std::string("fail_nth is not preloaded into merlow");
    return std::string();
  }();
  return why;
}

// How many calls of each kind a complete run of s makes.
std::map<std::string, long> count_calls(const Scenario& s, const Shim& shim) {
  vxtest::TempDir d;
  const Outcome run = run_with(s, d.path(), shim, {});
  EXPECT_EQ(run.r.status, 0) << run.r.err;
  std::map<std::string, long> n;
  for (const Call& c : run.log) n[c.call] = c.n;
  return n;
}

// Why a call that failed may leave the run a success, or without a message:
//  - a close of a descriptor open for reading only, or of a file opened
//    for reading (an input) or only to learn
//    whether it may be written (an output's existing file, about to be
//    replaced by its rename): nothing was written through it, so nothing
//    is lost;
//  - the release of stat.check's lock after a group (every second flock of
//    a run): the group is written, and the close releases the lock anyway;
//  - a lock that the file system does not offer (ENOLCK): the group goes
//    out in one write without it, after a warning;
//  - a write on standard error: the run stops with status 1, its outputs
//    removed as after any failure, but the message cannot be given where
//    messages go.
enum class Kind { fails, harmless, unlocked, silent };

Kind kind_of(const Scenario& s, const Call& c, const std::string& error) {
  if (c.call == "close") {
    if (c.read_only) return Kind::harmless;
    const std::string base = fs::path(c.target).filename().string();
    if (s.inputs.count(base) || s.old.count(base) || (s.result.count(base) && !rel::temporary(base)))
      return Kind::harmless;
  }
  if (c.call == "flock" && c.n % 2 == 0) return Kind::harmless;
  if (c.call == "flock" && error == "ENOLCK") return Kind::unlocked;
  if (c.call == "write" && c.fd == 2) return Kind::silent;
  return Kind::fails;
}

class InjectedFaults : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (const std::string why = shim_unusable(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(InjectedFaults, EveryFailedCallFailsTheRunAndLeavesNoPartialFile) {
  static const std::vector<Scenario> all = rel::scenarios(5);
  const Scenario& s = all.at(static_cast<size_t>(GetParam()));
  SCOPED_TRACE(s.label);
  const Shim shim;
  const auto counts = count_calls(s, shim);
  int harmless = 0, silent = 0;
  for (int k = 0; k < 5; ++k) {
    const std::string call = calls[k];
    const long n_calls = counts.count(call) ? counts.at(call) : 0;
    const std::vector<std::string> errors =
        call == "flock" ? std::vector<std::string>{"EIO", "ENOLCK"} : std::vector<std::string>{"EIO", "ENOSPC"};
    for (long n = 1; n <= n_calls; ++n)
      for (const std::string& error : errors) {
        SCOPED_TRACE(testing::Message() << "VX_FAIL_CALL=" << call << " VX_FAIL_NTH=" << n << " VX_FAIL_ERRNO=" << error);
        vxtest::TempDir d;
        const Outcome run = run_with(s, d.path(), shim, {{"VX_FAIL_CALL", call}, {"VX_FAIL_NTH", std::to_string(n)},
                                                         {"VX_FAIL_ERRNO", error}});
        const auto failed = std::find_if(run.log.begin(), run.log.end(), [](const Call& c) { return c.failed; });
        ASSERT_NE(failed, run.log.end()) << "the call was not made";
        ++rel::tally().faults[k];
        s.check(d.path(), run.r.out, false);
        switch (kind_of(s, *failed, error)) {
          case Kind::harmless:
          case Kind::unlocked:
            ++harmless;
            EXPECT_EQ(run.r.status, 0) << run.r.err;
            for (const auto& f : s.finals) EXPECT_EQ(vxtest::read_file(d / f), s.result.at(f)) << f;
            if (s.stat_check) {
              EXPECT_EQ(vxtest::read_file(d / "stat.check"), s.appended);
            }
            break;
          case Kind::silent:
            ++silent;
            EXPECT_EQ(run.r.status, 1) << run.r.err;
            break;
          case Kind::fails: {
            EXPECT_EQ(run.r.status, 1) << run.r.err;
            const std::string why = std::strerror(error == "EIO" ? EIO : ENOSPC);
            EXPECT_NE(run.r.err.find(": " + why + "\n"), std::string::npos) << run.r.err;
            break;
          }
        }
        if (testing::Test::HasFailure()) return;
      }
  }
  auto count = [&](const char* call) { return counts.count(call) ? counts.at(call) : 0; };
  std::cout << s.label << ": " << count("write") << " writes, " << count("close") << " closes, " << count("ftruncate")
            << " cuts, " << count("fsync") << " fsyncs, " << count("flock") << " locks; " << harmless
            << " failures harmless, " << silent << " on standard error\n";
}

// A short write is no failure: the rest follows, and nothing differs.
TEST_P(InjectedFaults, AShortWriteChangesNothing) {
  static const std::vector<Scenario> all = rel::scenarios(5);
  const Scenario& s = all.at(static_cast<size_t>(GetParam()));
  SCOPED_TRACE(s.label);
  const Shim shim;
  const long writes = count_calls(s, shim).at("write");
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE(testing::Message() << "VX_FAIL_MODE=short VX_FAIL_NTH=" << n);
    vxtest::TempDir d;
    const Outcome run =
        run_with(s, d.path(), shim, {{"VX_FAIL_CALL", "write"}, {"VX_FAIL_MODE", "short"}, {"VX_FAIL_NTH", std::to_string(n)}});
    ++rel::tally().short_writes;
    EXPECT_EQ(run.r.status, 0) << run.r.err;
    for (const auto& f : s.finals) EXPECT_EQ(vxtest::read_file(d / f), s.result.at(f)) << f;
    if (s.stat_check) {
      EXPECT_EQ(vxtest::read_file(d / "stat.check"), s.appended);
    }
    EXPECT_EQ(run.r.out, s.out);
    if (s.summary.empty()) {
      EXPECT_EQ(run.r.err, s.err);
    }
    if (testing::Test::HasFailure()) return;
  }
}

// The disk fills at each write in turn: the write that meets it is short,
// every later one fails. A run that still had to write fails with the
// reason, and a group of stat.check that was half written is taken back.
TEST_P(InjectedFaults, ADiskThatFillsAtAnyPointLeavesNoPartialFile) {
  static const std::vector<Scenario> all = rel::scenarios(5);
  const Scenario& s = all.at(static_cast<size_t>(GetParam()));
  SCOPED_TRACE(s.label);
  const Shim shim;
  const long writes = count_calls(s, shim).at("write");
  // With stat.check, once more with its cut failing too: then the torn
  // group stays, but the run fails all the same and its results are clean.
  for (const bool cut_fails : {false, true}) {
    if (cut_fails && !s.stat_check) break;
    for (long n = 1; n <= writes; ++n) {
      SCOPED_TRACE(testing::Message() << "VX_FAIL_MODE=full VX_FAIL_NTH=" << n << (cut_fails ? " VX_FAIL_ALSO=ftruncate" : ""));
      vxtest::TempDir d;
      Env env{{"VX_FAIL_CALL", "write"}, {"VX_FAIL_MODE", "full"}, {"VX_FAIL_NTH", std::to_string(n)}};
      if (cut_fails) env.push_back({"VX_FAIL_ALSO", "ftruncate"});
      const Outcome run = run_with(s, d.path(), shim, env);
      const bool met = std::any_of(run.log.begin(), run.log.end(), [](const Call& c) { return c.made_short || c.failed; });
      const long cuts_failed = std::count_if(run.log.begin(), run.log.end(),
                                             [](const Call& c) { return c.call == "ftruncate" && c.failed; });
      rel::tally().faults[2] += cuts_failed;
      s.check(d.path(), run.r.out, false, cuts_failed > 0);
      if (met) {
        ++rel::tally().full_disks;
        EXPECT_EQ(run.r.status, 1);
        EXPECT_NE(run.r.err.find(": No space left on device\n"), std::string::npos) << run.r.err;
      } else {
        // Nothing written to a file from the Nth write on.
        EXPECT_EQ(run.r.status, 0) << run.r.err;
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, InjectedFaults, testing::Range(0, 7));

// Without locks (a file system that has none: ENOLCK, EOPNOTSUPP) merlow
// appends each group in one write all the same, and says so once; any other
// failure of the lock is the fatal report.
TEST(InjectedFaults, WithoutLocksStatCheckIsWrittenAllTheSame) {
  if (const std::string why = shim_unusable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<Scenario> all = rel::scenarios(5);
  const Scenario& s = all.at(5);  // warning groups
  ASSERT_EQ(s.label, "merlow: warning groups in stat.check");
  const Shim shim;
  for (const char* error : {"ENOLCK", "EOPNOTSUPP", "EIO"}) {
    SCOPED_TRACE(error);
    vxtest::TempDir d;
    const Outcome run = run_with(s, d.path(), shim, {{"VX_FAIL_CALL", "flock"}, {"VX_FAIL_NTH", "0"}, {"VX_FAIL_ERRNO", error}});
    for (const Call& c : run.log) rel::tally().faults[4] += c.failed;
    const int e = std::string(error) == "ENOLCK" ? ENOLCK : std::string(error) == "EIO" ? EIO : EOPNOTSUPP;
    if (e == EIO) {
      EXPECT_EQ(run.r.status, 1);
      EXPECT_NE(run.r.err.find("lock: Input/output error\napparent state: unit 9 named stat.check\n"), std::string::npos)
          << run.r.err;
      s.check(d.path(), run.r.out, false);
      continue;
    }
    EXPECT_EQ(run.r.status, 0) << run.r.err;
    const std::string warning =
        std::string(" Warning: cannot lock stat.check: ") + std::strerror(e) + "; its records are appended unlocked\n";
    const size_t at = run.r.err.find(warning);
    EXPECT_NE(at, std::string::npos) << run.r.err;
    EXPECT_EQ(run.r.err.find(warning, at + 1), std::string::npos) << "said more than once";
    EXPECT_EQ(vxtest::read_file(d / "stat.check"), s.appended);
    for (const auto& f : s.finals) EXPECT_EQ(vxtest::read_file(d / f), s.result.at(f)) << f;
    // Each group still one write: as many writes to stat.check as records.
    long writes = 0;
    for (const Call& c : run.log) writes += c.call == "write" && c.target == (d / "stat.check").string();
    EXPECT_EQ(writes, static_cast<long>(rel::record_ends(s.appended).size()) - 1);
  }
}

}  // namespace
