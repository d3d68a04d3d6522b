// vx2 report: the page of the bundled example with the summaries found or
// given, its data for the script, the static picture without dygraphs, the
// files it refuses, and a pattern of the largest size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json.hpp"
#include "pattern_test.hpp"

namespace {

using namespace pattern_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1)) ++n;
  return n;
}

// The JSON the page's script reads.
vx::json::Value page_data(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"vx2-data\">";
  const size_t a = page.find(open);
  EXPECT_NE(a, std::string::npos);
  const size_t b = page.find("</script>", a);
  vx::json::Value v;
  vx::json::ReadError e;
  EXPECT_TRUE(vx::json::parse(page.substr(a + open.size(), b - a - open.size()), v, e)) << e.what;
  return v;
}

// The bundled example reduced with summaries, in a directory of its own.
struct Example {
  TempDir dir;
  Example() {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "sample.vx2", dir / "sample.vx2");
    EXPECT_EQ(vxtest::run_program(TESSUP_BIN, {"-c3", "sample", "--summary", "tessup.1.summary.json"}, dir.path()).status, 0);
    EXPECT_EQ(vxtest::run_program(MERLOW_BIN, {"sample", "--summary", "merlow.1.summary.json"}, dir.path()).status, 0);
  }
};

TEST(ReportPage, ExampleWithTheSummariesBesideIt) {
  Example ex;
  const vxtest::RunResult r = run(ex.dir, {"report", "sample.gsas", "sample.raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = read_file(ex.dir / "sample.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // The title card: the scan's title as the heading, the scans merged after it.
  EXPECT_NE(page.find("<h1>Silicon, Fd-3m, a = 5.43102 A</h1>\n<p class=\"sub\">scans sample &#183; sample.gsas, "
                      "sample.raw &#183; written by vx2 report"),
            std::string::npos);
  // Self-contained: dygraphs inline, nothing fetched.
  EXPECT_NE(page.find("new Dygraph("), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("sourceMappingURL"), std::string::npos);
  const vx::json::Value data = page_data(page);
  EXPECT_EQ(data.find("y")->array().size(), 8065u);
  EXPECT_EQ(data.find("e")->array().size(), 8065u);
  EXPECT_NEAR(data.find("lambda")->number(), 1.5401, 1e-9);
  ASSERT_EQ(data.find("dets")->array().size(), 32u);
  for (const vx::json::Value& d : data.find("dets")->array()) EXPECT_FALSE(d.find("flag")->boolean());
  // The detector table: a row per detector, merlow's offsets and vx2 health's verdicts.
  const std::string table = page.substr(page.find("<table id=\"detectors\""));
  EXPECT_EQ(count(table.substr(0, table.find("</table>")), "<tr"), 33u);  // heading and 32 rows
  EXPECT_NE(page.find(">-13.29</td>"), std::string::npos);
  EXPECT_NE(page.find("class=\"v-ok\""), std::string::npos);
  // The runs found beside the files: merlow's for the .gsas, tessup's for the .raw.
  EXPECT_NE(page.find("merlow &#8212; merlow.1.summary.json"), std::string::npos);
  EXPECT_NE(page.find("tessup &#8212; tessup.1.summary.json"), std::string::npos);
  EXPECT_NE(page.find("PNORM 1"), std::string::npos);
  EXPECT_NE(page.find("rescaling factor"), std::string::npos);
  EXPECT_NE(page.find("<td>info</td><td><pre>Creating sample.gsas"), std::string::npos);
  vxtest::RunResult sum = vxtest::run_program("/usr/bin/sha256sum", {"sample.gsas"}, ex.dir.path());
  EXPECT_NE(page.find(sum.out.substr(0, 64)), std::string::npos);
  EXPECT_NE(page.find("0 undefined points"), std::string::npos);
}

// Without the run summaries the offsets are not known: each detector's
// background is fitted, which leaves some levels hardly fixed. Those are
// shown as undetermined, never as a number such as 2.4, and none is flagged.
TEST(ReportPage, LevelsTheSummariesCannotFixAreUndetermined) {
  Example ex;
  TempDir alone;
  for (const char* name : {"sample.gsas", "sample.raw", "sample.inst"})
    write_file(alone / name, read_file(ex.dir / name));
  const vxtest::RunResult r = run(alone, {"report", "sample.gsas", "sample.raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = read_file(alone / "sample.html");
  const size_t at = page.find("<table id=\"detectors\"");
  ASSERT_NE(at, std::string::npos);
  const std::string table = page.substr(at, page.find("</table>", at) - at);
  EXPECT_GT(count(table, ">undetermined</span>"), 0u);
  EXPECT_EQ(count(table, "<b>"), 0u);
  const vx::json::Value data = page_data(page);
  for (const vx::json::Value& d : data.find("dets")->array()) EXPECT_FALSE(d.find("flag")->boolean());

  // Without the instrument parameter file the .raw header's wavelength gives d and Q.
  std::filesystem::remove(alone / "sample.inst");
  const vxtest::RunResult again = run(alone, {"report", "sample.gsas", "sample.raw", "-o", "-"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("wavelength 1.5401 &#197; (from the header of sample.raw)"), std::string::npos);
  EXPECT_NEAR(page_data(again.out).find("lambda")->number(), 1.5401, 1e-9);
}

// The command line vx2 reduce runs in each job folder, and outputs kept.
TEST(ReportPage, SummariesGivenAndOutputsKept) {
  Example ex;
  const std::vector<std::string> args = {"report", "sample.gsas", "sample.raw", "--summary", "merlow.1.summary.json",
                                         "--summary", "tessup.1.summary.json", "-o", "sample.html", "--force"};
  vxtest::RunResult r = run(ex.dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = read_file(ex.dir / "sample.html");
  EXPECT_NE(first.find("merlow &#8212; merlow.1.summary.json"), std::string::npos);
  write_file(ex.dir / "keep.html", "mine");
  r = run(ex.dir, {"report", "sample.gsas", "-o", "keep.html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vx2 report: keep.html: ", 0), 0u) << r.err;
  EXPECT_EQ(read_file(ex.dir / "keep.html"), "mine");
  // A summary is an input: never written over.
  r = run(ex.dir, {"report", "sample.gsas", "--summary", "merlow.1.summary.json", "-o", "merlow.1.summary.json", "-f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(read_file(ex.dir / "merlow.1.summary.json").find("\"program\""), std::string::npos);
}

TEST(ReportPage, FilesThatCannotBeRead) {
  Example ex;
  write_file(ex.dir / "broken.json", "{\n\"program\": }");
  write_file(ex.dir / "other.json", "[1, 2]");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"none.gsas"}, 1, "vx2 report: cannot read none.gsas: No such file or directory\n"},
      {{"sample.gsas", "none.raw"}, 1, "vx2 report: cannot read none.raw: No such file or directory\n"},
      {{"sample.gsas", "--summary", "broken.json"}, 1, "vx2 report: cannot read broken.json: line 2, column 12: "},
      {{"sample.gsas", "--summary", "other.json"}, 1,
       "vx2 report: cannot read other.json: not a run summary of tessup or merlow\n"},
      {{"sample.gsas", "--summary"}, 2, "vx2 report: "},
      {{}, 2, "vx2 report: missing FILE.gsas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const vxtest::RunResult r = run(ex.dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(ex.dir / "sample.html"));
  }
}

// Without dygraphs: the static picture, said on the page and on standard error.
TEST(ReportPage, WithoutDygraphs) {
  Example ex;
  ::setenv("VX2_DYGRAPHS_DIR", (ex.dir / "nowhere").c_str(), 1);
  const vxtest::RunResult r = run(ex.dir, {"report", "sample.gsas", "sample.raw", "-o", "-"});
  ::unsetenv("VX2_DYGRAPHS_DIR");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("vx2 report: warning: dygraphs not found in "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("<div id=\"picture\"><svg"), std::string::npos);
  EXPECT_NE(r.out.find("id=\"plot-area\""), std::string::npos);
  EXPECT_NE(r.out.find("libjs-dygraphs"), std::string::npos);
  EXPECT_EQ(r.out.find("new Dygraph("), std::string::npos);
  EXPECT_NE(r.out.find("<table id=\"detectors\""), std::string::npos);
}

// A pattern of the largest size a GSAS data file holds, without a .raw or
// a summary: written whole, quickly, and not much larger than its data.
TEST(ReportPage, LargestPattern) {
  TempDir dir;
  std::vector<Pair> pairs;
  for (int i = 0; i < 99999; ++i) {
    char v[16], e[16];
    const int counts = 200 + (i % 997 == 0 ? 5000 : i % 50);
    std::snprintf(v, sizeof v, "%d.", counts);
    std::snprintf(e, sizeof e, "%d.", i % 5000 == 17 ? 0 : 15);
    pairs.push_back({v, e});
  }
  std::string file = rec("Largest pattern") + rec("Instrument parameter file:big.inst") + bank(99999, 20000, 300, 0.15) +
                     data(pairs);
  write_file(dir / "big.gsas", file);
  write_file(dir / "big.inst", pair_inst());
  const auto start = std::chrono::steady_clock::now();
  const vxtest::RunResult r = run(dir, {"report", "big.gsas"});
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = read_file(dir / "big.html");
  std::printf("99999 points: %zu bytes in %.0f ms\n", page.size(), ms);
  const vx::json::Value d = page_data(page);
  EXPECT_EQ(d.find("y")->array().size(), 99999u);
  EXPECT_NE(page.find("20 undefined points"), std::string::npos);
  EXPECT_NE(page.find("No .raw file given"), std::string::npos);
  EXPECT_NE(page.find("No run summary found"), std::string::npos);
  EXPECT_LT(page.size(), 2000000u);
}

}  // namespace
