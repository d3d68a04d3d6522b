// Formatted reads from streams under record layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "record_io.hpp"
#include "run_program.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace {

using vx::Branch;
using vx::Layout;
using vx::Outcome;

// The unit number the fatal reports below must name.
constexpr int unit = 20;

// Same pattern as the list fixture. append adds bytes to the file while the unit stays open, to
// probe the end-of-file flag.
class RecordRead : public ::testing::Test {
 protected:
  void open_with(const std::string& content) {
    vx::close(unit);
    path = (dir / "in.dat").string();
    vxtest::write_file(path, content);
    vx::open(unit, path, vx::Status::old, vx::Dir::in);
  }
  void append(const std::string& more) {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << more;
  }
  void TearDown() override { vx::close(unit); }

  vxtest::TempDir dir;
  std::string path;
};

// a and b start at -1, so an expected -1 means the read never reached that item.
struct IntRow {
  const char* layout;
  const char* content;
  Outcome outcome;
  int32_t a, b;
};

// Blanks inside a field are ignored ("  1 2" under I5 is 12), and a lone "-" reads as 0. A comma
// ends a field early: "12,34" reads as 12 and 34. Lower-case descriptors work, an I12 beyond int32
// range is an error, and nX skips columns.
TEST_F(RecordRead, IntegerFields) {
  const IntRow rows[] = {
      {"(2I5)", "   - \n", Outcome::ok, 0, 0},
      {"(2I5)", "  1 2\n", Outcome::ok, 12, 0},
      {"(2I5)", "12,34\n", Outcome::ok, 12, 34},
      {"(2I5)", "  1x2   77\n", Outcome::error, 1, -1},
      {"(2i3)", " 12 34\n", Outcome::ok, 12, 34},
      {"(2I5)", "    7\n", Outcome::ok, 7, 0},  // beyond the record: 0
      {"(I12,I2)", "99999999999 5\n", Outcome::error, 0, -1},
      {"(2X,I3,1x,i2)", "ab123 45\n", Outcome::ok, 123, 45},
      {"(I2,5X,I2)", "12\n34\n", Outcome::ok, 12, 0},  // nX does not pass a line end
  };
  for (const IntRow& r : rows) {
    open_with(r.content);
    Layout l(r.layout);
    int32_t a = -1, b = -1;
    // Both branches declared, so an error or an end comes back as an outcome.
    EXPECT_EQ(vx::read(unit, l, vx::on_err_end, a, b), r.outcome) << r.layout << r.content;
    EXPECT_EQ(a, r.a) << r.layout << r.content;
    EXPECT_EQ(b, r.b) << r.layout << r.content;
  }
}

struct RealRow {
  const char* layout;
  const char* content;
  Outcome outcome;
  float value;
};

// Without a decimal point, Fw.d implies d decimals: "123" under F8.2 is 1.23. An explicit point
// overrides d. "123E1" under F8.2 is 1.23 × 10 = 12.3. A blank or missing field is 0, and G reads
// like F.
TEST_F(RecordRead, RealFields) {
  const RealRow rows[] = {
      {"(F8.2)", "     123\n", Outcome::ok, 1.23f},
      {"(F8.0)", "     123\n", Outcome::ok, 123.0f},
      {"(F8.4)", "  1.5   \n", Outcome::ok, 1.5f},
      {"(F8.4)", "  -.5E1 \n", Outcome::ok, -5.0f},
      {"(F8.0)", "1.5+2   \n", Outcome::ok, 150.0f},
      {"(F8.2)", "   123E1\n", Outcome::ok, 12.3f},
      {"(F8.0)", "        \n", Outcome::ok, 0.0f},
      {"(F8.0)", "\n", Outcome::ok, 0.0f},
      {"(F8.0)", "  1.2.3 \n", Outcome::error, -7.0f},
      {"(F8.0)", "    1E39\n", Outcome::error, -7.0f},
      {"(g14.1)", "      -12.3456\n", Outcome::ok, -12.3456f},
      {"(f7.0)", "12.5,\n", Outcome::ok, 12.5f},
  };
  for (const RealRow& r : rows) {
    open_with(r.content);
    Layout l(r.layout);
    // -7 stays when the read fails and stores nothing.
    float v = -7.0f;
    EXPECT_EQ(vx::read(unit, l, vx::on_err_end, v), r.outcome) << r.layout << r.content;
    EXPECT_EQ(v, r.value) << r.layout << r.content;
  }
}

