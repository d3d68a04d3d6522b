// The scan file reader in-process: what it found and how the reading ended,
// for whole, truncated and broken scans, with no message and no child
// process; the tools' load; the format's layouts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "line_read.hpp"
#include "run_program.hpp"
#include "scanfile.hpp"
#include "stream.hpp"

namespace {

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;
using vx::scan::Ended;

// Every read goes through this unit. Each helper opens the unit and closes it again, so one case
// never sees another's connection.
constexpr int unit = 21;
// The helpers and byte positions below depend on this fixture's exact text. Editing the fixture
// changes what the cases test.
const std::string small = read_file(std::string(FIXTURES_DIR) + "/tessup/data/small.vx2");

// Reads text as a first file, quietly.
Ended read_text(const TempDir& d, const std::string& text, vx::scan::Scan& s) {
  write_file(d / "scan.vx2", text);
  vx::open(unit, (d / "scan.vx2").string(), vx::Status::old, vx::Dir::in);
  vx::scan::ReadOptions opt;
  // A msg_unit of -1 keeps the reader quiet, so only the returned Ended value and the Scan
  // contents are checked.
  opt.msg_unit = -1;
  Ended e = vx::scan::read(unit, "scan.vx2", "scan.vx2", opt, s);
  vx::close(unit);
  return e;
}

TEST(ScanReader, WholeTruncatedAndBrokenScans) {
  TempDir d;
  // One Scan is reused for every reading below. After each reading, npts shows how many whole
  // points that reading got through.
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
  // Keeping only 30 characters from the start of the last "$ M4=" line leaves that point
  // incomplete. The reader ends as truncated and keeps the three whole points.
  EXPECT_EQ(read_text(d, small.substr(0, last + 30), *s), Ended::truncated);
  EXPECT_EQ(s->npts, 3);

  std::string bad = small;
  // A decimal point inside a count of the second point stops the reader with bad_number, leaving
  // npts at 1, the point before it.
  bad.replace(bad.find("11,21,31"), 8, "11,2.1,3");
  EXPECT_EQ(read_text(d, bad, *s), Ended::bad_number);
  EXPECT_EQ(s->npts, 1);

  // A hand-edited count with a stray letter is read whole.
  std::string stray = small;
  // "21x" still reads as 21, and the next count as 3. A trailing letter in a count ends the number
  // rather than failing the read, unlike the decimal point above.
  stray.replace(stray.find("11,21,31"), 8, "11,21x,3");
  EXPECT_EQ(read_text(d, stray, *s), Ended::complete);
  EXPECT_EQ(s->idata(2, 2), 21);
  EXPECT_EQ(s->idata(2, 3), 3);

  std::string many = small;
  // Writes " 1101" over the point count in the first line (the same spot the load case below
  // patches). That is one above the 1100 the loader accepts, so the read ends with
  // too_many_points.
  many.replace(68, 5, " 1101");
  EXPECT_EQ(read_text(d, many, *s), Ended::too_many_points);
}

// small with its line n (from 1) replaced.
std::string with_line(int n, const std::string& line) {
  // Moves b to the start of line n by skipping n - 1 newlines. The replaced line's own newline is
  // kept by resuming at the next '\n', so line n must end with one.
  size_t b = 0;
  for (int k = 1; k < n; ++k) b = small.find('\n', b) + 1;
  return small.substr(0, b) + line + small.substr(small.find('\n', b));
}

// small cut after its line n.
std::string first_lines(int n) {
  // Keeps n whole lines with their newlines. With n of 0 the result is empty.
  size_t e = 0;
  for (int k = 0; k < n; ++k) e = small.find('\n', e) + 1;
  return small.substr(0, e);
}

// Headers that cannot be read, and the line that says so.
struct BadHeader {
  const char* what;
  std::string text;
  // The line the reader reports in iline for this header, counted from 1. For the cut files it is
  // the line after the last one kept: first_lines(4) gives 5.
  int32_t line;
};

std::vector<BadHeader> bad_headers() {
  std::string prefactor = small;
  // Index 57 lies in the monitor prefactor of the first line, as the case name says. An 'x' there
  // makes the first line unreadable.
  prefactor[57] = 'x';
  return {
      {"a letter in the monitor prefactor", prefactor, 1},
      {"a letter in a parameter value", with_line(5, "  1.5401  295.0  0.0x  0.0  5"), 5},
      {"a letter in a motor start", with_line(8, "  4       2.0x0    0.500    3.500"), 8},
      {"a second point in a scale factor", with_line(10, "  1.000  1.1.0  0.950  1.250  1.000"), 10},
      {"a letter in a zero offset", with_line(12, "  0.000 -2.500  1.750  0.000  O.000"), 12},
      {"the end inside the parameter values", first_lines(4), 5},
      {"the end before the zero offsets", first_lines(11), 12},
      {"an empty file", "", 1},
  };
}

}  // namespace

