// Plain SVG pictures as text: the document, its elements and the texts in
// them, for the companion commands' drawings (vx2 plot, vx2 health).
//
// Every coordinate is written with at most two decimals and no trailing
// zeros. attrs is the rest of an element's attributes, written as given
// (fill="none" stroke="#444"); text bodies and titles are markup, so text
// from a file goes through escape() first.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::svg {

// A coordinate: two decimals at most, "-0" as "0". A value far outside any
// picture (or not finite) is held at +-1e5, so that absurd values in a file
// still give a readable drawing.
std::string num(double v);

// Text for an element or attribute: &, <, > and " escaped, anything other
// than printable ASCII written as '?'.
std::string escape(std::string_view text);

// The XML declaration and the opening <svg> of a width x height picture;
// attrs adds attributes to it (font-family="sans-serif").
std::string start(double width, double height, std::string_view attrs = "");
std::string end();

std::string line(double x1, double y1, double x2, double y2, std::string_view attrs);
std::string rect(double x, double y, double w, double h, std::string_view attrs);
std::string text(double x, double y, std::string_view body, std::string_view attrs = "");
std::string circle(double cx, double cy, double r, std::string_view attrs, std::string_view title = "");
// Points as "x,y x,y ..."; a polyline and a polygon through them.
std::string points(const std::vector<std::pair<double, double>>& pts);
std::string polyline(const std::vector<std::pair<double, double>>& pts, std::string_view attrs);
std::string polygon(const std::vector<std::pair<double, double>>& pts, std::string_view attrs);
// <title>body</title>: the text a viewer shows over its parent element.
std::string title(std::string_view body);

}  // namespace vx::svg
