// Texts of a read GSAS pattern as the companion exports write them (xye,
// CIF, the plot's labels, check's messages): printable ASCII, the shortest
// number that reads back, and the two-theta grid with a fixed number of
// decimals.
#pragma once
#include <string>
#include <string_view>

#include "gsasfile.hpp"

namespace vx::pattern_text {

// Text safe for our outputs: printable ASCII only, anything else becomes '?';
// trailing blanks removed.
std::string ascii(std::string_view s);

// Shortest text that reads back as v ("772", "0.05"); never "-0".
std::string number(double v);

// Two-theta texts of the pattern's grid, all with the same number of
// decimals: as many as its start and step need (at least one), so that
// every angle is written exactly ("3.1", "4.0").
class AngleText {
 public:
  explicit AngleText(const gsas::ReadResult& r);
  std::string operator()(double tth) const;

 private:
  int decimals_ = -1;  // -1: no fixed number of decimals suffices; shortest text
};

}  // namespace vx::pattern_text
