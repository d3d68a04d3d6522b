// Input conversions of single Iw and Fw.d fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "field_in.hpp"

namespace {

struct IntCase {
  const char* field;
  bool good;
  int32_t value;
};

TEST(ParseI, Table) {
  const IntCase cases[] = {
      {"   - ", true, 0},
      {"  1 2", true, 12},
      {"     ", true, 0},
      {"", true, 0},
      {"  +7 ", true, 7},
      {" - 1 2", true, -12},
      {"00042", true, 42},
      {"  1x2", false, 1},
      {" -3.5", false, -3},
      {"1-2", false, 1},
      {"--5", false, 0},
      {"1\t2", false, 1},  // a tab is not a blank
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
  };
  for (const IntCase& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(vx::parse_i(c.field, v), c.good) << '"' << c.field << '"';
    EXPECT_EQ(v, c.value) << '"' << c.field << '"';
  }
}

TEST(ParseI, ValuesBeyond32BitsAreErrors) {
  for (const char* f : {"2147483648", "-2147483649", "99999999999999999999999999",
                        "-99999999999999999999999999x"}) {
    int32_t v = -99;
    EXPECT_FALSE(vx::parse_i(f, v)) << f;
    EXPECT_EQ(v, 0) << f;
  }
}

struct FloatCase {
  const char* field;
  int d;
  bool good;
  float value;
};

TEST(ParseF, Table) {
  const FloatCase cases[] = {
      {"     123", 2, true, 1.23f},
      {"     123", 0, true, 123.0f},
      {"  1.5   ", 4, true, 1.5f},  // the point overrides d
      {"  -.5E1 ", 4, true, -5.0f},
      {"1.5+2   ", 0, true, 150.0f},
      {"   123E1", 2, true, 12.3f},  // exponent applies after the implied point
      {"        ", 0, true, 0.0f},
      {"1.5-3", 0, true, 0.0015f},
      {"1 . 5", 0, true, 1.5f},
      {"1.5e 2", 0, true, 150.0f},
      {"1.5d2", 0, true, 150.0f},
      {"1.5D+2", 0, true, 150.0f},
      {"2.5E-1", 0, true, 0.25f},
      {"+12", 1, true, 1.2f},
      {"-", 0, true, 0.0f},
      {"007", 3, true, 0.007f},
      {"5.", 3, true, 5.0f},
      {"1E-50", 0, true, 0.0f},
      {"3.4E38", 0, true, 3.4e38f},
  };
  for (const FloatCase& c : cases) {
    float v = -99.0f;
    EXPECT_EQ(vx::parse_f(c.field, c.d, v), c.good) << '"' << c.field << '"';
    EXPECT_EQ(v, c.value) << '"' << c.field << '"';
  }
}

TEST(ParseF, InvalidFieldsKeepTheOldValue) {
  for (const char* f : {"  1.2.3 ", "1.5E", "1.5+", "1.5E+", "E5", "1.5x", "1.5E2x", "12a",
                        "1,5", "1E39", "1E99999999999999"}) {
    float v = -99.0f;
    EXPECT_FALSE(vx::parse_f(f, 0, v)) << f;
    EXPECT_EQ(v, -99.0f) << f;
  }
}

TEST(ParseF, RoundsToDoubleThenToFloat) {
  // Just above the midpoint between 1 and the next float, but so little
  // above that the nearest double is the midpoint itself, whose float is
  // the even neighbour 1. A direct rounding would go up.
  float v = 0;
  ASSERT_TRUE(vx::parse_f("1.00000005960464477539062500001", 0, v));
  EXPECT_EQ(v, 1.0f);
  // Far enough above it for the double to be above it too.
  ASSERT_TRUE(vx::parse_f("1.0000000596046450", 0, v));
  EXPECT_EQ(v, std::nextafter(1.0f, 2.0f));
}

TEST(ParseF, ManyDigits) {
  // Far more digits than a double holds: leading zeros and the scale of
  // dropped digits must still come out right.
  std::string f = "0." + std::string(200, '0') + "1E201";
  float v = 0;
  ASSERT_TRUE(vx::parse_f(f, 0, v));
  EXPECT_EQ(v, 1.0f);
  f = "2" + std::string(1000, '0') + "E-1000";
  ASSERT_TRUE(vx::parse_f(f, 0, v));
  EXPECT_EQ(v, 2.0f);
}

}  // namespace
