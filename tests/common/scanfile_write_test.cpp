/*
 * Checks the scan file writer by comparing what format and header_line produce from the small_scan
 * fixture with expected text. Some tests read the output back through the reader's layouts, column
 * by column; others compare whole lines. A value that does not fit its field must make format
 * throw WriteError, with a message naming the value. WriteOptions can turn line ends into CRLF and
 * cut the output where an aborted measurement would stop. Two tests go past the text: tessup must
 * read the written file as it reads the hand-written fixture, and a write to /dev/full must be
 * reported.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "field_in.hpp"
#include "layout.hpp"
#include "run_program.hpp"
#include "scanfile.hpp"

using namespace vx::scan;

namespace {

// The scan of the tessup fixture small.vx2: five detectors (20 degrees
// apart), four points from 2.0 degrees in steps of 0.5.
ScanFile small_scan() {
  ScanFile s;
  s.file_name = "SMALL.VX2";
  s.date = "12-DEC-2024";
  s.type = 1;
  s.ipram = {20, 40, 130, 1, 2};
  s.monitor = 1000;
  s.prefactor = 3;
  s.line2 = " Run 1: test scan of five detectors";
  s.title = "Small test sample at room temperature";
  s.coll = {60, 40, 20, 10};
  s.mos = {30, 30, 30};
  s.wavelength = 1.5401;
  s.tmp = 295;
  s.itmp = 0;
  s.hf = 0;
  s.motor3 = {3, 1.0, 0.25, 1.75};
  s.motor4 = {4, 2.0, 0.5, 3.5};
  // Five scale factors make five detectors. The offsets and each point's counts must match that
  // number, as RefusesWhatDoesNotFitItsField checks.
  s.scale = {1.0, 1.1, 0.95, 1.25, 1.0};
  s.mono = "GE311";
  s.offset = {0, -2.5, 1.75, 0, 3};
  for (int i = 0; i < 4; ++i) {
    // The first value appears as M4= in the point's marker line, time as C= and temperature as T=,
    // so the points sit at 2.0, 2.5, 3.0 and 3.5.
    Point p{2.0 + 0.5 * i, 10.0, 295.1, {}};
    // Count of detector j at point i is 10*j+i, so point 1 holds 10,20,30,40,50 and point 2 holds
    // 11,21,31,41,51.
    for (int j = 1; j <= 5; ++j) p.counts.push_back(10 * j + i);
    s.points.push_back(p);
  }
  return s;
}

// Resizes the point list to n. Added points carry one zero count per detector so that they pass
// the count check, and only the header's point count changes with them.
ScanFile with_points(ScanFile s, size_t n) {
  s.points.resize(n, Point{0, 0, 0, std::vector<std::int64_t>(s.scale.size(), 0)});
  return s;
}

// Makes the expected text for WriteOptions::crlf by turning each LF into CRLF.
std::string crlf(const std::string& lf) {
  std::string out;
  for (char ch : lf) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

// The value fields of one record under a layout: the characters of each,
// found by walking the layout as a read does.
std::vector<std::string> fields(const vx::Layout& l, const std::string& line, int items) {
  vx::Walk walk(l);
  std::vector<std::string> out;
  size_t col = 0;
  while (static_cast<int>(out.size()) < items) {
    const vx::Desc* d = nullptr;
    // A Skip advances the column over characters the reader passes by. A Value takes d->w
    // characters from the current column, and the loop stops once items values are taken or the
    // layout starts a new record or ends.
    vx::Walk::Ev ev = walk.next(true, &d);
    if (ev == vx::Walk::Ev::Skip) col += static_cast<size_t>(d->w);
    if (ev == vx::Walk::Ev::Value) {
      // A field starting past the end of a short line reads as empty; one running over the end is
      // cut short by substr.
      out.push_back(col < line.size() ? line.substr(col, static_cast<size_t>(d->w)) : std::string());
      col += static_cast<size_t>(d->w);
    }
    if (ev == vx::Walk::Ev::NewRecord || ev == vx::Walk::Ev::End) break;
  }
  return out;
}

int32_t as_int(const std::string& f) {
  // When parsing fails, the -12345 returned alongside the failed expectation also makes the value
  // comparison fail.
  int32_t v = -12345;
  EXPECT_TRUE(vx::parse_i(f, v)) << '"' << f << '"';
  return v;
}

// d is the field's count of decimals: 0 for the header monitor and the factor fields, 3 for the
// motor fields.
float as_real(const std::string& f, int d) {
  float v = -12345;
  EXPECT_TRUE(vx::parse_f(f, d, v)) << '"' << f << '"';
  return v;
}

// Splits text at each '\n' and drops the '\n'.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = 0; p < text.size();) {
    size_t e = text.find('\n', p);
    out.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return out;
}

}  // namespace

TEST(ScanHeaderLine, ReadBackUnderTheReadersLayouts) {
  // Each value comes back from the columns that the reader's layouts give
  // it: the header line, the motor lines and the factor lines.
  ScanFile s = small_scan();
  // Values at the width or sign limits of their fields, so that a value shifted by one column
  // shows up as a wrong field.
  s.file_name = "ABCDEFGHIJKL";
  s.date = "31-DEC-1999";
  s.type = -3;
  s.ipram = {-999, 4321, 7, -9, 42};
  s.monitor = 12345678;
  s.prefactor = 321;
  s.monitor_kind = "TIME";
  s.data_kind = "XY";
  s.motor3 = {3, -12.5, 0.125, 9999.875};
  s.motor4 = {4, 16383.999, -999.999, 0};
  // Twelve detectors fill one factor line of eleven and start a second, so both the scale and the
  // offset values cross a line.
  s.scale = {999.999, 0.001, 1.5, 2, 3, 4, 5, 6, 7, 8, 9, -99.999};
  s.offset = {-999.99, 9999.99, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1.25};
  // With no points the header's point count is 0, and the factor lines keep their indices.
  s.points.clear();
  const std::vector<std::string> l = lines(format(s));

  std::vector<std::string> h = fields(header_layout, l[0], 13);
  ASSERT_EQ(h.size(), 13u);
  EXPECT_EQ(h[0], "ABCDEFGHIJKL");
  EXPECT_EQ(h[1], "31-DEC-1999");
  EXPECT_EQ(as_int(h[2]), -3);
  for (size_t n = 0; n < 5; ++n) EXPECT_EQ(as_int(h[3 + n]), s.ipram[n]) << n;
  // The monitor is read as a real with no decimals; 12345678 is below 2^24 and so exact as a
  // float.
  EXPECT_EQ(as_real(h[8], 0), 12345678.0f);
  EXPECT_EQ(as_int(h[9]), 321);
  EXPECT_EQ(h[10], "TIME");
  EXPECT_EQ(as_int(h[11]), 0);
  // The data kind comes back with its padding: "XY" is written into a three-wide field and reads
  // as "XY ".
  EXPECT_EQ(h[12], "XY ");

  for (const auto& [line, m] : {std::pair{l[6], s.motor3}, std::pair{l[7], s.motor4}}) {
    std::vector<std::string> f = fields(motor_layout, line, 4);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(as_int(f[0]), m.number);
    EXPECT_EQ(as_real(f[1], 3), static_cast<float>(m.start)) << line;
    EXPECT_EQ(as_real(f[2], 3), static_cast<float>(m.step)) << line;
    EXPECT_EQ(as_real(f[3], 3), static_cast<float>(m.end)) << line;
  }
  // Scale factors on lines 10 and 11, the monochromator in columns 37-41 of
  // line 12, zero offsets on lines 13 and 14.
  for (size_t j = 0; j < 12; ++j) {
    // j/11 picks the line and j%11 the field. For example, j = 11 is the first field of l[10] for
    // scales and of l[13] for offsets.
    std::vector<std::string> sc = fields(factor_layout, l[9 + j / 11], 11);
    std::vector<std::string> of = fields(factor_layout, l[12 + j / 11], 11);
    EXPECT_EQ(as_real(sc[j % 11], 0), static_cast<float>(s.scale[j])) << j;
    EXPECT_EQ(as_real(of[j % 11], 0), static_cast<float>(s.offset[j])) << j;
  }
  // mono_column counts from 1, hence the -1.
  EXPECT_EQ(l[11].substr(mono_column - 1, 5), "GE311");
}

TEST(ScanHeaderLine, FieldsInTheirColumns) {
  struct Case {
    const char* what;
    std::function<void(ScanFile&)> set;
    std::string line;
  };
  // Each case changes small_scan and gives the whole header line expected.
  const Case cases[] = {
      {"the tessup fixture's own header line", [](ScanFile&) {},
       " SMALL.VX2      12-DEC-2024  1  20  40 130 1 2    1000.    3   MON      4   CNT"},
      {"the bundled example's header line",
       [](ScanFile& s) {
         s.file_name = "EXAMPL01.VX2";
         s.date = "14-NOV-2024";
         s.ipram = {8, 20, 7, 1, 1};
         s.monitor = 20000;
         s.prefactor = 5;
         // 81 points make the point count field read 81.
         s = with_points(s, 81);
       },
       " EXAMPL01.VX2   14-NOV-2024  1   8  20   7 1 1   20000.    5   MON     81   CNT"},
      {"short texts padded on the right",
       [](ScanFile& s) {
         s.file_name = "A";
         s.date = "1-JAN-26";
         s.monitor_kind = "M";
         s.data_kind = "C";
       },
       " A              1-JAN-26     1  20  40 130 1 2    1000.    3   M        4   C  "},
      {"every number at the edge of its field",
       [](ScanFile& s) {
         // At full width the fields touch: type 99, then 9999 and -999, run together in the
         // expected line, and the reader still parts them by column.
         s.type = 99;
         s.ipram = {9999, -999, 0, 99, -9};
         s.monitor = 99999999;
         s.prefactor = -9999;
         // 99999 points is the largest count the i5 field holds.
         s = with_points(s, 99999);
       },
       " SMALL.VX2      12-DEC-2024 999999-999   099-999999999.-9999   MON  99999   CNT"},
      {"a monitor of zero and no points",
       [](ScanFile& s) {
         s.type = -9;
         s.monitor = 0;
         s.points.clear();
       },
       " SMALL.VX2      12-DEC-2024 -9  20  40 130 1 2       0.    3   MON      0   CNT"},
  };
  for (const Case& c : cases) {
    ScanFile s = small_scan();
    c.set(s);
    std::string line = header_line(s);
    EXPECT_EQ(line, c.line) << c.what;
    // The header line is 79 characters in every case, however short its texts.
    EXPECT_EQ(line.size(), 79u) << c.what;
  }
}

TEST(ScanWriter, MotorAndFactorLinesDigitForDigit) {
  // What the writer gave when it formatted each value itself from the
  // double: rounded from the exact binary value, a tie to the even digit,
  // also where the nearest 32-bit real would round the other way (2.0005
  // is 2.000500000000000167 but its float 2.0004999; 0.005 likewise).
  // Two kinds of value differ from then on purpose: a value that rounds to
  // zero has no minus sign (as every field of the record writer), and
  // beyond 16384 a motor value is the decimal of the float the reader makes
  // of it (20000.001 reads as the float 20000.001953).
  struct Case {
    const char* what;
    std::function<void(ScanFile&)> set;
    size_t line;  // index of the line looked at
    std::string text;
  };
  // Eleven values fill exactly one factor line.
  const std::vector<double> scale = {0.0625, 1.0005, 0.0005, 999.999, 2.5, 0.001, 0.1875, 1.0625, 0.9995, 3.14159, 0.0};
  // -0.0 and -0.004 round to zero and print with no sign. 2.675 and 1.005 lie just below their
  // halves in binary and round down, to 2.67 and 1.00.
  const std::vector<double> offset = {-0.0, -0.004, 2.675, -2.675, 0.125, 9999.99, -999.99, 1.005, -0.375, 0.005, -0.005};
  const Case cases[] = {
      {"a motor of the simulator", [](ScanFile& s) { s.motor4 = {4, 1.3, 0.02, 1.3 + 399 * 0.02}; }, 7,
       "  4       1.300    0.020    9.280"},
      {"ties and a near tie", [](ScanFile& s) { s.motor3 = {3, 0.0625, -0.0625, 2.0005}; }, 6,
       "  3       0.062   -0.062    2.001"},
      {"the widest values written digit for digit", [](ScanFile& s) { s.motor4 = {4, 16383.999, -9999.999, 0.0005}; },
       7, "  4   16383.999-9999.999    0.001"},
      {"negative values that round to zero", [](ScanFile& s) { s.motor3 = {3, -0.0, -0.0004, 1e-9}; }, 6,
       "  3       0.000    0.000    0.000"},
      {"beyond 16384: the reader's float", [](ScanFile& s) { s.motor4 = {4, 20000.001, 99999.99, 16384.0005}; }, 7,
       "  4   20000.00299999.99216384.000"},
      {"scale factors", [&](ScanFile& s) { s.scale = scale, s.offset = offset; }, 9,
       "  0.062  1.000  0.001999.999  2.500  0.001  0.188  1.062  1.000  3.142  0.000"},
      {"zero offsets", [&](ScanFile& s) { s.scale = scale, s.offset = offset; }, 11,
       "   0.00   0.00   2.67  -2.67   0.129999.99-999.99   1.00  -0.38   0.01  -0.01"},
      {"a last factor line of one value", [&](ScanFile& s) {
         // A twelfth detector puts one value on a line of its own. l[13] is that offset line, and
         // -0.125, an exact tie, rounds to the even digit as -0.12.
         s.scale = scale, s.offset = offset;
         s.scale.push_back(1.25);
         s.offset.push_back(-0.125);
       }, 13, "  -0.12"},
  };
  for (const Case& c : cases) {
    ScanFile s = small_scan();
    // With no points only the header and factor lines are written; the ASSERT keeps c.line within
    // them.
    s.points.clear();
    c.set(s);
    const std::vector<std::string> l = lines(format(s));
    ASSERT_LT(c.line, l.size()) << c.what;
    EXPECT_EQ(l[c.line], c.text) << c.what;
  }
}

TEST(ScanWriter, RefusesWhatDoesNotFitItsField) {
  struct Case {
    std::function<void(ScanFile&)> set;
    std::string message;
  };
  const Case cases[] = {
      {[](ScanFile& s) { s.monitor = 100000000; }, "monitor 100000000 does not fit its field (f9.0: 0 to 99999999)"},
      {[](ScanFile& s) { s.monitor = -1; }, "monitor -1 does not fit its field"},
      {[](ScanFile& s) { s.file_name = "ABCDEFGHI.VX2"; }, "recorded file name \"ABCDEFGHI.VX2\" is longer than its field (a12)"},
      {[](ScanFile& s) { s.date = "12-DEC-20266"; }, "date \"12-DEC-20266\" is longer than its field (a11)"},
      {[](ScanFile& s) { s.type = 100; }, "scan type 100 does not fit its field (i2)"},
      {[](ScanFile& s) { s.type = -10; }, "scan type -10 does not fit its field (i2)"},
      {[](ScanFile& s) { s.ipram[2] = 10000; }, "integer parameter 3 10000 does not fit its field (i4)"},
      {[](ScanFile& s) { s.ipram[3] = 100; }, "integer parameter 4 100 does not fit its field (i2)"},
      {[](ScanFile& s) { s.prefactor = 100000; }, "monitor prefactor 100000 does not fit its field (i5)"},
      {[](ScanFile& s) { s = with_points(s, 100000); }, "number of points 100000 does not fit its field (i5)"},
      {[](ScanFile& s) { s.monitor_kind = "MONIT"; }, "monitor kind \"MONIT\" is longer than its field (a4)"},
      {[](ScanFile& s) { s.title = "two\nlines"; }, "title \"two\\nlines\" holds a line break or NUL byte"},
      {[](ScanFile& s) { s.line2 = "cr\r"; }, "line 2 \"cr\\r\" holds a line break or NUL byte"},
      {[](ScanFile& s) { s.mono = "GE3111"; }, "monochromator \"GE3111\" is longer than its field (a5)"},
      {[](ScanFile& s) { s.wavelength = 0.0 / 0.0; }, "wavelength is not a finite number"},
      {[](ScanFile& s) { s.motor4.start = 100000; }, "motor 4 start 100000.000 does not fit its field (f9.3)"},
      {[](ScanFile& s) { s.motor3.step = -10000; }, "motor 3 step -10000.000 does not fit its field (f9.3)"},
      {[](ScanFile& s) { s.scale[1] = 1000; }, "scale factor of detector 2 1000.000 does not fit its field (f7.0)"},
      {[](ScanFile& s) { s.offset[4] = -1000; }, "zero offset of detector 5 -1000.00 does not fit its field (f7.0)"},
      {[](ScanFile& s) { s.offset.pop_back(); }, "4 zero offsets given for 5 detectors"},
      {[](ScanFile& s) { s.scale.clear(); }, "a scan needs at least one detector"},
      {[](ScanFile& s) { s.points[2].counts.pop_back(); }, "point 3 has 4 counts for 5 detectors"},
      {[](ScanFile& s) { s.points[1].counts[0] = 10000000; }, "point 2, detector 1: count 10000000 is outside 0..9999999"},
      {[](ScanFile& s) { s.points[1].counts[4] = -1; }, "point 2, detector 5: count -1 is outside 0..9999999"},
      {[](ScanFile& s) { s.points[3].time = 1e80; }, "point 4: marker line is longer than 90 characters"},
  };
  for (const Case& c : cases) {
    ScanFile s = small_scan();
    c.set(s);
    // Each case breaks one value; format must throw WriteError, and if it returns instead the case
    // fails.
    try {
      format(s);
      ADD_FAILURE() << "accepted; expected: " << c.message;
    } catch (const WriteError& e) {
      // A substring match, so the message may carry further text around the expected part.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The largest values that still fit are written.
  ScanFile s = small_scan();
  // Each at the edge of its field: scale factor 999.999, offset -999.99, motor 99999.99 in f9.3,
  // and count 9999999.
  s.scale[0] = 999.999;
  s.offset[0] = -999.99;
  s.motor4.end = 99999.99;
  s.points[0].counts[0] = 9999999;
  EXPECT_NO_THROW(format(s));
}

TEST(ScanWriter, WholeFile) {
  ScanFile s = small_scan();
  // Two points, the second with its own time and temperature, so its marker line shows C= 12.50
  // and T= 295.30.
  s.points.resize(2);
  s.points[1].time = 12.5;
  s.points[1].temp = 295.3;
  const std::string text =
      " SMALL.VX2      12-DEC-2024  1  20  40 130 1 2    1000.    3   MON      2   CNT\n"
      " Run 1: test scan of five detectors\n"
      "Small test sample at room temperature\n"
      "  60  40  20  10   30   30   30\n"
      "  1.5401  295.0    0.0  0.0   5\n"
      " Mot:   Start     Step      End\n"
      "  3       1.000    0.250    1.750\n"
      "  4       2.000    0.500    3.500\n"
      " Detector scale factors\n"
      "  1.000  1.100  0.950  1.250  1.000\n"
      " Monochromator:                     GE311\n"
      "   0.00  -2.50   1.75   0.00   3.00\n"
      " Zero offsets in hundredths of a degree\n"
      " Data: counts of detectors 1-5 per point\n"
      "$ M4=   2.000  C=  10.00  T= 295.10\n"
      "10,20,30,40,50\n"
      "$ M4=   2.500  C=  12.50  T= 295.30\n"
      "11,21,31,41,51\n";
  EXPECT_EQ(format(s), text);
  WriteOptions o;
  o.crlf = true;
  // The same text with every line end as CRLF.
  EXPECT_EQ(format(s, o), crlf(text));
}

TEST(ScanWriter, ElevenCountsToALineAndElevenFactors) {
  // 23 detectors: factor lines of 11, 11 and 1; counts lines likewise, each
  // ending with a comma but the point's last.
  ScanFile s = small_scan();
  s.scale.assign(23, 1.0);
  s.offset.assign(23, 0.0);
  s.points.resize(1);
  s.points[0].counts.clear();
  for (int j = 1; j <= 23; ++j) s.points[0].counts.push_back(j);
  std::string text = format(s);
  std::string eleven;
  for (int n = 0; n < 11; ++n) eleven += "  1.000";
  EXPECT_NE(text.find(" Detector scale factors\n" + eleven + "\n" + eleven + "\n  1.000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("$ M4=   2.000  C=  10.00  T= 295.10\n"
                      "1,2,3,4,5,6,7,8,9,10,11,\n"
                      "12,13,14,15,16,17,18,19,20,21,22,\n"
                      "23\n"),
            std::string::npos)
      << text;
  // 22 detectors: the second line is the point's last and has no comma.
  s.scale.resize(22);
  s.offset.resize(22);
  s.points[0].counts.resize(22);
  EXPECT_TRUE(format(s).ends_with("1,2,3,4,5,6,7,8,9,10,11,\n12,13,14,15,16,17,18,19,20,21,22\n"));
}

TEST(ScanWriter, CutAsAnAbortedMeasurement) {
  const ScanFile s = small_scan();
  const std::string whole = format(s);
  const std::string marker3 = "$ M4=   3.000  C=  10.00  T= 295.10\n";
  // at3 is where point 3's marker line starts; everything before it is points 1 and 2 whole.
  const size_t at3 = whole.find(marker3);
  ASSERT_NE(at3, std::string::npos);

  WriteOptions o;
  o.cut_after_point = 2;  // points 1 and 2 whole, then two of point 3's five counts
  EXPECT_EQ(format(s, o), whole.substr(0, at3) + marker3 + "12,22,");
  o.crlf = true;
  // Only whole lines get CRLF; the partial counts line ends with no line end.
  EXPECT_EQ(format(s, o), crlf(whole.substr(0, at3) + marker3) + "12,22,");
  o.crlf = false;
  o.cut_after_point = 4;  // no point 5: nothing to cut
  EXPECT_EQ(format(s, o), whole);
  o.cut_bytes = 100;  // the smaller cut wins
  EXPECT_EQ(format(s, o), whole.substr(0, 100));
  // Zero whole points puts the cut inside point 1, after its marker and two counts; cut_bytes at
  // the full size cuts nothing there.
  o.cut_after_point = 0;
  o.cut_bytes = whole.size();
  EXPECT_TRUE(format(s, o).ends_with("Data: counts of detectors 1-5 per point\n$ M4=   2.000  C=  10.00  T= 295.10\n10,20,"));

  // One detector: the file ends after the marker of the point not counted.
  ScanFile one = small_scan();
  // One detector: after point 1 whole, point 2 is cut right after its marker, with none of its
  // counts.
  one.scale = {1.0};
  one.offset = {0.0};
  for (Point& p : one.points) p.counts.resize(1);
  // Resets both cuts and crlf to their defaults.
  o = {};
  o.cut_after_point = 1;
  EXPECT_TRUE(format(one, o).ends_with("$ M4=   2.000  C=  10.00  T= 295.10\n10\n$ M4=   2.500  C=  10.00  T= 295.10\n"));
}

TEST(ScanWriter, ReadsAsTheHandWrittenFixture) {
  // tessup makes the same intermediate file of the written scan as of the
  // hand-written fixture with these values.
  vxtest::TempDir dir;
  // The fixture is copied beside the written file so that tessup runs on both in the same
  // directory.
  vxtest::write_file(dir / "small.vx2", vxtest::read_file(std::string(FIXTURES_DIR) + "/tessup/data/small.vx2"));
  std::FILE* f = std::fopen((dir / "wrote.vx2").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  write(f, small_scan());
  std::fclose(f);
  // tessup writes small.raw and wrote.raw into the temporary directory, and the two are compared
  // byte for byte.
  auto a = vxtest::run_program(TESSUP_BIN, {"-k", "small", "wrote"}, dir.path());
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.err.find("Incorrect or angle"), std::string::npos) << a.err;
  EXPECT_EQ(vxtest::read_file(dir / "wrote.raw"), vxtest::read_file(dir / "small.raw"));
}

TEST(ScanWriter, WriteFailureIsReported) {
  // Every write to /dev/full fails, so the writer's check of a failed write is reached; the test
  // is skipped where no such device opens.
  std::FILE* f = std::fopen("/dev/full", "wb");
  if (!f) GTEST_SKIP() << "no /dev/full";
  try {
    write(f, small_scan());
    ADD_FAILURE() << "a failed write was not reported";
  } catch (const WriteError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write the scan"), std::string::npos) << e.what();
  }
  std::fclose(f);
}
