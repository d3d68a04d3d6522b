// A simulated scan written into a test's directory by the built vx2 sim
// (VX2_BIN, which every test target is compiled with).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.hpp"

namespace vxtest {

// vx2 sim -o name, with extra options; fails the test when it fails.
inline void simulate(const TempDir& d, const std::string& name, const std::vector<std::string>& extra) {
  std::vector<std::string> args{"sim", "-o", name};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = run_program(VX2_BIN, args, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace vxtest
