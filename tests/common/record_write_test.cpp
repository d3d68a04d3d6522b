// Formatted writes to streams and text records, and free-form writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "record_io.hpp"
#include "run_program.hpp"
#include "text.hpp"

namespace {

using vx::Layout;

constexpr int unit = 11;

// Opens a new file on a unit, runs the writes, closes the unit and returns
// the bytes of the file.
template <class Fn>
std::string on_file(Fn fn) {
  vxtest::TempDir dir;
  auto path = dir / "out.txt";
  vx::open(unit, path.string(), vx::Status::fresh, vx::Dir::out);
  fn(path);
  vx::close(unit);
  return vxtest::read_file(path);
}

std::string rep(char c, size_t n) { return std::string(n, c); }

// The record library remembers the last transfer for its error report;
// each test leaves it as a fresh process has it, so that tests of that
// report elsewhere do not depend on the order of the tests.
class RecordWrite : public ::testing::Test {
 protected:
  void TearDown() override { vx::detail::last_io = {}; }
};
using ListWrite = RecordWrite;

// ---------------------------------------------------------------- streams

TEST_F(RecordWrite, WalkStopsAtFirstUnusedValueDescriptor) {
  static const Layout l3a("(3A)");
  static const Layout lit("(i3,' end')");
  static const Layout unused("(i3,' a',i3,' b')");
  static const Layout trailing_x("(1x,a,3x)");
  std::string got = on_file([](auto&) {
    vx::write(unit, l3a, "ab", "cd");
    vx::write(unit, lit, 5);
    vx::write(unit, unused, 5);
    vx::write(unit, trailing_x, "ab");
  });
  EXPECT_EQ(got,
            "abcd\n"
            "  5 end\n"
            "  5 a\n"
            " ab\n");
}

TEST_F(RecordWrite, SlashesMakeEmptyLines) {
  static const Layout l1("(/,5x,2a,/)");
  static const Layout l2("(/,5x,2a)");
  std::string got = on_file([](auto&) {
    vx::write(unit, l1, "Hello", " world");
    vx::write(unit, l2, "Hello", " world");
  });
  EXPECT_EQ(got, "\n     Hello world\n\n\n     Hello world\n");
}

TEST_F(RecordWrite, ReversionStartsNewRecords) {
  static const Layout l12("(12i6)");
  std::string got = on_file([](auto&) {
    vx::RecordWriter w(unit, l12);
    for (int32_t i = 1; i <= 13; ++i) w.item(i);
    w.finish();
  });
  EXPECT_EQ(got,
            "     1     2     3     4     5     6     7     8     9    10    11    12\n"
            "    13\n");

  // 32 triples: five records of six, one of two; the group is the reversion point.
  static const Layout trip("(6(i4,a,f8.2))");
  got = on_file([](auto&) {
    vx::RecordWriter w(unit, trip);
    for (int32_t i = 1; i <= 32; ++i) {
      w.item(i);
      w.item("|");
      w.item(0.25f * static_cast<float>(i));
    }
    w.finish();
  });
  std::string want;
  for (int i = 1; i <= 32; ++i) {
    char f[32];
    std::snprintf(f, sizeof f, "%4d|%8.2f", i, 0.25 * i);  // exact quarters: no rounding
    want += f;
    if (i % 6 == 0 || i == 32) want += '\n';
  }
  EXPECT_EQ(got, want);

  // A literal before the group is written once; reversion repeats the group only.
  static const Layout head("('#',2(i2))");
  got = on_file([](auto&) { vx::write(unit, head, 1, 2, 3, 4, 5); });
  EXPECT_EQ(got, "# 1 2\n 3 4\n 5\n");
}

TEST_F(RecordWrite, CarriageReturnAsThirdItemlessText) {
  // An 80-column line and a one-character carriage return under "(3A)".
  static const Layout l("(3A)");
  vx::Text<80> line("BANK");
  std::string got = on_file([&](auto&) { vx::write(unit, l, line, "\r"); });
  EXPECT_EQ(got, "BANK" + rep(' ', 76) + "\r\n");
}

// The file an output is written to until it is closed: ".NAME.tmp-XXXXXX" beside it.
std::filesystem::path staged_file(const std::filesystem::path& path) {
  std::string prefix(".");
  prefix += path.filename().string();
  prefix += ".tmp-";
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path();
  return path;
}

TEST_F(RecordWrite, DollarLeavesLineOpenAndFlushes) {
  static const Layout prompt("(A,$)");
  static const Layout answer("(a)");
  std::string got = on_file([](const auto& path) {
    vx::write(unit, prompt, "Cut angle? ");
    // on disk at once, without a line feed
    EXPECT_EQ(vxtest::read_file(staged_file(path)), "Cut angle? ");
    vx::write(unit, answer, "x");
  });
  EXPECT_EQ(got, "Cut angle? x\n");
}

TEST_F(RecordWrite, LongStreamRecordsAreWhole) {
  static const Layout two("(a,a)");
  static const Layout many("(200i6)");
  std::string big(700, 'q');
  std::string got = on_file([&](auto&) {
    vx::write(unit, two, "<", big);
    vx::RecordWriter w(unit, many);
    for (int32_t i = 0; i < 200; ++i) w.item(i % 10);
    w.finish();
  });
  std::string want = "<" + big + "\n";
  for (int i = 0; i < 200; ++i) want += "     " + std::to_string(i % 10);
  want += "\n";
  EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------- text records

TEST_F(RecordWrite, TextRecordFieldsFromColumnOneRestBlank) {
  static const Layout bank("('BANK  1 ',2I8,' CONST ',2F10.2,' 0 0 ESD',21X)");
  vx::Text<80> line(rep('z', 80));
  vx::write_text(line, bank, 1000, 250, 500.0f, 5.0f);
  EXPECT_EQ(line.view(),
            "BANK  1     1000     250 CONST     500.00      5.00 0 0 ESD" + rep(' ', 21));

  static const Layout head("('INS  1I HEAD',2X,A4,2X,60X)");
  line = rep('z', 80);
  vx::write_text(line, head, "VX2");
  EXPECT_EQ(line.view(), "INS  1I HEAD   VX2" + rep(' ', 62));

  // a layout of skips only leaves nothing but blanks
  static const Layout skip("(60X)");
  line = rep('z', 80);
  vx::write_text(line, skip);
  EXPECT_EQ(line.view(), rep(' ', 80));
}

TEST_F(RecordWrite, TextRecordDropsWhatFallsBeyondItsEnd) {
  static const Layout l("(A26,A)");
  std::string name = "/data/" + rep('n', 60);
  vx::Text<80> line;
  vx::write_text(line, l, "Instrument parameter file:", name);
  EXPECT_EQ(line.view(), "Instrument parameter file:" + name.substr(0, 54));

  // a skip that ends on the last column still leaves room for one character
  static const Layout last("(79X,A)");
  vx::write_text(line, last, "xyz");
  EXPECT_EQ(line.view(), rep(' ', 79) + "x");
}

TEST_F(RecordWrite, DoubledDelimiterInLiteralIsWrittenOnce) {
  static const Layout apos("('it''s',i2)");
  static const Layout quote("(\"a\"\"b\",'''',2x,'''x''')");
  vx::Text<20> line;
  vx::write_text(line, apos, 5);
  EXPECT_EQ(line.view(), "it's 5" + rep(' ', 14));
  std::string got = on_file([](auto&) { vx::write(unit, quote); });
  EXPECT_EQ(got, "a\"b'  'x'\n");
}

TEST_F(RecordWrite, TransferStateIsRecorded) {
  static const Layout l("(i3)");
  vx::Text<80> line;
  vx::write_text(line, l, 1);
  EXPECT_EQ(vx::detail::last_io.kind, vx::detail::Xfer::formatted);
  EXPECT_TRUE(vx::detail::last_io.internal);
  EXPECT_FALSE(vx::detail::last_io.reading);
  EXPECT_TRUE(vx::detail::last_io.completed);
  on_file([](auto&) { vx::list_write(unit, 1); });
  EXPECT_EQ(vx::detail::last_io.kind, vx::detail::Xfer::list);
  EXPECT_FALSE(vx::detail::last_io.internal);
  EXPECT_TRUE(vx::detail::last_io.completed);
}

// ---------------------------------------------------------------- faults

void skip_off_end() {
  static const Layout l("(80X,A)");
  vx::Text<80> line;
  vx::write_text(line, l, "x");
}

void second_record_in_text() {
  static const Layout l("(A,/,A)");
  vx::Text<80> line;
  vx::write_text(line, l, "x", "y");
}

void real_under_integer() {
  static const Layout l("(i5)");
  vx::write(6, l, 1.5f);
}

void unconnected_unit() {
  static const Layout l("(i5)");
  vx::write(42, l, 1);
}

// A malformed layout is kept; the write that uses it ends the run.
void malformed_layout() {
  static const Layout l("(i5");
  vx::write(6, l, 1);
}

// Items left over that no value descriptor of the layout can take.
void layout_without_values() {
  static const Layout l("('x')");
  vx::write(6, l, 1);
}

TEST_F(RecordWrite, FaultsEndTheRunWithTheReport) {
  auto r = vxtest::run_in_child(skip_off_end);
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err,
            "recend: off end of record\n"
            "apparent state: internal I/O\n"
            "last format: (80X,A)\n"
            "lately writing sequential formatted internal IO\n");

  r = vxtest::run_in_child(second_record_in_text);
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "recend: off end of record");

