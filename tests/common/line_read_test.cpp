// Line-at-a-time input: fields cut from a line by a layout, as a formatted
// read cuts them from a record.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "layout.hpp"
#include "line_read.hpp"

TEST(HeaderFields, CutLikeAFormattedRead) {
  static const vx::Layout layout{"(2I5,F8.2,F8.0)"};
  struct Case {
    std::string line;
    int32_t a, b;
    float x, y;
  };
  const Case cases[] = {
      {"  1 2   34     123     123", 12, 34, 1.23f, 123.0f},  // blanks inside are ignored
      {"12,34,1.5,-2", 12, 34, 1.5f, -2.0f},                 // a comma ends a field early
      {"    7", 7, 0, 0.0f, 0.0f},                           // beyond the line: zeros
      {"    1    2 123E1  1.5+2", 1, 2, 12.3f, 150.0f},
  };
  for (const Case& c : cases) {
    int32_t a = -1, b = -1;
    float x = -1, y = -1;
    vx::read_fields(c.line, 2, layout, a, b, x, y);
    EXPECT_EQ(a, c.a) << c.line;
    EXPECT_EQ(b, c.b) << c.line;
    EXPECT_EQ(x, c.x) << c.line;
    EXPECT_EQ(y, c.y) << c.line;
  }
  static const vx::Layout text_layout{"(a4)"};
  char text[4];
  vx::read_fields("ab", 2, text_layout, std::span<char>(text));
  EXPECT_EQ(std::string(text, 4), "ab  ");
}
