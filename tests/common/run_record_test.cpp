// The class of a message line in a run summary: decided by how the message
// begins, never by a file name inside it.
#include "run_record.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(RunRecord, MessageClasses) {
  struct Case {
    std::string_view line, cls;
  };
  const Case cases[] = {
      {"  ***ERROR***  Unable to create a.raw Does it already exist?", "error"},
      {"     Error opening file x.vx2", "error"},
      {"Cannot add file b.vx2", "error"},
      {"Motor 4 start value ( 1.300) differs from previous ( 1.400)", "error"},
      {"     Invalid command line flag: -x", "error"},
      {" File: big.vx2 contains too many points (1200)", "error"},
      {"STOP  statement executed", "error"},
      {"STOP OK statement executed", "info"},
      {" Warning: files are not the same length", "warning"},
      {" Dropping   20 points", "warning"},
      {" file will be truncated to match available data", "warning"},
      {" Note:  3 inconsistency warnings were written to file stat.check", "warning"},
      {"Dropping data <  3.0 deg. in detectors 1-3", "info"},
      {"Dropping first    85 points from detector  1", "info"},
      {"Dropping detectors:", "info"},
      // File names that hold a class word.
      {" Reading input from truncated.raw", "info"},
      {" Creating Error.raw", "info"},
      {" Opening file Warning.vx2", "info"},
      {" File: Cannot.vx2", "info"},
      {"", "info"},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::record::classify(c.line), c.cls) << c.line;
}

// How many consistency warnings chance gives (at least once in a hundred
// runs) for a number of 4-ESD comparisons: mean n * 6.334e-5, Poisson.
TEST(RunRecord, ChanceWarnings) {
  struct Case {
    int64_t comparisons, most;
  };
  const Case cases[] = {
      {0, 0},
      {100, 0},        // mean 0.0063: one warning is already rare
      {200, 1},        // mean 0.0127: P(X >= 1) = 0.0126
      {4448, 2},       // the bundled sample: mean 0.28, P(X >= 3) = 0.003
      {1000000, 83},   // mean 63.3
      {20000000, 1350}  // mean 1267: the normal approximation
  };
  for (const Case& c : cases) EXPECT_EQ(vx::record::chance_warnings(c.comparisons), c.most) << c.comparisons;
}

// Without --summary every recorder call is a no-op.
TEST(RunRecord, InactiveWithoutTheOption) {
  EXPECT_FALSE(vx::record::active());
  vx::record::result_begin("x.raw");
  vx::record::stderr_text("Error\n", 6);
  EXPECT_EQ(vx::record::finish(0), 0);
  EXPECT_EQ(vx::record::finish(1), 1);
}

}  // namespace
