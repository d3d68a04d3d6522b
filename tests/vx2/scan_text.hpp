// Helpers of the vx2 sim tests: runs of the built programs, and the counts
// of a .vx2 text taken apart.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace sim_test {

// vx2 sim with args.
inline vxtest::RunResult run_sim(const vxtest::TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "sim");
  return vxtest::run_program(VX2_BIN, args, dir.path());
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// A scan file taken apart: the header lines, and per point its marker line
// and the counts of its detectors.
struct ScanText {
  std::vector<std::string> header;
  std::vector<std::string> markers;
  std::vector<std::vector<long>> counts;
};

inline ScanText parse_scan(const std::string& text, int detectors) {
  const int factor_lines = (detectors + 10) / 11;
  const size_t header_lines = 12 + 2 * static_cast<size_t>(factor_lines);
  ScanText s;
  std::vector<std::string> all = lines_of(text);
  for (size_t n = 0; n < all.size(); ++n) {
    const std::string& l = all[n];
    if (n < header_lines) {
      s.header.push_back(l);
    } else if (!l.empty() && l[0] == '$') {
      s.markers.push_back(l);
      s.counts.emplace_back();
    } else {
      std::istringstream in(l);
      for (std::string v; std::getline(in, v, ',');) s.counts.back().push_back(std::stol(v));
    }
  }
  return s;
}

// The records of a .raw file for detector j (1-based): its detector record.
inline std::string raw_detector_record(const std::string& raw, int j) {
  std::vector<std::string> l = lines_of(raw);
  size_t n = 2;
  for (int k = 1; k < j; ++k) {
    int pts = std::stoi(l[n].substr(45, 5));
    n += 1 + static_cast<size_t>(pts > 0 ? (pts + 11) / 12 : 1);
  }
  return l[n];
}

}  // namespace sim_test
