// The texts of a pattern the exports share: numbers that read back, and
// two-theta with as many decimals as the grid needs.
#include "pattern_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PatternText, Numbers) {
  EXPECT_EQ(vx::pattern_text::number(772), "772");
  EXPECT_EQ(vx::pattern_text::number(0.05), "0.05");
  EXPECT_EQ(vx::pattern_text::number(-0.0), "0");
  EXPECT_EQ(vx::pattern_text::number(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(vx::pattern_text::ascii("Caf\xc3\xa9\t\x01 x  "), "Caf???? x");
}

TEST(PatternText, AnglesOfTheGrid) {
  struct Case {
    double start, step;  // centidegrees, as the BANK record gives them
    double tth;
    const char* text;
  };
  const Case cases[] = {
      {1000, 25, 10.5, "10.50"},    {1000, 10, 10.1, "10.1"},   {1000, 100, 12, "12.0"},
      {300, 12.5, 3.125, "3.125"},  {0, 25, -0.0, "0.00"},      {1000, 0.001, 10.00001, "10.00001"},
      {1000, 1.0 / 3.0, 10.0 + 1.0 / 300.0, "10.003333333333334"},
  };
  for (const Case& c : cases) {
    vx::gsas::ReadResult r;
    r.start = c.start;
    r.step = c.step;
    EXPECT_EQ(vx::pattern_text::AngleText(r)(c.tth), c.text) << c.start << " " << c.step << " " << c.tth;
  }
}

}  // namespace