TEST_F(RecordRead, ShortRecordReadsAsBlanks) {
  // 20 characters: the third field has columns 17 to 20 only.
  open_with("    12.5    -3.0  42\nnext\n");
  // Seven values from one 20-character record. Every field past column 20 is all blank, so the
  // values there read as 0.
  static const Layout l("(F8.0,F8.0,F8.0,2F8.4,2I5)");
  float f[5] = {9, 9, 9, 9, 9};
  int32_t i[2] = {9, 9};
  // Scalars and spans mix in one read; each span element takes one field of the layout.
  EXPECT_EQ(vx::read(unit, l, vx::no_branch, f[0], f[1], f[2], std::span<float>(f + 3, 2),
                     std::span<int32_t>(i, 2)),
            Outcome::ok);
  EXPECT_EQ(f[0], 12.5f);
  EXPECT_EQ(f[1], -3.0f);
  EXPECT_EQ(f[2], 42.0f);
  EXPECT_EQ(f[3], 0.0f);
  EXPECT_EQ(f[4], 0.0f);
  EXPECT_EQ(i[0], 0);
  EXPECT_EQ(i[1], 0);
  // The reader stayed in the first record: the next read gets the second.
  vx::Text<4> t;
  static const Layout a("(a4)");
  EXPECT_EQ(vx::read(unit, a, vx::no_branch, t), Outcome::ok);
  EXPECT_EQ(t.view(), "next");
}

TEST_F(RecordRead, TextFields) {
  std::string long60(60, 'x');
  for (int k = 0; k < 60; ++k) long60[k] = static_cast<char>('A' + k % 26);
  open_with(long60 + "\n" + std::string(30, 'q') + "\nab\r\n" + "wxyz\n");
  // Filled with Z so that any position the read leaves untouched would show.
  vx::Text<51> t51(std::string(51, 'Z'));
  static const Layout a50("(a50)");
  EXPECT_EQ(vx::read(unit, a50, vx::no_branch, t51), Outcome::ok);
  // 50 characters are read into a 51-character text, and the remaining position is blank-padded.
  EXPECT_EQ(t51.view(), long60.substr(0, 50) + " ");

  vx::Text<72> t72("old");
  static const Layout a72("(A72)");
  EXPECT_EQ(vx::read(unit, a72, vx::no_branch, t72), Outcome::ok);
  // The record has only 30 characters, so the other 42 positions of the field read as blanks.
  EXPECT_EQ(t72.view(), std::string(30, 'q') + std::string(42, ' '));

  // A carriage return is an ordinary character.
  vx::Text<4> t4;
  // A without a width takes the text's length, here 4: "ab", the CR, then a blank for the missing
  // fourth column.
  static const Layout a("(A)");
  EXPECT_EQ(vx::read(unit, a, vx::no_branch, t4), Outcome::ok);
  EXPECT_EQ(t4.view(), "ab\r ");

  // Aw wider than the text keeps the last characters of the field.
  vx::Text<2> t2;
  static const Layout a4("(a4)");
  EXPECT_EQ(vx::read(unit, a4, vx::no_branch, t2), Outcome::ok);
  EXPECT_EQ(t2.view(), "yz");
}

// Five values under (2i3) need three records. The "  9" left in record 1 is skipped when the
// layout runs out. Finishing in record 3 makes the next read start at "  6".
TEST_F(RecordRead, ExhaustedLayoutStartsTheNextRecord) {
  open_with("  1  2  9\n  3  4\n  5\n  6\n");
  static const Layout l("(2i3)");
  int32_t v[5] = {};
  EXPECT_EQ(vx::read(unit, l, vx::no_branch, std::span<int32_t>(v, 5)), Outcome::ok);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(v[4], 5);
  int32_t w = 0;
  EXPECT_EQ(vx::read(unit, l, vx::no_branch, w), Outcome::ok);
  EXPECT_EQ(w, 6);
}