  r = vxtest::run_in_child(real_under_integer);
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err,
            "fmt: item does not match its descriptor\n"
            "apparent state: unit 6 (unnamed)\n"
            "last format: (i5)\n"
            "lately writing sequential formatted external IO\n");
  EXPECT_EQ(r.out, "");

  r = vxtest::run_in_child(unconnected_unit);
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "write: unit not connected");

  EXPECT_FALSE(Layout("(i5").valid());
  EXPECT_FALSE(Layout("i5)").valid());
  EXPECT_TRUE(Layout("(i5)").valid());
  r = vxtest::run_in_child(malformed_layout);
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err,
            "startio: error in format\n"
            "apparent state: internal I/O\n"
            "last format: (i5\n"
            "lately writing sequential formatted internal IO\n");
  r = vxtest::run_in_child(layout_without_values);
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "startio: error in format");
}

// ---------------------------------------------------------------- free-form

void note_to_stdout() {
  vx::list_write(6, "Note: ", 3, " inconsistency warnings were written to file stat.check");
  vx::stop();
}

TEST_F(ListWrite, ItemsBringTheirOwnBlanks) {
  auto r = vxtest::run_in_child(note_to_stdout);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " Note:  3 inconsistency warnings were written to file stat.check\n");

  std::string got = on_file([](auto&) {
    vx::list_write(unit, 7);
    vx::list_write(unit, -7, 1.5f, -2.5f, 0.0f);
    vx::list_write(unit, "ab", "cd", 1, "ef");
  });
  EXPECT_EQ(got,
            " 7\n"
            " -7  1.5 -2.5  0.\n"
            " abcd 1ef\n");
}

