// Helpers of the tessup end-to-end tests: fixtures, runs of the built
// program in a temporary directory, and scans built from the small fixture.
#pragma once
#include <string>
#include <vector>

#include "run_program.hpp"

namespace tessup_test {

inline std::string fixture(const std::string& name) {
  return vxtest::read_file(std::string(FIXTURES_DIR) + "/tessup/data/" + name);
}

inline vxtest::RunResult run_tessup(const vxtest::TempDir& dir, const std::vector<std::string>& args,
                                const std::string& in = "") {
  return vxtest::run_program(TESSUP_BIN, args, dir.path(), in);
}

// small.vx2: five detectors (20 degrees apart), four points from 2.0 degrees
// in steps of 0.5; its header has 14 lines.
inline std::string small_header() {
  std::string s = fixture("small.vx2");
  size_t pos = 0;
  for (int n = 0; n < 14; ++n) pos = s.find('\n', pos) + 1;
  return s.substr(0, pos);
}

// The small header with another point count (columns 69-73 of line 1).
inline std::string with_points(std::string header, int npts) {
  std::string f = std::to_string(npts);
  header.replace(68, 5, std::string(5 - f.size(), ' ') + f);
  return header;
}

// Replaces columns from..from+text.size()-1 (1-based) of line n (1-based).
inline std::string patch(std::string s, int n, size_t from, const std::string& text) {
  size_t pos = 0;
  for (int k = 1; k < n; ++k) pos = s.find('\n', pos) + 1;
  s.replace(pos + from - 1, text.size(), text);
  return s;
}

// The usage text, as it follows every command line that cannot be run.
inline const std::string usage_text =
    "\n"
    " Usage:\n"
    "     tessup [-s] [-k] [-1] [-p] [-dx,y] [-cx.x] file1[.vx2] [file2[.vx2]] ...\n"
    "     tessup -f [-k] [-1] [-dx,y] [-cx.x] < file1.vx2 > file1.raw\n"
    "         -s: sum multiple files [default: process each file independently\n"
    "         -p: write .raw output to stdout rather than file\n"
    "         -f: run as filter: read from stdin and write to stdout\n"
    "         -k: keep all data (same as -c0.0)\n"
    "         -cx.x: cut data below x.x degrees in detectors 1,2,3\n"
    "         -1: keep all data from detector 1 & cut data from detectors 2,3\n"
    "         -dx,y,z...: drop all data from detectors x, y and z\n";

// The two records that begin every result of small.vx2.
inline const std::string small_head =
    "Small test sample at room temperature               1.5401 60 40 GE311  3000.000    \n"
    "    20    40   130     1     2\n";

// Detector records of small.vx2 with nothing cut (k = 1, four points),
// and its counts.
inline std::string small_det(int j) {
  static const char* const rec[] = {
      "     200      50     350  1.0000  0.0000    1    4     12-DEC-2024\n",
      "    2200      50    2350  1.1000 -2.5000    2    4     12-DEC-2024\n",
      "    4200      50    4350  0.9500  1.7500    3    4     12-DEC-2024\n",
      "    6200      50    6350  1.2500  0.0000    4    4     12-DEC-2024\n",
      "    8200      50    8350  1.0000  3.0000    5    4     12-DEC-2024\n"};
  static const char* const counts[] = {
      "    10    11    12    13\n", "    20    21    22    23\n", "    30    31    32    33\n",
      "    40    41    42    43\n", "    50    51    52    53\n"};
  return std::string(rec[j - 1]) + counts[j - 1];
}

// The whole .raw of small.vx2 kept in full (-k).
inline std::string small_kept() {
  std::string s = small_head;
  for (int j = 1; j <= 5; ++j) s += small_det(j);
  return s;
}

inline const std::string small_summary =
    " Minimum and maximum count times:     9.50   12.50\n"
    " Minimum, maximum & avg temperature:   295.10  295.30  295.20\n"
    " File complete\n";

}  // namespace tessup_test
