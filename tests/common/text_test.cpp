#include <gtest/gtest.h>

#include <string>

#include "args.hpp"
#include "text.hpp"

using namespace vx;

TEST(Lench, TrailingBlanksAndNuls) {
  struct Case {
    std::string text;
    int32_t len;
  };
  const Case cases[] = {
      {"run1" + std::string(46, ' '), 4},
      {std::string(50, ' '), 0},
      {"", 0},
      {std::string("\0ab", 3), 0},             // first character NUL: 0 whatever follows
      {std::string("ab\0\0  \0", 7), 2},       // NULs after the last letters do not count
      {std::string(" a b ", 5), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(lench(c.text), c.len) << '"' << c.text << '"';
}

TEST(Text, AssignCutsAndPads) {
  Text<20> slot;
  slot = "abcdefghijklmnopqrstuvwxy";  // 25 characters
  EXPECT_EQ(slot.view(), "abcdefghijklmnopqrst");
  Text<50> name("stdin");
  EXPECT_EQ(name.view(), "stdin" + std::string(45, ' '));
  EXPECT_EQ(name.trim(), "stdin");
  EXPECT_EQ(name.len(), 5);
}

TEST(Text, AssignOverlapping) {
  Text<10> t("abcdefghij");
  assign(t.part(1, 8), t.sub(3, 10));  // shift left by two
  EXPECT_EQ(t.view(), "cdefghijij");
}

TEST(Text, ComparisonExtendsWithBlanks) {
  Text<50> arg("-L10");
  EXPECT_TRUE(text_equal("-L", arg.sub(1, 2)));
  EXPECT_TRUE(text_equal("-l", "-l" + std::string(48, ' ')));
  Text<5> mono("GE311");
  EXPECT_TRUE(mono == "GE311");
  EXPECT_FALSE(mono == "GE31 ");
  EXPECT_FALSE(text_equal("ab", "abc"));
  // unsigned comparison of 8-bit codes: a high byte is not equal to a blank
  EXPECT_FALSE(text_equal("a\xe9", "a"));
}

TEST(Text, JoinCutsFillsAndAliases) {
  Text<12> out;
  join(out, {"run1", ".raw"});
  EXPECT_EQ(out.view(), "run1.raw    ");
  join(out, {"abcdefghi", ".raw", "x"});  // the piece that does not fit is cut
  EXPECT_EQ(out.view(), "abcdefghi.ra");
  Text<20> t("name");
  join(t, {t.sub(1, 4), ".inst"});  // a piece that overlaps the result
  EXPECT_EQ(t.trim(), "name.inst");
}

TEST(Args, FetchCutsToFieldAndBlanksOutOfRange) {
  std::string longarg(60, 'x');
  char prog[] = "prog";
  char a1[] = "-L10";
  std::string a2 = longarg;
  char* argv[] = {prog, a1, a2.data(), nullptr};
  set_args(3, argv);
  EXPECT_EQ(arg_count(), 2);
  Text<50> field;
  get_arg(2, field);
  EXPECT_EQ(field.view(), std::string(50, 'x'));
  get_arg(3, field);
  EXPECT_EQ(field.view(), std::string(50, ' '));
  get_arg(-1, field);
  EXPECT_EQ(field.view(), std::string(50, ' '));
  get_arg(1, field);
  EXPECT_EQ(field.trim(), "-L10");
  get_arg(0, field);
  EXPECT_EQ(field.trim(), "prog");
}