// Reversion to 2(i3) reads two fields per later record and gives 1 to 7. Restarting at i3 would
// read three fields, so record 2's third field would be 0 and shift 6 and 7.
TEST_F(RecordRead, ReversionGoesToTheLastTopLevelGroup) {
  open_with("  1  2  3\n  4  5\n  6  7\n");
  static const Layout l("(i3,2(i3))");
  int32_t v[7] = {};
  EXPECT_EQ(vx::read(unit, l, vx::no_branch, std::span<int32_t>(v, 7)), Outcome::ok);
  const int32_t want[7] = {1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(v[k], want[k]) << k;
}

// After the failure the rest of record 1 is dropped, so the next read starts at record 2.
TEST_F(RecordRead, ErrorDiscardsTheRestOfTheRecord) {
  open_with("  1x2   99\n    5\n");
  static const Layout l("(2I5)");
  int32_t a = 0, b = -1;
  EXPECT_EQ(vx::read(unit, l, vx::on_err, a, b), Outcome::error);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);  // items after the failure are left alone
  EXPECT_EQ(vx::read(unit, l, vx::on_err, a), Outcome::ok);
  EXPECT_EQ(a, 5);
}

TEST_F(RecordRead, LastLineWithoutLineFeed) {
  static const Layout l("(2I4)");
  // With an end branch: the values are stored and the branch is taken.
  open_with("   1\n   7   8");
  int32_t a = 0, b = 0;
  // The first record reads normally; the end is met only in the second, which lacks its line feed.
  EXPECT_EQ(vx::read(unit, l, vx::on_end, a), Outcome::ok);
  EXPECT_EQ(vx::read(unit, l, vx::on_end, a, b), Outcome::end);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_TRUE(vx::detail::eof_flag(unit));

  // Without one: the values are stored, the run goes on, and the next read
  // meets the end at once.
  open_with("   7   8");
  a = b = 0;
  EXPECT_EQ(vx::read(unit, l, vx::no_branch, a, b), Outcome::ok);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  a = b = 0;
  EXPECT_EQ(vx::read(unit, l, vx::on_end, a), Outcome::end);
  EXPECT_EQ(a, 0);
}

TEST_F(RecordRead, EndOfFileInsideAField) {
  // A text gets the characters read so far and keeps the rest.
  open_with("abc");
  // The text has 90 positions, but only three characters arrive before the end.
  vx::Text<90> t(std::string(90, 'Z'));
  static const Layout a("(A)");
  EXPECT_EQ(vx::read(unit, a, vx::on_end, t), Outcome::end);
  EXPECT_EQ(t.view(), "abc" + std::string(87, 'Z'));

  // A number keeps its old value.
  open_with("  12");
  static const Layout i8("(I8)");
  // -3 shows the number field stores nothing when the file ends inside it.
  int32_t v = -3;
  EXPECT_EQ(vx::read(unit, i8, vx::on_end, v), Outcome::end);
  EXPECT_EQ(v, -3);

  // An empty file: nothing to read.
  open_with("");
  EXPECT_EQ(vx::read(unit, i8, vx::on_end, v), Outcome::end);
  // A read with no items also reports the end of an empty file.
  EXPECT_EQ(vx::read(unit, a, vx::on_end), Outcome::end);
}

// Once the end is met, the flag stays set even though more data is appended later.
TEST_F(RecordRead, EndOfFileFlagStaysSetWhenTheFileGrows) {
  open_with("   1\n");
  static const Layout l("(I4)");
  int32_t v = 0;
  EXPECT_EQ(vx::read(unit, l, vx::on_end, v), Outcome::ok);
  EXPECT_EQ(vx::read(unit, l, vx::on_end, v), Outcome::end);
  append("   2\n");
  EXPECT_EQ(vx::read(unit, l, vx::on_end, v), Outcome::end);
  EXPECT_EQ(v, 1);
  // Closing and opening again clears it.
  vx::close(unit);
  // Reopening starts at the file's beginning, so the two reads get 1 and then 2.
  vx::open(unit, path, vx::Status::old, vx::Dir::in);
  EXPECT_EQ(vx::read(unit, l, vx::on_end, v), Outcome::ok);
  EXPECT_EQ(vx::read(unit, l, vx::on_end, v), Outcome::ok);
  EXPECT_EQ(v, 2);
}

