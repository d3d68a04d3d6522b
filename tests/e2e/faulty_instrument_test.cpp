// Scans with the faults real instruments have, through the built programs:
// a detector that counts nothing is merged exactly as if it had been
// dropped, in every mode, and is named on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "simulated_scan.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::simulate;
using vxtest::RunResult;
using vxtest::TempDir;
using vxtest::write_file;

// Standard error without the lines that hold text.
std::string without(std::string err, const std::string& text) {
  for (size_t p; (p = err.find(text)) != std::string::npos;) {
    const size_t b = err.rfind('\n', p), e = err.find('\n', p);
    err.erase(b == std::string::npos ? 0 : b + 1, e - (b == std::string::npos ? 0 : b + 1) + 1);
  }
  return err;
}

// Two scans with detector 14 dead, reduced as they are, against the same
// scans counted normally and reduced with detector 14 dropped (tessup -d14):
// the GSAS files, stat.check and the messages of merlow are the same, but
// for one warning per dead detector and file.
TEST(DeadDetector, MergedAsIfDropped) {
  TempDir dead, dropped;
  for (const char* seed : {"1", "2"}) {
    const std::string name = std::string("scan") + seed + ".vx2";
    simulate(dead, name, {"--seed", seed, "--dead", "14"});
    simulate(dropped, name, {"--seed", seed});
  }
  for (const char* scan : {"scan1", "scan2"}) {
    ASSERT_EQ(run_program(TESSUP_BIN, {"-c3", scan}, dead.path()).status, 0);
    ASSERT_EQ(run_program(TESSUP_BIN, {"-c3", "-d14", scan}, dropped.path()).status, 0);
  }
  struct Mode {
    std::vector<std::string> args;
    bool filter;
  };
  const Mode modes[] = {{{"scan1"}, false}, {{"-c", "-m", "scan1"}, false}, {{"-c", "-s", "scan1", "scan2"}, false},
                        {{"-f"}, true}};
  for (const Mode& m : modes) {
    const std::string in_dead = m.filter ? read_file(dead / "scan1.raw") : "";
    const std::string in_dropped = m.filter ? read_file(dropped / "scan1.raw") : "";
    fs::remove(dead / "stat.check");
    fs::remove(dropped / "stat.check");
    const RunResult a = run_program(MERLOW_BIN, m.args, dead.path(), in_dead);
    const RunResult b = run_program(MERLOW_BIN, m.args, dropped.path(), in_dropped);
    const std::string what = m.args[0] + " " + m.args.back();
    EXPECT_EQ(a.status, 0) << what;
    EXPECT_EQ(b.status, 0) << what;
    EXPECT_EQ(a.out, b.out) << what;
    const std::string name = m.filter ? "stdin" : "scan1.raw";
    EXPECT_NE(a.err.find("\n Warning: detector 14 gives no intensity in " + name + ": left out\n"),
              std::string::npos)
        << what << "\n" << a.err;
    if (m.args.size() == 4) {  // the sum
      EXPECT_NE(a.err.find(" Warning: detector 14 gives no intensity in scan2.raw: left out\n"),
                std::string::npos);
    }
    EXPECT_EQ(without(a.err, "Warning: detector 14 gives no intensity"), b.err) << what;
    EXPECT_EQ(b.err.find("Warning: detector"), std::string::npos) << what;
    EXPECT_EQ(read_file(dead / "stat.check"), read_file(dropped / "stat.check")) << what;
    if (!m.filter) {
      for (const char* out : {"scan1.gsas", "scan1.inst"})
        EXPECT_EQ(read_file(dead / out), read_file(dropped / out)) << what << " " << out;
    }
  }
}

}  // namespace
