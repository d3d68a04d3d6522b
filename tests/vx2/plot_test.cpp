// vx2 plot: a well-formed SVG with the pattern, its axes and labels;
// with .raw files the detector bars and differences, a dead detector and a
// detector out of step marked.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "pattern_test.hpp"

namespace {

using namespace pattern_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

// Empty when every tag is closed in order; otherwise what is wrong.
std::string unbalanced(const std::string& svg) {
  std::vector<std::string> open;
  size_t pos = 0;
  while ((pos = svg.find('<', pos)) != std::string::npos) {
    const size_t end = svg.find('>', pos);
    if (end == std::string::npos) return "unterminated tag at " + std::to_string(pos);
    const std::string tag = svg.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (tag.empty()) return "empty tag";
    if (tag[0] == '?' || tag[0] == '!') continue;
    size_t quotes = 0;
    for (char c : tag) quotes += c == '"';
    if (quotes % 2 != 0) return "unbalanced quotes in <" + tag + ">";
    if (tag[0] == '/') {
      const std::string name = tag.substr(1);
      if (open.empty() || open.back() != name) return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
      open.pop_back();
    } else if (tag.back() != '/') {
      open.push_back(tag.substr(0, tag.find_first_of(" \n")));
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> not closed";
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1)) ++n;
  return n;
}

TEST(Plot, PatternAxesAndLabels) {
  TempDir dir;
  write_file(dir / "small.gsas", gsas(seven(), "Small <pattern> & co"));
  const vxtest::RunResult r = run(dir, {"plot", "small.gsas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string svg = read_file(dir / "small.svg");
  EXPECT_EQ(unbalanced(svg), "");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg.find("Small &lt;pattern&gt; &amp; co"), std::string::npos);
  EXPECT_NE(svg.find("2&#952; (degrees)"), std::string::npos);
  EXPECT_NE(svg.find("Intensity (counts)"), std::string::npos);
  // Points 1 and 3-4 form one stretch each side of the undefined point 2, then 6-7.
  EXPECT_EQ(count(svg, "<polyline class=\"pattern\""), 2u);
  EXPECT_EQ(count(svg, "<circle cx="), 1u);
  EXPECT_EQ(count(svg, "class=\"pattern\""), 3u);
  EXPECT_EQ(count(svg, "class=\"undefined\""), 2u);
  EXPECT_NE(svg.find("undefined point (ESD 0)"), std::string::npos);
  // Coordinates carry at most two decimals.
  const std::string pts = svg.substr(svg.find("points=\"", svg.find("class=\"pattern\"")) + 8);
  EXPECT_TRUE(std::regex_search(pts.substr(0, pts.find('"')), std::regex(R"(^[0-9]+(\.[0-9]{1,2})?,[0-9]+(\.[0-9]{1,2})?( |$))")))
      << pts.substr(0, 60);
  EXPECT_FALSE(std::regex_search(pts.substr(0, pts.find('"')), std::regex(R"(\.[0-9]{3})")));
  // Tick labels in degrees along the two-theta axis.
  EXPECT_NE(svg.find(">10.5</text>"), std::string::npos);
}

TEST(Plot, ExampleWithItsDetectors) {
  TempDir dir;
  for (const char* f : {"example.gsas", "example.raw"}) fs::copy_file(example_dir() / f, dir / f);
  const vxtest::RunResult r = run(dir, {"plot", "example.gsas", "example.raw", "-o", "ex.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(dir / "ex.svg");
  EXPECT_EQ(unbalanced(svg), "");
  EXPECT_EQ(count(svg, "class=\"detector\""), 32u);
  EXPECT_EQ(count(svg, " dead"), 0u);
  EXPECT_GE(count(svg, "<polyline class=\"difference\""), 32u);
  EXPECT_NE(svg.find("the median of each detector"), std::string::npos);
  EXPECT_NE(svg.find("Difference (counts)"), std::string::npos);
  EXPECT_LT(svg.size(), 200000u);
}

// The example's .raw with detector block det's counts changed by f.
std::string raw_with(int det, int (*f)(int)) {
  const std::string raw = read_file(example_dir() / "example.raw");
  std::string out;
  size_t pos = 0;
  int line = 0, block = 0, left = 0;
  while (pos < raw.size()) {
    const size_t nl = raw.find('\n', pos);
    std::string l = raw.substr(pos, nl - pos);
    pos = nl + 1;
    ++line;
    if (line > 2 && left == 0) {  // a detector record: its point count in columns 46-50
      ++block;
      left = std::stoi(l.substr(45, 5));
    } else if (line > 2) {
      if (block == det) {
        std::string changed;
        for (size_t c = 0; c + 6 <= l.size(); c += 6) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "%6d", f(std::stoi(l.substr(c, 6))));
          changed += buf;
        }
        l = changed;
      }
      left -= std::min(left, 12);
    }
    out += l + "\n";
  }
  return out;
}

TEST(Plot, DeadDetectorAndDetectorOutOfStep) {
  TempDir dir;
  fs::copy_file(example_dir() / "example.gsas", dir / "example.gsas");
  write_file(dir / "dead.raw", raw_with(5, [](int) { return 0; }));
  write_file(dir / "step.raw", raw_with(7, [](int c) { return c * 3 / 2; }));
  vxtest::RunResult r = run(dir, {"plot", "example.gsas", "dead.raw", "-o", "dead.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string svg = read_file(dir / "dead.svg");
  EXPECT_NE(svg.find("<title>detector 5 (dead)</title>"), std::string::npos);
  EXPECT_NE(svg.find(">5 dead</text>"), std::string::npos);
  EXPECT_EQ(count(svg, " dead</text>"), 1u);

  r = run(dir, {"plot", "example.gsas", "step.raw", "-o", "step.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  svg = read_file(dir / "step.svg");
  EXPECT_TRUE(std::regex_search(svg, std::regex(">7 x1\\.[4-6][0-9]</text>"))) << "detector 7 not marked";
  EXPECT_EQ(count(svg, "stroke-width=\"2\""), 1u);
}

TEST(Plot, UnreadableRawNamesFileAndRecord) {
  TempDir dir;
  fs::copy_file(example_dir() / "example.gsas", dir / "example.gsas");
  std::string raw = read_file(example_dir() / "example.raw");
  raw = replace_line(raw, 3, "     abc      10     930  0.9310 -0.0400    1   64     14-NOV-2024");
  write_file(dir / "bad.raw", raw);
  vxtest::RunResult r = run(dir, {"plot", "example.gsas", "bad.raw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 plot: cannot read bad.raw: record 3: detector record of block 1 cannot be read\n");
  EXPECT_FALSE(fs::exists(dir / "example.svg"));

  // Cut inside the counts of block 1: 64 points in records 4-9.
  std::string cut = read_file(example_dir() / "example.raw");
  size_t pos = 0;
  for (int k = 0; k < 4; ++k) pos = cut.find('\n', pos) + 1;
  write_file(dir / "cut.raw", cut.substr(0, pos));
  r = run(dir, {"plot", "example.gsas", "cut.raw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 plot: cannot read cut.raw: records 4-9: counts of block 1: the file ends inside them\n");

  r = run(dir, {"plot", "example.gsas", "none.raw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 plot: cannot read none.raw: No such file or directory\n");
}

// The x unit, intensity scale and range: labels, what is left out and said
// so, and the errors that name the file or the value.
TEST(Plot, UnitsScalesAndRange) {
  TempDir dir;
  write_file(dir / "small.gsas", gsas(seven()));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> in_svg;  // texts the picture holds
    std::string err;                  // part of standard error ("" for none at all)
  };
  const Case cases[] = {
      {{"--x", "d"}, 0, {"d (&#197;)", "Intensity (counts)"}, ""},
      {{"--x", "q", "--scale", "sqrt"}, 0, {"Q (&#197;&#8315;&#185;)", "Intensity (counts, square-root scale)", ">2000</text>"}, ""},
      // Points 3 (-12) and the undefined ones: the negative one is left out and said so.
      {{"--scale", "log"}, 0, {"Intensity (counts, logarithmic scale)", "1 point at or below 0 left out", ">1000</text>"},
       "vx2 plot: warning: 1 point of small.gsas at or below 0 left out of the logarithmic scale\n"},
      // 10.0 to 11.5 degrees in steps of 0.25: 10.6 to 11.6 holds points 4 to 7.
      {{"--range", "10.6:11.6"}, 0, {">10.6</text>", ">11.6</text>"}, ""},
      {{"--range", "40:50"}, 1, {}, "vx2 plot: small.gsas holds no point in the range asked for\n"},
      {{"--range", "5:5"}, 2, {}, "A must be below B"},
      {{"--range", "5"}, 2, {}, "'5' is not A:B"},
      {{"--x", "tof"}, 2, {}, "'tof' is not 2theta, d or q"},
      {{"--scale", "ln"}, 2, {}, "'ln' is not linear, sqrt or log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"plot", "small.gsas", "-o", "out.svg", "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args[0] == "--x") write_file(dir / "small.inst", pair_inst());
    const vxtest::RunResult r = run(dir, args);
    fs::remove(dir / "small.inst");
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status != 0) continue;
    const std::string svg = read_file(dir / "out.svg");
    EXPECT_EQ(unbalanced(svg), "");
    for (const std::string& t : c.in_svg) EXPECT_NE(svg.find(t), std::string::npos) << t;
  }
  // The range leaves out points 1 to 3: point 4 alone, then 6-7 (5 is undefined).
  vxtest::RunResult r = run(dir, {"plot", "small.gsas", "--range", "10.6:11.6", "-o", "range.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(read_file(dir / "range.svg"), "class=\"pattern\""), 2u);
  // d and Q need the wavelength of the .inst beside the .gsas.
  r = run(dir, {"plot", "small.gsas", "--x", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 plot: no instrument parameter file small.inst beside small.gsas for the wavelength\n");
  write_file(dir / "small.inst", rec("COMMENT no wavelength here"));
  r = run(dir, {"plot", "small.gsas", "--x", "q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 plot: small.inst holds no wavelength\n");
}

// With merlow's run summary beside the pattern the differences take its
// offsets; a summary given that cannot be read stops the plot.
TEST(Plot, RunSummaryBesideThePattern) {
  TempDir dir;
  fs::copy_file(fs::path(EXAMPLES_DIR) / "sample.vx2", dir / "sample.vx2");
  ASSERT_EQ(vxtest::run_program(TESSUP_BIN, {"-c3", "sample"}, dir.path()).status, 0);
  ASSERT_EQ(vxtest::run_program(MERLOW_BIN, {"sample", "--summary", "merlow.summary.json"}, dir.path()).status, 0);
  vxtest::RunResult r = run(dir, {"plot", "sample.gsas", "sample.raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string svg = read_file(dir / "sample.svg");
  EXPECT_NE(svg.find("offsets and rescaling from merlow.summary.json"), std::string::npos);
  EXPECT_EQ(count(svg, "stroke-width=\"2\""), 0u) << "a detector flagged in the bundled example";

  write_file(dir / "broken.json", "{\"program\": \"merlow\",\n  oops}");
  r = run(dir, {"plot", "sample.gsas", "sample.raw", "--summary", "broken.json", "-o", "b.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vx2 plot: cannot read broken.json: line 2, column 3: ", 0), 0u) << r.err;
  // A summary of another run: said, and the backgrounds fitted.
  fs::copy_file(dir / "merlow.summary.json", dir / "other.summary.json");
  fs::rename(dir / "sample.gsas", dir / "copy.gsas");
  r = run(dir, {"plot", "copy.gsas", "sample.raw", "--summary", "other.summary.json", "-o", "c.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "vx2 plot: warning: other.summary.json has no result for copy.gsas; backgrounds fitted instead\n");
  EXPECT_NE(read_file(dir / "c.svg").find("no run summary: backgrounds fitted"), std::string::npos);
}

}  // namespace