// A read with no items still consumes one record.
TEST_F(RecordRead, ZeroItemsSkipsARecord) {
  open_with("header line\n  42\n");
  static const Layout skip("(a)");
  static const Layout l("(I4)");
  int32_t v = 0;
  EXPECT_EQ(vx::read(unit, skip, vx::no_branch), Outcome::ok);
  EXPECT_EQ(vx::read(unit, l, vx::no_branch, v), Outcome::ok);
  EXPECT_EQ(v, 42);
}

TEST_F(RecordRead, MarksTheTransferForTheFatalReport) {
  open_with("   1\n");
  static const Layout l("(I4)");
  int32_t v = 0;
  // Constructing the reader already marks a formatted read in progress; finish marks it completed.
  vx::RecordReader r(unit, l, vx::no_branch);
  EXPECT_EQ(vx::detail::last_io.kind, vx::detail::Xfer::formatted);
  EXPECT_TRUE(vx::detail::last_io.reading);
  EXPECT_FALSE(vx::detail::last_io.completed);
  r.item(v);
  r.finish();
  EXPECT_TRUE(vx::detail::last_io.completed);
}

// ---- the fatal report, from a child process ----

std::string g_path;

void open_g(const char* content) {
  vxtest::write_file(g_path, content);
  vx::open(unit, g_path, vx::Status::old, vx::Dir::in);
}

// The expected stderr for a fatal formatted read on unit 20: the first line, the file's path, the
// layout as the last format, and the kind of transfer.
std::string report(const char* first, const char* layout) {
  return std::string(first) + "\napparent state: unit 20 named " + g_path + "\nlast format: " +
         layout + "\nlately reading sequential formatted external IO\n";
}

// SetUp only closes the unit and names the file; each child writes and opens it itself.
class RecordReadFatal : public RecordRead {
 protected:
  void SetUp() override {
    vx::close(unit);
    g_path = (dir / "bad.dat").string();
  }
};

TEST_F(RecordReadFatal, InvalidCharacter) {
  auto r = vxtest::run_in_child([] {
    open_g("  1x2\n");
    static const Layout l("(I5)");
    int32_t v = 0;
    vx::read(unit, l, vx::on_end, v);  // an end branch does not take an error
    vx::stop("not reached");
  });
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, report("fmt: read unexpected character", "(I5)"));
}

// Two values fill record 1. Record 2 holds only "  3" and no line feed, so the file ends inside a
// field, and with only an error branch that is fatal.
TEST_F(RecordReadFatal, EndOfFileInAField) {
  auto r = vxtest::run_in_child([] {
    open_g("   1   2\n  3");
    static const Layout l("(2I4)");
    int32_t v[4];
    vx::read(unit, l, vx::on_err, std::span<int32_t>(v, 4));
    vx::stop("not reached");
  });
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err, report("fmt: end of file", "(2I4)"));
}

// A final record with no line feed is read silently. The next read finds the end at its start, and
// the report names that read's layout.
TEST_F(RecordReadFatal, ReadStartAfterEndOfFile) {
  auto r = vxtest::run_in_child([] {
    open_g("  12");
    static const Layout l("(I4)");
    static const Layout l2("(i4,f8.2)");
    int32_t v = 0;
    vx::read(unit, l, vx::no_branch, v);  // silent: only the line feed is missing
    // A wrong value exits with a status of its own instead of reaching the fatal read.
    if (v != 12) std::_Exit(3);
    float f = 0;
    vx::read(unit, l2, vx::no_branch, v, f);
    vx::stop("not reached");
  });
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err, report("read start: end of file", "(i4,f8.2)"));
}

}  // namespace