TEST(ScanReader, AnUnreadableHeaderEndsTheRunWithTheFatalReport) {
  // As tessup reads: every bad header ends the run; the first line of the
  // report names the fault.
  TempDir d;
  auto s = std::make_unique<vx::scan::Scan>();
  // These reads use the default options, so a bad header throws vx::Stop instead of returning.
  // finish_run on that stop must give fatal_status, and something must reach stderr.
  for (const BadHeader& c : bad_headers()) {
    testing::internal::CaptureStderr();
    try {
      read_text(d, c.text, *s);
      ADD_FAILURE() << "no stop: " << c.what;
    } catch (const vx::Stop& stop) {
      EXPECT_TRUE(stop.fatal) << c.what;
      EXPECT_EQ(vx::finish_run(stop), vx::fatal_status);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty()) << c.what;
    // Only first-line faults are checked against the report text, where "last format" names the
    // header layout. The empty file is left out of this check.
    if (c.line == 1 && !c.text.empty()) {
      EXPECT_EQ(err.substr(0, err.find('\n')), "fmt: read unexpected character");
      EXPECT_NE(err.find("last format: (1x,a12,3x,a11,1x,i2,3i4,2i2,f9.0,i5,3x,a4,1x,i5,3x,a3)"), std::string::npos);
    }
  }
}

TEST(ScanReader, AnUnreadableHeaderReturnedWhenAsked) {
  TempDir d;
  auto s = std::make_unique<vx::scan::Scan>();
  vx::scan::ReadOptions opt;
  opt.msg_unit = -1;
  // With header_errors_returned set, the same headers come back as bad_header, with nothing on
  // stderr and iline naming the broken line, instead of stopping the run.
  opt.header_errors_returned = true;
  for (const BadHeader& c : bad_headers()) {
    write_file(d / "scan.vx2", c.text);
    vx::open(unit, (d / "scan.vx2").string(), vx::Status::old, vx::Dir::in);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vx::scan::read(unit, "scan.vx2", "scan.vx2", opt, *s), Ended::bad_header) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(s->iline, c.line) << c.what;
    vx::close(unit);
  }
  // A whole scan reads as it does without the option.
  write_file(d / "scan.vx2", small);
  vx::open(unit, (d / "scan.vx2").string(), vx::Status::old, vx::Dir::in);
  EXPECT_EQ(vx::scan::read(unit, "scan.vx2", "scan.vx2", opt, *s), Ended::complete);
  vx::close(unit);
  // The Scan reused after the failed headers is filled afresh by the whole scan.
  EXPECT_EQ(s->idata(4, 5), 53);
}

