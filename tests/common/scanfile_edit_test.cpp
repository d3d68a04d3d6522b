// A copy of a scan file with new scale factors and zero offsets: only
// those lines change, wherever the free-form parameter lines end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanfile.hpp"

using namespace vx::scan;

namespace {

// Builds a twelve-detector scan whose scale factors (1.00 to 1.11) and offsets (-1.50 to 1.25) all
// differ, so a value that lands in the wrong field of a rewritten block shows up in the
// comparison.
ScanFile twelve_detectors() {
  ScanFile s;
  s.file_name = "EDIT.VX2";
  s.date = "12-DEC-2026";
  s.monitor = 1000;
  s.line2 = " line two";
  s.title = "Edit test";
  s.wavelength = 1.5401;
  s.motor3 = {3, 1.0, 0.25, 1.25};
  s.motor4 = {4, 2.0, 0.5, 2.5};
  for (int j = 0; j < 12; ++j) {
    s.scale.push_back(1.0 + 0.01 * j);
    s.offset.push_back(-1.5 + 0.25 * j);
  }
  s.mono = "GE311";
  // Two points with all twelve counts equal: 7 for the point at 2.0 and 8 for the point at 2.5.
  for (int i = 0; i < 2; ++i) s.points.push_back({2.0 + 0.5 * i, 10.0, 295.0, std::vector<std::int64_t>(12, 7 + i)});
  return s;
}

}  // namespace

TEST(ScanfileEdit, ReplacesTheTwoBlocksOnlyWhateverTheLineEnds) {
  const ScanFile s = twelve_detectors();
  std::vector<double> scale(12, 0.5), offset(12, 0.0);
  scale[11] = 2.25;
  offset[0] = -12.34;
  // Each pass formats the scan with one kind of line ending. The edited text must equal a fresh
  // format of the scan with the new factors, so nothing outside the two blocks may change and CRLF
  // endings must survive.
  for (bool crlf : {false, true}) {
    WriteOptions o;
    o.crlf = crlf;
    const std::string text = format(s, o);
    ScanFile t = s;
    t.scale = scale;
    t.offset = offset;
    EXPECT_EQ(with_factors(text, s.scale, s.offset, scale, offset), format(t, o)) << crlf;
  }
}

TEST(ScanfileEdit, ParametersOverSeveralLinesAndAFileWithoutData) {
  ScanFile s = twelve_detectors();
  s.points.clear();
  std::string text = format(s);
  // The twelve free-form values over three lines instead of two.
  const size_t at = text.find("  1.5401");
  ASSERT_NE(at, std::string::npos);
  // Splitting at at + 8 puts a line break right after the eight characters of "  1.5401", so the
  // parameter values run over one more line.
  text = text.substr(0, at + 8).append(1, '\n').append(text.substr(at + 8));
  std::vector<double> scale(12, 1.5), offset(12, 0.5);
  const std::string copy = with_factors(text, s.scale, s.offset, scale, offset);
  EXPECT_NE(copy.find("\n  1.500  1.500"), std::string::npos) << copy;
  EXPECT_NE(copy.find("\n   0.50   0.50"), std::string::npos) << copy;
  // Each value is rewritten in its own field width, so the copy keeps the input's length.
  // Everything before the scale-factor heading must match byte for byte.
  EXPECT_EQ(copy.size(), text.size());
  EXPECT_EQ(copy.substr(0, copy.find(" Detector scale factors")), text.substr(0, text.find(" Detector scale factors")));
}

TEST(ScanfileEdit, RefusesWhatItCannotDoFaithfully) {
  const ScanFile s = twelve_detectors();
  const std::string text = format(s);
  std::vector<double> wrong = s.scale;
  wrong[3] += 0.001;  // not what the file holds
  // Each of these throws WriteError instead of returning a copy: old factors that differ from the
  // file, text that is not a scan, a new value too wide for its field, and eleven values for
  // twelve detectors.
  EXPECT_THROW(with_factors(text, wrong, s.offset, s.scale, s.offset), WriteError);
  EXPECT_THROW(with_factors("not a scan\n", s.scale, s.offset, s.scale, s.offset), WriteError);
  std::vector<double> huge = s.scale;
  huge[0] = 1000;  // does not fit f7.3
  EXPECT_THROW(with_factors(text, s.scale, s.offset, huge, s.offset), WriteError);
  EXPECT_THROW(with_factors(text, s.scale, s.offset, std::vector<double>(11, 1.0), s.offset), WriteError);
}
