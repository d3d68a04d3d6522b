// The JSON writer's text read back by a JSON parser (Python's, strict):
// every string survives, control characters escaped, bytes that are not
// UTF-8 replaced by U+FFFD.
#include "json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

struct Case {
  std::string in;
  std::string python;  // ascii() of the string Python reads back
};

TEST(Json, StringsReadBackByAParser) {
  std::string all_ascii;
  for (int c = 0; c < 128; ++c) all_ascii += static_cast<char>(c);
  // Valid UTF-8 passes through; each byte of an overlong, surrogate, out-of-range, cut-short or
  // stray-continuation sequence becomes one U+FFFD, as the expected lines show.
  const std::vector<Case> cases = {
      {"plain", "'plain'"},
      {"quote \" backslash \\ slash /", "'quote \" backslash \\\\ slash /'"},
      {std::string("nul \0 end", 9), "'nul \\x00 end'"},
      {"\b\f\n\r\t\x1f\x7f", "'\\x08\\x0c\\n\\r\\t\\x1f\\x7f'"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "'\\xe9t\\xe9 \\u20ac \\U0001f600'"},
      {"latin-1 \xe9t\xe9", "'latin-1 \\ufffdt\\ufffd'"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "'overlong \\ufffd\\ufffd \\ufffd\\ufffd\\ufffd'"},
      {"surrogate \xed\xa0\x80", "'surrogate \\ufffd\\ufffd\\ufffd'"},
      {"too high \xf4\x90\x80\x80", "'too high \\ufffd\\ufffd\\ufffd\\ufffd'"},
      {"cut short \xe2\x82", "'cut short \\ufffd\\ufffd'"},
      {"lone continuation \x80\xbf", "'lone continuation \\ufffd\\ufffd'"},
  };
  vx::json::Writer w;
  w.begin_object().key("cases").begin_array();
  for (const Case& c : cases) w.value(std::string_view(c.in));
  w.end_array();
  // A key is escaped like a value: its quote, newline and 0xFF byte come back as a quote, a
  // newline and U+FFFD.
  w.key(std::string_view("key \"\n\xff", 7)).value(all_ascii);
  // Floats come out in their shortest form, so 0.1f reads back as 0.1 and 3.0f as 3.
  w.key("numbers").begin_array().value(int32_t{-7}).value(0.1f).value(3.0f).value(1e-30f).end_array();
  w.key("empty").begin_object().end_object();
  w.key("nothing").null().key("yes").value(true);
  w.end_object();

  vxtest::TempDir d;
  vxtest::write_file(d / "doc.json", w.text());
  // The script prints one line per case and then three more: the sorted keys, whether the odd key
  // holds all 128 ASCII characters, and the remaining values.
  const char* script =
      "import json,sys\n"
      "d=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\n"
      "for s in d['cases']: print(ascii(s))\n"
      "print(ascii(sorted(d)))\n"
      "print(d['key \"\\n\\ufffd'] == ''.join(map(chr, range(128))))\n"
      "print(d['numbers'], d['empty'], d['nothing'], d['yes'])\n";
  // Python's strict UTF-8 decode fails on any byte the writer left unreplaced, which ends the run
  // with a nonzero status.
  auto r = vxtest::run_program("/usr/bin/env", {"python3", "-c", script, (d / "doc.json").string()}, d.path());
  ASSERT_EQ(r.status, 0) << r.err << w.text();
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), cases.size() + 3) << r.out;
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].python) << i;
  EXPECT_EQ(lines[cases.size()], "['cases', 'empty', 'key \"\\n\\ufffd', 'nothing', 'numbers', 'yes']");
  EXPECT_EQ(lines[cases.size() + 1], "True");
  EXPECT_EQ(lines[cases.size() + 2], "[-7, 0.1, 3, 1e-30] {} None True");
}

TEST(Json, FloatsAreTheShortestTextThatReadsBack) {
  std::string s;
  for (float v : {0.1f, 3.0f, -2.5f, 1.0f / 3.0f, 16777217.0f}) {
    s.clear();
    vx::json::append_number(s, v);
    // 16777217 has no float of its own and is already 16777216 here; only the round trip is
    // checked.
    EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
  }
  s.clear();
  vx::json::append_number(s, 1.0f / 3.0f);
  // A third needs eight significant digits to read back as the same float.
  EXPECT_EQ(s, "0.33333334");
  s.clear();
  // Infinity has no JSON number and is written as null.
  vx::json::append_number(s, std::numeric_limits<float>::infinity());
  EXPECT_EQ(s, "null");
}

}  // namespace