TEST_F(ListWrite, ItemsThatWouldReachColumn80StartANewLine) {
  const std::string t74 = rep('t', 74);  // a line of column 75 after it
  std::string got = on_file([&](auto&) {
    vx::list_write(unit, t74, 1234);   // 75 + 4 digits: stays
    vx::list_write(unit, t74, 12345);  // 75 + 5 digits: moves
    vx::list_write(unit, t74, -1234);  // the sign is not counted
    vx::list_write(unit, t74, 1.5f);   // 75 + "  1.5": moves
    vx::list_write(unit, rep('t', 73), 1.5f);  // 74 + 5: stays
    vx::list_write(unit, t74, "abcd");   // stays, no blank in mid-line
    vx::list_write(unit, t74, "abcde");  // moves, a blank at the line start
  });
  const std::string line = " " + t74;
  EXPECT_EQ(got, line + " 1234\n" +
                     line + "\n 12345\n" +
                     line + " -1234\n" +
                     line + "\n  1.5\n" +
                     " " + rep('t', 73) + "  1.5\n" +
                     line + "abcd\n" +
                     line + "\n abcde\n");
}

TEST_F(ListWrite, LongTextAtLineStartStaysWhole) {
  const std::string t100 = rep('u', 100);
  std::string got = on_file([&](auto&) { vx::list_write(unit, t100, t100, 5); });
  EXPECT_EQ(got, " " + t100 + "\n " + t100 + "\n 5\n");
}

}  // namespace
