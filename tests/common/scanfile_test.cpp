// The scan file reader in-process: what it found and how the reading ended,
// for whole, truncated and broken scans, with no message and no child process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "run_program.hpp"
#include "scanfile.hpp"
#include "stream.hpp"

namespace {

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;
using vx::scan::Ended;

constexpr int unit = 21;
const std::string small = read_file(std::string(FIXTURES_DIR) + "/tessup/data/small.vx2");

// Reads text as a first file, quietly.
Ended read_text(const TempDir& d, const std::string& text, vx::scan::Scan& s) {
  write_file(d / "scan.vx2", text);
  vx::open(unit, (d / "scan.vx2").string(), vx::Status::old, vx::Dir::in);
  vx::scan::ReadOptions opt;
  opt.msg_unit = -1;
  Ended e = vx::scan::read(unit, "scan.vx2", "scan.vx2", opt, s);
  vx::close(unit);
  return e;
}

TEST(ScanReader, WholeTruncatedAndBrokenScans) {
  TempDir d;
  auto s = std::make_unique<vx::scan::Scan>();
  EXPECT_EQ(read_text(d, small, *s), Ended::complete);
  EXPECT_EQ(s->npts, 4);
  EXPECT_EQ(s->scl, 5);
  EXPECT_EQ(s->delta, 20.0f);
  EXPECT_EQ(s->idata(2, 4), 41);
  EXPECT_EQ(s->mono.view(), "GE311");
  EXPECT_EQ(s->abeg[4], 2.0f);
  EXPECT_EQ(s->offset[1], -2.5f);

  const size_t last = small.rfind("$ M4=");
  EXPECT_EQ(read_text(d, small.substr(0, last + 30), *s), Ended::truncated);
  EXPECT_EQ(s->npts, 3);

  std::string bad = small;
  bad.replace(bad.find("11,21,31"), 8, "11,2.1,3");
  EXPECT_EQ(read_text(d, bad, *s), Ended::bad_number);
  EXPECT_EQ(s->npts, 1);

  // A hand-edited count with a stray letter is read whole.
  std::string stray = small;
  stray.replace(stray.find("11,21,31"), 8, "11,21x,3");
  EXPECT_EQ(read_text(d, stray, *s), Ended::complete);
  EXPECT_EQ(s->idata(2, 2), 21);
  EXPECT_EQ(s->idata(2, 3), 3);

  std::string many = small;
  many.replace(68, 5, " 1101");
  EXPECT_EQ(read_text(d, many, *s), Ended::too_many_points);
}

TEST(ScanReader, AnUnreadableHeaderLineEndsTheRunWithTheFatalReport) {
  TempDir d;
  auto s = std::make_unique<vx::scan::Scan>();
  std::string broken = small;
  broken[57] = 'x';  // in the monitor prefactor field
  testing::internal::CaptureStderr();
  try {
    read_text(d, broken, *s);
    ADD_FAILURE() << "no stop";
  } catch (const vx::Stop& stop) {
    EXPECT_TRUE(stop.fatal);
    EXPECT_EQ(vx::finish_run(stop), vx::fatal_status);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, err.find('\n')), "fmt: read unexpected character");
  EXPECT_NE(err.find("last format: (1x,a12,3x,a11,1x,i2,3i4,2i2,f9.0,i5,3x,a4,1x,i5,3x,a3)"), std::string::npos);
}

}  // namespace