// load turns every problem into text in error or warning and writes nothing to stderr. It also
// leaves load_unit unconnected afterwards, whether the read worked or not.
TEST(ScanLoad, EveryProblemIsToldNeverReported) {
  TempDir d;
  const std::string path = (d / "scan.vx2").string();
  // The single message load gives for any header from bad_headers, whatever line broke.
  const std::string header_error = path + ": the header of a scan file cannot be read";
  std::string bad_count = small;
  bad_count.replace(bad_count.find("11,21,31"), 8, "11,2.1,3");
  struct Case {
    const char* what;
    std::string text;
    std::string error, warning;
  };
  std::vector<Case> cases = {
      {"a whole scan", small, "", ""},
      {"truncated", small.substr(0, small.rfind("$ M4=") + 30), "",
       path + ": the scan ends early; its 3 complete points are used"},
      {"truncated before its first point", first_lines(15), path + ": the scan ends before its first point", ""},
      {"a count that cannot be read", bad_count, path + ": a count after point 1 cannot be read", ""},
      {"too many points", with_line(1, small.substr(0, 68) + " 1101   CNT"), path + ": more than 1100 points", ""},
      {"33 detectors", with_line(5, "  1.5401  295.0  0.0  0.0 33"),
       path + ": an unsupported number of detectors (33)", ""},
      {"motor 5", with_line(7, "  5       1.000    0.250    1.750"),
       path + ": a motor line for a motor other than 3 or 4", ""},
      {"a line longer than any of a scan file", with_line(2, std::string(vx::max_line_length + 1, 'x')),
       path + ": not a scan file", ""},
      {"no point", with_line(1, small.substr(0, 68) + "    0   CNT"), path + ": the scan holds no point", ""},
      {"a motor-4 step of 0", with_line(8, "  4       2.000    0.000    3.500"),
       path + ": the motor-4 step (0.000000) is not above 0", ""},
      {"a negative motor-4 step", with_line(8, "  4       2.000   -0.500    3.500"),
       path + ": the motor-4 step (-0.500000) is not above 0", ""},
  };
  for (const BadHeader& c : bad_headers()) cases.push_back({c.what, c.text, header_error, ""});
  for (const Case& c : cases) {
    write_file(d / "scan.vx2", c.text);
    testing::internal::CaptureStderr();
    vx::scan::Loaded l = vx::scan::load(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(l.error, c.error) << c.what;
    EXPECT_EQ(l.warning, c.warning) << c.what;
    // A scan comes back exactly when error is empty. A warning alone still gives a scan, as in the
    // truncated case with its 3 complete points.
    EXPECT_EQ(l.scan == nullptr, !c.error.empty()) << c.what;
    EXPECT_FALSE(vx::is_connected(vx::scan::load_unit)) << c.what;
  }
  // On a unit of the caller's choice.
  write_file(d / "scan.vx2", small);
  // With a unit given, load reads on that unit and still leaves it closed.
  vx::scan::Loaded whole = vx::scan::load(path, 33);
  ASSERT_TRUE(whole.scan) << whole.error;
  EXPECT_FALSE(vx::is_connected(33));
  EXPECT_EQ(whole.scan->npts, 4);
  EXPECT_EQ(whole.scan->ainc[4], 0.5f);
  EXPECT_EQ(whole.scan->idata(3, 2), 22);

  const std::string missing = (d / "missing.vx2").string();
  vx::scan::Loaded none = vx::scan::load(missing);
  EXPECT_FALSE(none.scan);
  // Only the path prefix of a missing file's error is checked; the rest of the message is not
  // fixed here.
  EXPECT_EQ(none.error.rfind(missing + ": ", 0), 0u) << none.error;
}

namespace {

// The columns (first, width) of the fields of one record of a layout; a
// literal right after a field widens it (i8,'.' takes the nine columns of
// f9.0).
std::vector<std::pair<int, int>> columns(const vx::Layout& l) {
  // Steps the layout's walk through one record with a column counter starting at 1. Value fields
  // are recorded at their column, skips only advance the counter, and a literal widens the field
  // before it. Any other event ends the record.
  vx::Walk walk(l);
  std::vector<std::pair<int, int>> out;
  int col = 1;
  const vx::Desc* d = nullptr;
  for (;;) {
    vx::Walk::Ev ev = walk.next(true, &d);
    if (ev == vx::Walk::Ev::Value) {
      out.push_back({col, d->w});
      col += d->w;
    } else if (ev == vx::Walk::Ev::Skip) {
      col += d->w;
    } else if (ev == vx::Walk::Ev::Lit) {
      out.back().second += d->len;
      col += d->len;
    } else {
      return out;
    }
  }
}

}  // namespace

TEST(ScanLayouts, WritingLayoutsKeepTheReadersColumns) {
  using namespace vx::scan;
  const auto header = columns(header_layout);
  ASSERT_EQ(header.size(), 13u);
  EXPECT_EQ(header[8], std::make_pair(47, 9));  // the monitor
  EXPECT_EQ(header.back(), std::make_pair(77, 3));
  EXPECT_EQ(columns(header_write_layout), header);
  // The writing layouts must put every field in the same columns as the reading layouts, so a file
  // the tools write reads back field for field.
  EXPECT_EQ(columns(scale_write_layout), columns(factor_layout));
  EXPECT_EQ(columns(offset_write_layout), columns(factor_layout));
  // factors_per_line must equal the number of fields in factor_layout, so factors split into lines
  // by that constant fill the layout exactly.
  EXPECT_EQ(columns(factor_layout).size(), static_cast<size_t>(factors_per_line));
}

// What a file that cannot be read as a scan is: told by a scan file's
// landmarks, wherever the header broke.
TEST(ScanLoad, LooksLikeTellsABrokenHeaderFromAnotherFile) {
  using vx::scan::Looks;
  // looks_like judges the head of the text alone. Empty text gives empty, and text with no
  // landmark gives not_a_scan. Any one landmark (the motor heading, the scale-factor heading, or a
  // "$ M4=" point line) gives scan, however garbled the rest is.
  const struct {
    std::string_view head;
    Looks looks;
  } cases[] = {
      {"", Looks::empty},
      {"Notes of the beam time\nnothing measured today\n", Looks::not_a_scan},
      {" SCAN1.VX2  12-DEC-2026 ???\n VX2\nSi\n 7\n  x.54\n Mot:   Start     Step      End\n", Looks::scan},
      {"garbled\n Detector scale factors\n", Looks::scan},
      {"???\n$ M4=   1.300 C=  60.0 T= 295.0\n", Looks::scan},
  };
  for (const auto& c : cases) EXPECT_EQ(vx::scan::looks_like(c.head), c.looks) << c.head;
}
