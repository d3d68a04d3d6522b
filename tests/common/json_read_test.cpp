// The JSON reader: what it makes of documents, and where and why it refuses
// texts that are not JSON (an error, never a throw or a crash), including
// documents cut short, which the readers of run summaries tell apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json.hpp"

namespace {

using vx::json::Value;

// A compact rendering of a value to compare with: strings in single quotes
// with non-ASCII bytes as \xNN, numbers by %.17g.
std::string render(const Value& v) {
  // Each type has its own case; arrays and objects recurse, so nested values render in full.
  switch (v.type()) {
    case Value::Type::null: return "null";
    case Value::Type::boolean: return v.boolean() ? "true" : "false";
    case Value::Type::number: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.number());
      return buf;
    }
    case Value::Type::string: {
      std::string s = "'";
      for (unsigned char c : v.string()) {
        // Control bytes and every byte from 0x7F up are written as \xNN, so a decoded UTF-8
        // sequence can be checked byte by byte.
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
      }
      return s + "'";
    }
    case Value::Type::array: {
      std::string s = "[";
      for (const Value& i : v.array()) {
        // Until the first element is added the text is just the bracket, so a size above 1 means a
        // comma is due.
        if (s.size() > 1) s += ',';
        s += render(i);
      }
      return s + "]";
    }
    case Value::Type::object: {
      std::string s = "{";
      for (const Value::Member& m : v.members()) {
        if (s.size() > 1) s += ',';
        // Names go in unquoted, which keeps the expected renderings short.
        s += m.name;
        s += ':';
        s += render(m.value);
      }
      return s + "}";
    }
  }
  // Reached only for a type value that none of the cases names.
  return "?";
}

struct Good {
  std::string text;
  std::string value;
};

