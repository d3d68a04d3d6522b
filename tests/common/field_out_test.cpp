// Output conversions of single fields and of free-form reals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "field_out.hpp"

namespace {

using vx::list_real;
using vx::put_aw;
using vx::put_e;
using vx::put_f;
using vx::put_g;
using vx::put_i;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Runs a conversion into a buffer guarded on both sides, so that a field
// that writes more or fewer than w characters shows up.
template <class Fn>
std::string field(int w, Fn fn) {
  char buf[300];
  std::string guard(300, '#');
  std::copy(guard.begin(), guard.end(), buf);
  fn(buf + 8);
  std::string all(buf, 300);
  EXPECT_EQ(all.substr(0, 8), "########");
  EXPECT_EQ(all.substr(8 + w, 8), "########") << "field wrote beyond its width";
  return all.substr(8, w);
}

struct ICase {
  int w;
  int32_t v;
  const char* want;
};

TEST(FieldOut, Integer) {
  const ICase cases[] = {
      {5, 1, "    1"},   {1, -5, "*"},      {1, 12, "*"},        {1, 10, "*"},
      {1, -1, "*"},      {1, 0, "0"},       {1, 9, "9"},         {3, 0, "  0"},
      {6, -12345, "-12345"}, {5, -12345, "*****"}, {12, 2147483647, "  2147483647"},
      {11, std::numeric_limits<int32_t>::min(), "-2147483648"},
      {10, std::numeric_limits<int32_t>::min(), "**********"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field(c.w, [&](char* o) { put_i(o, c.w, c.v); }), c.want) << "I" << c.w << " " << c.v;
}

struct RCase {
  int w, d;
  float v;
  const char* want;
};

TEST(FieldOut, Fixed) {
  const RCase cases[] = {
      // ties go to the even digit, on the exact binary value
      {8, 0, 0.5f, "      0."},
      {8, 0, 1.5f, "      2."},
      {8, 0, 2.5f, "      2."},
      {8, 0, 3.5f, "      4."},
      {8, 0, 12.5f, "     12."},
      {8, 0, 13.5f, "     14."},
      {5, 1, 2.25f, "  2.2"},
      {5, 1, 2.35f, "  2.3"},  // 2.35 is stored just below
      {5, 2, 0.125f, " 0.12"},
      {5, 2, 0.375f, " 0.38"},
      // zero and values that round to zero carry no sign
      {8, 0, 0.4f, "      0."},
      {8, 0, -0.4f, "      0."},
      {8, 0, 0.0f, "      0."},
      {8, 0, -0.0f, "      0."},
      {8, 4, -0.00004f, "  0.0000"},
      {8, 2, -3.14159f, "   -3.14"},
      // the width limit
      {8, 0, -123456.0f, "-123456."},
      {8, 0, 1234567.0f, "1234567."},
      {8, 0, -1234567.0f, "********"},
      {8, 0, 12345678.0f, "********"},
      {10, 2, 1e10f, "**********"},
      // one column short: a zero integer part gives way, any other does not
      {3, 2, 0.5f, ".50"},
      {4, 2, -0.5f, "-.50"},
      {4, 2, 0.5f, "0.50"},
      {3, 2, 1.5f, "***"},
      {3, 2, -0.5f, "***"},
      {10, 5, 0.1f, "   0.10000"},
      // reals without digits
      {8, 2, nan, "     nan"},
      {8, 2, inf, "     inf"},
      {8, 2, -inf, "    -inf"},
      {2, 1, inf, "**"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field(c.w, [&](char* o) { put_f(o, c.w, c.d, c.v); }), c.want)
        << "F" << c.w << "." << c.d << " " << c.v;
}

TEST(FieldOut, Exponent) {
  const RCase cases[] = {
      {15, 6, 246.7f, "   0.246700E+03"},
      {15, 6, -298.6f, "  -0.298600E+03"},
      {15, 6, 0.04f, "   0.400000E-01"},
      {15, 6, 0.0f, "   0.000000E+00"},
      {15, 6, -0.0f, "   0.000000E+00"},
      {15, 6, 4.0305f, "   0.403050E+01"},   // stored just below 4.0305
      {15, 6, 999999.5f, "   0.100000E+07"},  // exact tie, rounds up to even
      {15, 6, 1e-40f, "   0.999995E-40"},    // subnormal
      {15, 6, 3.4028235e38f, "   0.340282E+39"},
      // no room for the leading 0, then no room at all
      {11, 6, 1.0f, ".100000E+01"},
      {12, 6, -1.0f, "-.100000E+01"},
      {11, 6, -1.0f, "***********"},
      {15, 6, nan, "            NAN"},
      {15, 6, -inf, "           -INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field(c.w, [&](char* o) { put_e(o, c.w, c.d, c.v); }), c.want)
        << "E" << c.w << "." << c.d << " " << c.v;
}

TEST(FieldOut, General) {
  const RCase cases[] = {
      {14, 7, 0.5f, " 0.5000000    "},
      {14, 7, 1.5f, "  1.500000    "},
      {14, 7, -1.5f, " -1.500000    "},
      {14, 7, 100.0f, "  100.0000    "},
      {14, 7, 0.0f, "  0.000000    "},
      {14, 7, 0.05f, " 0.5000000E-01"},
      // ten million, also when it only becomes ten million as a float
      {14, 7, 1e7f, " 0.1000000E+08"},
      {14, 7, 9999999.7f, " 0.1000000E+08"},
      {14, 7, -1e7f, "-0.1000000E+08"},
      {14, 7, 9999999.0f, "  9999999.    "},
      // 0.1 as a float lies above 0.1, the float below it does not
      {14, 7, 0.1f, " 0.1000000    "},
      {14, 7, std::nextafter(0.1f, 0.0f), " 0.9999999E-01"},
      {14, 7, std::nextafter(1.0f, 0.0f), " 0.9999999    "},
      {14, 7, nan, "           NAN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field(c.w, [&](char* o) { put_g(o, c.w, c.d, c.v); }), c.want)
        << "G" << c.w << "." << c.d << " " << c.v;
}

TEST(FieldOut, TextWithWidth) {
  EXPECT_EQ(field(4, [](char* o) { put_aw(o, 4, "ab"); }), "  ab");
  EXPECT_EQ(field(3, [](char* o) { put_aw(o, 3, "abc"); }), "abc");
  EXPECT_EQ(field(1, [](char* o) { put_aw(o, 1, "xyz"); }), "x");
  EXPECT_EQ(field(5, [](char* o) { put_aw(o, 5, "abcdefgh"); }), "abcde");
}

TEST(FieldOut, FreeFormReal) {
  const struct {
    float v;
    const char* want;
  } cases[] = {
      {1.5f, "  1.5"},
      {-2.5f, " -2.5"},
      {100.0f, "  100."},
      {-1.0f, " -1."},
      {0.1f, "  0.100000001"},
      {1e10f, "  1.E+10"},
      {1e-5f, "  9.99999975E-06"},
      {0.0f, "  0."},
      {-0.0f, "  0."},
      {12345.678f, "  12345.6777"},
      // the fixed range ends at exponents 8 and -4
      {123456789.0f, "  123456792."},
      {1e9f, "  1.E+09"},
      {0.00025f, "  0.000250000012"},
      {1e-4f, "  9.99999975E-05"},
      {1e38f, "  9.99999968E+37"},
      {-1e-40f, " -9.9999461E-41"},
  };
  for (const auto& c : cases) {
    char buf[40];
    size_t n = list_real(buf, c.v);
    EXPECT_EQ(std::string(buf, n), c.want) << c.v;
  }
}

}  // namespace
