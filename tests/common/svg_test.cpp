// The SVG kit: coordinates as the pictures write them, escaped texts, and
// elements with their attributes.
#include "svg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Svg, Coordinates) {
  struct Case {
    double v;
    const char* text;
  };
  // -0.001 and -0.0 both print "0", so no negative zero appears; 1e9 is held at 100000; infinity
  // and NaN print "0"; trailing zeros go, so -3.10 prints "-3.1".
  const Case cases[] = {
      {0, "0"},         {-0.0, "0"},        {-0.001, "0"},   {12, "12"},
      {12.5, "12.5"},   {12.345, "12.35"},  {-3.10, "-3.1"}, {1e9, "100000"},
      {-1e9, "-100000"}, {std::numeric_limits<double>::infinity(), "0"}, {std::nan(""), "0"},
  };
  // Streaming c.v names the failing value in the report.
  for (const Case& c : cases) EXPECT_EQ(vx::svg::num(c.v), c.text) << c.v;
}

TEST(Svg, EscapedText) {
  EXPECT_EQ(vx::svg::escape("a<b> & \"c\""), "a&lt;b&gt; &amp; &quot;c&quot;");
  // The tab and each of the two bytes of the accented letter become one '?' apiece.
  EXPECT_EQ(vx::svg::escape("tab\there \xc3\xa9"), "tab?here ??");
}

TEST(Svg, Elements) {
  // The viewBox repeats width and height, and the extra attributes come last.
  EXPECT_EQ(vx::svg::start(1200, 800, "font-family=\"sans-serif\""),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\" viewBox=\"0 0 1200 800\" "
            "font-family=\"sans-serif\">\n");
  EXPECT_EQ(vx::svg::end(), "</svg>\n");
  EXPECT_EQ(vx::svg::line(0, 1.5, 2, 3.25, "stroke=\"#444\""),
            "<line x1=\"0\" y1=\"1.5\" x2=\"2\" y2=\"3.25\" stroke=\"#444\"/>\n");
  // An empty attribute string leaves no blank before "/>".
  EXPECT_EQ(vx::svg::rect(1, 2, 3, 4, ""), "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>\n");
  // The text is put in as given, so "&amp;" is not escaped a second time.
  EXPECT_EQ(vx::svg::text(5, 6, "a &amp; b", "text-anchor=\"end\""),
            "<text x=\"5\" y=\"6\" text-anchor=\"end\">a &amp; b</text>\n");
  EXPECT_EQ(vx::svg::circle(1, 2, 5, "fill=\"red\"", "detector 3"),
            "<circle cx=\"1\" cy=\"2\" r=\"5\" fill=\"red\"><title>detector 3</title></circle>\n");
  // Without a title, the circle closes itself.
  EXPECT_EQ(vx::svg::circle(1, 2, 5, "fill=\"red\""), "<circle cx=\"1\" cy=\"2\" r=\"5\" fill=\"red\"/>\n");
  // The attributes come before points; 1.005 prints "1" as num gives it, with pairs split by a
  // blank.
  EXPECT_EQ(vx::svg::polyline({{0, 0}, {1.005, 2}}, "class=\"p\""), "<polyline class=\"p\" points=\"0,0 1,2\"/>\n");
  EXPECT_EQ(vx::svg::polygon({{1, 2}, {3, 4}, {5, 6}}, ""), "<polygon points=\"1,2 3,4 5,6\"/>\n");
}

}  // namespace