TEST(JsonRead, Documents) {
  // Numbers become doubles: 20 digits round to the nearest double and 1e-400 underflows to zero
  // without an error, unlike 1e999 below; a repeated name is kept as both members, in order;
  // exactly max_depth levels of nesting are accepted.
  const std::vector<Good> cases = {
      {"null", "null"},
      {" \t\r\n true \n", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"12345678901234567890", "1.2345678901234567e+19"},
      {"-1.5e3", "-1500"},
      {"2E-2", "0.02"},
      {"1e-400", "0"},
      {"0.0000e+0", "0"},
      {"\"\"", "''"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "'a\"b\\c/d\\x08\\x0c\\x0a\\x0d\\x09'"},
      {R"("\u0041\u00e9\u20ac\ud83d\ude00")", "'A\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80'"},
      {"\"\xc3\xa9t\xc3\xa9\"", "'\\xc3\\xa9t\\xc3\\xa9'"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[1, [2, [3]], {\"a\": []}]", "[1,[2,[3]],{a:[]}]"},
      {R"({"a": 1, "b": {"c": null}, "a": 2})", "{a:1,b:{c:null},a:2}"},
      {std::string(vx::json::max_depth, '[') + std::string(vx::json::max_depth, ']'), ""},
  };
  for (const Good& c : cases) {
    Value v;
    vx::json::ReadError e;
    ASSERT_TRUE(vx::json::parse(c.text, v, e)) << c.text.substr(0, 60) << ": " << e.what;
    // An empty expected rendering checks only that the text is accepted, as for the deepest
    // nesting.
    if (!c.value.empty()) {
      EXPECT_EQ(render(v), c.value) << c.text;
    }
  }
}

struct Bad {
  std::string text;
  std::string what;  // the start of the error's text
  size_t line, column;
  // True when the text ran out before the value was complete, which tells a document cut short
  // from one that is wrong.
  bool at_end;
};

TEST(JsonRead, TextsThatAreNotJson) {
  const std::vector<Bad> cases = {
      {"", "unexpected end of text", 1, 1, true},
      {"   \n  ", "unexpected end of text", 2, 3, true},
      {"{\"summary_version\": 1, \"program\": \"tes", "unexpected end of text", 1, 39, true},
      {"{\"a\": [1, 2", "unexpected end of text", 1, 12, true},
      {"{\"a\"", "unexpected end of text", 1, 5, true},
      {"[1, tr", "unexpected end of text", 1, 7, true},
      {"\"caf\xc3", "unexpected end of text", 1, 6, true},
      {"\"\\ud83d", "unexpected end of text", 1, 8, true},
      {"\"\\u12", "unexpected end of text", 1, 6, true},
      {"{\"a\": 1,}", "unexpected character '}'", 1, 9, false},
      {"[1 2]", "unexpected character '2'", 1, 4, false},
      {"{a: 1}", "unexpected character 'a'", 1, 2, false},
      {"{\"a\" 1}", "unexpected character '1'", 1, 6, false},
      {"\n\n  nul", "unexpected end of text", 3, 6, true},
      {"nulL", "unexpected character 'L'", 1, 4, false},
      {"01", "text after the value", 1, 2, false},
      {"1.", "unexpected end of text", 1, 3, true},
      {"1.e5", "unexpected character 'e'", 1, 3, false},
      {"+1", "unexpected character '+'", 1, 1, false},
      {"-", "unexpected end of text", 1, 2, true},
      {"1e999", "number too large: 1e999", 1, 1, false},
      {"NaN", "unexpected character 'N'", 1, 1, false},
      {"{} {}", "text after the value", 1, 4, false},
      {"'a'", "unexpected character '''", 1, 1, false},
      {"\"tab\there\"", "control character in a string", 1, 5, false},
      {"\"\\x41\"", "invalid escape '\\x'", 1, 3, false},
      {"\"\\u12G4\"", "invalid \\u escape", 1, 6, false},
      {"\"\\udc00\"", "lone low surrogate", 1, 8, false},
      {"\"\\ud800x\"", "high surrogate without its low half", 1, 8, false},
      {"\"\xff\"", "invalid UTF-8", 1, 2, false},
      {"\"\xc0\xaf\"", "invalid UTF-8", 1, 2, false},
      {std::string("\0", 1), "unexpected byte 0x00", 1, 1, false},
      {std::string(vx::json::max_depth + 1, '['), "nested deeper than 256 levels", 1, 257, false},
      {std::string(100000, '['), "nested deeper than 256 levels", 1, 257, false},
  };
  for (const Bad& c : cases) {
    Value v;
    vx::json::ReadError e;
    const std::string label = c.text.substr(0, 40);
    ASSERT_FALSE(vx::json::parse(c.text, v, e)) << label;
    EXPECT_EQ(e.what.substr(0, c.what.size()), c.what) << label << ": " << e.what;
    EXPECT_EQ(e.line, c.line) << label;
    EXPECT_EQ(e.column, c.column) << label;
    EXPECT_EQ(e.at_end, c.at_end) << label;
    // A refused text leaves the value null, so a caller never sees a half-built document.
    EXPECT_TRUE(v.is_null()) << label;
  }
}

TEST(JsonRead, LookingUpMembersAndNumbers) {
  Value v;
  vx::json::ReadError e;
  ASSERT_TRUE(vx::json::parse(R"({"n": 3, "x": 2.5, "big": 1e300, "s": "t", "n": 4})", v, e));
  ASSERT_NE(v.find("n"), nullptr);
  EXPECT_EQ(v.find("n")->integer(), 4);  // the last of a repeated name
  // integer() gives a value only for a whole number in range: 2.5, 1e300 and a string all give
  // none.
  EXPECT_EQ(v.find("x")->integer(), std::nullopt);
  EXPECT_EQ(v.find("big")->integer(), std::nullopt);
  EXPECT_EQ(v.find("s")->integer(), std::nullopt);
  EXPECT_EQ(v.find("s")->string(), "t");
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(v.find("s")->find("s"), nullptr);  // not an object
  // Accessors of the wrong type give empty results rather than failing.
  EXPECT_EQ(v.find("x")->string(), "");
  EXPECT_TRUE(v.find("s")->array().empty());
}

}  // namespace
