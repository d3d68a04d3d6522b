// vx2 nexus in every build: with HDF5 it writes an HDF5 file whole (the
// NeXus layout is read back by tests/python/test_nexus.py); without, it
// says so, with status 1, and writes nothing. The command line is checked
// either way.
#include <gtest/gtest.h>

#include <string>

#include "pattern_test.hpp"

namespace {

using namespace pattern_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

TEST(Nexus, WritesAnHdf5FileOrSaysItCannot) {
  TempDir dir;
  write_file(dir / "small.gsas", gsas(seven(), "Small pattern"));
  write_file(dir / "small.inst", pair_inst());
  const vxtest::RunResult r = run(dir, {"nexus", "small.gsas"});
  if (r.err.find("built without NeXus support") != std::string::npos) {
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "small.nxs"));
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "small.nxs").substr(0, 8), std::string("\x89HDF\r\n\x1a\n", 8));
  // Nothing but the output is left in the directory (no temporary file).
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3);
}

TEST(Nexus, CommandLineErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"nexus"}, 2, "FILE.gsas"},
      {{"nexus", "--no-such", "a.gsas"}, 2, "--no-such"},
      {{"nexus", "-t", "-5", "a.gsas"}, 2, "not a temperature"},
      {{"nexus", "--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    const vxtest::RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
