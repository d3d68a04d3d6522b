// Helpers of the vx2 cal tests: simulated scans with their truth, and the
// truth normalised the way vx2 cal ties its chains to the header.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "chain.hpp"
#include "run_program.hpp"

namespace cal_test {

struct Truth {
  double efficiency, scale, zero, background;
};

// Runs the built vx2 sim with args, writing NAME.vx2 and its truth into dir.
inline std::vector<Truth> simulate(const vxtest::TempDir& dir, const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), "sim");
  args.insert(args.end(), {"-o", name + ".vx2", "--truth", name + ".csv"});
  vxtest::RunResult r = vxtest::run_program(VX2_BIN, args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream in(vxtest::read_file(dir / (name + ".csv")));
  std::string line;
  std::getline(in, line);
  std::vector<Truth> t;
  while (std::getline(in, line)) {
    int d = 0;
    Truth row{};
    if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf", &d, &row.efficiency, &row.scale, &row.zero, &row.background) == 5)
      t.push_back(row);
  }
  return t;
}

// The truth as vx2 cal reports it: over each chain of the estimates, scale
// factors scaled and zero offsets shifted so that their mean over the
// detectors of the chain's level is the mean of the header's values over
// the same detectors.
inline std::vector<double> tied_truth(const std::vector<vx2::cal::Estimate>& e, const std::vector<double>& truth,
                                      const std::vector<double>& header, bool multiplicative) {
  std::vector<double> out(truth.size(), 0.0);
  for (int chain = 1;; ++chain) {
    double t = 0, h = 0;
    int n = 0, members = 0;
    for (size_t j = 0; j < e.size(); ++j)
      if (e[j].determined && e[j].chain == chain) {
        ++members;
        if (!e[j].in_level) continue;
        t += truth[j];
        h += header[j];
        ++n;
      }
    if (members == 0) break;
    for (size_t j = 0; j < e.size(); ++j)
      if (e[j].determined && e[j].chain == chain)
        out[j] = multiplicative ? truth[j] * h / t : truth[j] - t / n + h / n;
  }
  return out;
}

}  // namespace cal_test
