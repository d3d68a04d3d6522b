// Free-form reads from texts and from streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "record_io.hpp"
#include "run_program.hpp"
#include "stream.hpp"

namespace {

using vx::Outcome;

// Each integer slot starts at this value, so a row that expects old_int at a position says the
// read left that variable alone: a null value, a slash, the end of the text, or a failure before
// it.
constexpr int32_t old_int = -1;
// The starting value of a real, expected back whenever the read fails and so stores nothing.
constexpr float old_real = -1.0f;

// One integer case: the vector's length is also the number of integers asked for. For example
// {"7", end, {7, old_int}} asks for two, stores 7, then meets the end of the text.
struct IntRow {
  const char* text;
  Outcome outcome;
  std::vector<int32_t> values;  // one per item; old_int: unchanged
};

// Covers blanks and commas as separators, r*c and r* repeats, null values, the slash, and an
// exponent without a letter. "2+3" is 2 with exponent 3, giving 2000. "5-1" stores 0. A zero or
// negative repeat count, or a value that is not an integer, is an error.
TEST(ListReadText, Integers) {
  const IntRow rows[] = {
      {"3 5", Outcome::ok, {3, 5}},
      {"3,,5", Outcome::ok, {3, old_int, 5}},
      {"2*7", Outcome::ok, {7, 7}},
      {"2*,5", Outcome::ok, {old_int, old_int, 5}},
      {"1 / 9", Outcome::ok, {1, old_int}},
      {"0*5", Outcome::error, {old_int}},
      {"1.5", Outcome::error, {old_int}},
      {"7", Outcome::end, {7, old_int}},
      {"", Outcome::end, {old_int}},
      {"   ", Outcome::end, {old_int}},
      {"2+3", Outcome::ok, {2000}},
      {"5-1", Outcome::ok, {0}},
      {"-0012", Outcome::ok, {-12}},
      {"1E2", Outcome::error, {old_int}},
      {"1d2", Outcome::error, {old_int}},
      {"3*", Outcome::ok, {old_int, old_int, old_int}},
      {"1*,5", Outcome::ok, {old_int, 5}},
      {"2*7,8", Outcome::ok, {7, 7, 8}},
      {"2*7 ,, 8", Outcome::ok, {7, 7, old_int, 8}},
      {"2* 4", Outcome::ok, {old_int, old_int, 4}},
      {"1, 2 ,3", Outcome::ok, {1, 2, 3}},
      {"\t4\t5", Outcome::ok, {4, 5}},
      {"7/ 8", Outcome::ok, {7, old_int}},
      {",", Outcome::ok, {old_int}},
      {"-2*5", Outcome::error, {old_int}},
      {"*5", Outcome::error, {old_int}},
      {"1.5*2", Outcome::error, {old_int}},
      {"2*3*4", Outcome::error, {old_int}},
      // A value ends at the first character that cannot continue it; what
      // is left of the text is ignored, or begins the next item.
      {"12abc", Outcome::ok, {12}},
      {"12x", Outcome::ok, {12}},
      {"3k", Outcome::error, {3, old_int}},
      {"226x,255", Outcome::ok, {226}},
      {"12e", Outcome::error, {old_int}},
      {"12e,5", Outcome::error, {old_int, old_int}},
      {"1+", Outcome::error, {old_int}},
      {"+", Outcome::error, {old_int}},
      {"4 x", Outcome::error, {4, old_int}},
      {"2147483647 -2147483648", Outcome::ok, {2147483647, -2147483647 - 1}},
      {"2147483648", Outcome::error, {old_int}},
      {"-2147483649", Outcome::error, {old_int}},
      {"99999999999999999999", Outcome::error, {old_int}},
      {"1+400", Outcome::error, {old_int}},
  };
  // A fresh vector per row, filled with old_int and sized from the expectation, makes an untouched
  // slot compare equal.
  for (const IntRow& r : rows) {
    std::vector<int32_t> v(r.values.size(), old_int);
    // With both branches declared, a bad or short text comes back as an Outcome instead of the
    // fatal report checked further down.
    vx::ListReader rd(r.text, vx::on_err_end);
    // One item spanning the whole vector; the reader fills it element by element until the values,
    // the text or a slash run out.
    rd.item(std::span<int32_t>(v));
    EXPECT_EQ(rd.finish(), r.outcome) << '"' << r.text << '"';
    EXPECT_EQ(v, r.values) << '"' << r.text << '"';
  }
}

// One real case: the read asks for a single float.
struct RealRow {
  const char* text;
  Outcome outcome;
  float value;
};

// D works as an exponent letter like E, and a bare sign starts an exponent: "1.5-3" is 1.5 ×
// 10^-3. Underflow ("1e-50") stores 0 with ok, while a value beyond float range ("1e39") is an
// error and stores nothing.
TEST(ListReadText, Reals) {
  const RealRow rows[] = {
      {"1.5", Outcome::ok, 1.5f},
      {"-.5e1", Outcome::ok, -5.0f},
      {"1.5d2", Outcome::ok, 150.0f},
      {"1.5-3", Outcome::ok, 0.0015f},
      {"3", Outcome::ok, 3.0f},
      {".5", Outcome::ok, 0.5f},
      {"5.", Outcome::ok, 5.0f},
      {"+0.1", Outcome::ok, 0.1f},
      {"1e-50", Outcome::ok, 0.0f},
      {"abc", Outcome::error, old_real},
      {".", Outcome::error, old_real},
      {"1E", Outcome::error, old_real},
      {"1E+", Outcome::error, old_real},
      {"1.2.3", Outcome::ok, 1.2f},
      {"1.5s", Outcome::ok, 1.5f},
      {"1e39", Outcome::error, old_real},
      {"1.5\r", Outcome::ok, 1.5f},  // a carriage return ends the value, as any letter would
  };
  for (const RealRow& r : rows) {
    float v = old_real;
    // list_read_text takes the items as trailing arguments and returns the statement's outcome
    // directly, with no reader object.
    EXPECT_EQ(vx::list_read_text(r.text, vx::on_err_end, v), r.outcome) << '"' << r.text << '"';
    EXPECT_EQ(v, r.value) << '"' << r.text << '"';
  }
}

// A repeat count hands the same value to successive items of different types, and each copy must
// suit its item.
TEST(ListReadText, RepeatedValueServesMixedItems) {
  float f = 0;
  int32_t i = 0;
  // The first copy of 1.5 goes to f. The second must be an integer, so the read fails and i keeps
  // 0.
  EXPECT_EQ(vx::list_read_text("2*1.5", vx::on_err, f, i), Outcome::error);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(vx::list_read_text("2*4", vx::on_err, f, i), Outcome::ok);
  EXPECT_EQ(f, 4.0f);
  EXPECT_EQ(i, 4);
}

// "1" followed by 299 zeros is 10^299, far above float range, yet with exponent -299 it reads as
// exactly 1. The range is judged on the scaled value, not on the digits. A thousand ones overflow
// an integer and give an error.
TEST(ListReadText, ManyDigits) {
  float f = 0;
  std::string t = "1" + std::string(299, '0') + "-299";
  // no_branch: any failure here would end the run, so the outcome must be ok.
  EXPECT_EQ(vx::list_read_text(t, vx::no_branch, f), Outcome::ok);
  EXPECT_EQ(f, 1.0f);
  int32_t i = 0;
  t = std::string(1000, '1');
  EXPECT_EQ(vx::list_read_text(t, vx::on_err, i), Outcome::error);
}

// Plants a formatted transfer in last_io, the record the fatal report draws on, and checks that a
// text read leaves its kind as it was.
TEST(ListReadText, DoesNotTouchTheLastTransfer) {
  vx::detail::last_io = {vx::detail::Xfer::formatted, true, false, true};
  int32_t v = 0;
  vx::list_read_text("5", vx::no_branch, v);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(vx::detail::last_io.kind, vx::detail::Xfer::formatted);
}

// ---- streams ----

constexpr int unit = 21;

// open_with closes the unit first, so one test may reopen it with new content. It writes the file
// into the fixture's directory and opens it as an existing input. TearDown closes the unit so the
// next test starts with it free.
class ListReadStream : public ::testing::Test {
 protected:
  void open_with(const std::string& content) {
    vx::close(unit);
    path = (dir / "list.dat").string();
    vxtest::write_file(path, content);
    vx::open(unit, path, vx::Status::old, vx::Dir::in);
  }
  void TearDown() override { vx::close(unit); }

  vxtest::TempDir dir;
  std::string path;
};

// Five values are taken from records 1 and 3; the empty record 2 supplies none. "6 7" is left over
// on record 3.
TEST_F(ListReadStream, ValuesGoOnOverRecords) {
  open_with("1 2 3\n\n4 5 6 7\n8\n");
  int32_t v[5] = {};
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, std::span<int32_t>(v, 5)), Outcome::ok);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(v[k], k + 1);
  // After a complete stream read, last_io records a finished list transfer.
  EXPECT_TRUE(vx::detail::last_io.completed);
  EXPECT_EQ(vx::detail::last_io.kind, vx::detail::Xfer::list);
  // The rest of the second record was discarded.
  int32_t w = 0;
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, w), Outcome::ok);
  EXPECT_EQ(w, 8);
  // Only the end branch is declared, so the end of file comes back as an outcome rather than a
  // fatal stop.
  EXPECT_EQ(vx::list_read(unit, vx::on_end, w), Outcome::end);
}

TEST_F(ListReadStream, CrLfRecordsReadAsLfRecords) {
  // A carriage return before the line feed is skipped like a blank: values
  // go on over CR LF records, and a comma after a CR still separates.
  open_with("3\r\n1.0 0.02\r\n-0.01 ,\r\n7\r\n");
  int32_t n = 0;
  float c[3] = {};
  // A ListReader takes items one call at a time; finish ends the statement and returns its
  // outcome.
  vx::ListReader r(unit, vx::no_branch);
  r.item(n);
  // 1.0 and 0.02 come from the second record and -0.01 from the third. The comma after that CR is
  // a separator, and no further value is read.
  r.item(std::span<float>(c, 3));
  EXPECT_EQ(r.finish(), Outcome::ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 0.02f);
  EXPECT_EQ(c[2], -0.01f);
  int32_t w = 0;
  // The rest of the third record was discarded at finish, so the next read starts at "7".
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, w), Outcome::ok);
  EXPECT_EQ(w, 7);
  // In a text a carriage return is still a character that cannot begin a value.
  int32_t t[2] = {};
  // The 1 ends at the CR, the CR then begins the second item and fails, and the on_err branch
  // returns error.
  EXPECT_EQ(vx::list_read_text("1\r 2", vx::on_err, std::span<int32_t>(t, 2)), Outcome::error);
}

// outcome() can be asked mid-statement, so a later item can be sized from a value read earlier in
// the same statement.
TEST_F(ListReadStream, CountThenValuesInOneStatement) {
  open_with(" 3\n 1.5 2.5\n 3.5 99.\n");
  float cheb[10] = {};
  int32_t nterm = 0;
  vx::ListReader r(unit, vx::no_branch);
  r.item(nterm);
  // ASSERT stops the test before a bad nterm could size the span.
  ASSERT_EQ(r.outcome(), Outcome::ok);
  ASSERT_EQ(nterm, 3);
  r.item(std::span<float>(cheb, static_cast<size_t>(nterm)));
  EXPECT_EQ(r.finish(), Outcome::ok);
  EXPECT_EQ(cheb[0], 1.5f);
  EXPECT_EQ(cheb[1], 2.5f);
  EXPECT_EQ(cheb[2], 3.5f);
  // Only nterm elements were requested, so element 3 keeps its initial 0.
  EXPECT_EQ(cheb[3], 0.0f);
}

// Once an item fails, the reader ignores later items. finish reports the first failure and still
// leaves the stream at the next record.
TEST_F(ListReadStream, ItemsAfterAFailureDoNothing) {
  open_with("x 2\n4\n");
  float cheb[2] = {7, 7};
  int32_t nterm = -5;
  vx::ListReader r(unit, vx::on_err);
  r.item(nterm);
  EXPECT_EQ(r.outcome(), Outcome::error);
  EXPECT_EQ(nterm, -5);
  r.item(std::span<float>(cheb, 2));
  EXPECT_EQ(r.finish(), Outcome::error);
  EXPECT_EQ(cheb[0], 7.0f);
  // The stream stands at the next record.
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, nterm), Outcome::ok);
  EXPECT_EQ(nterm, 4);
}

// The slash ends the statement: b keeps 0, and " 9" is discarded with the rest of the record.
TEST_F(ListReadStream, SlashEndsTheReadAndTheRecordIsDiscarded) {
  open_with("1 / 9\n7\n");
  int32_t a = 0, b = 0;
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, a, b), Outcome::ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, a), Outcome::ok);
  EXPECT_EQ(a, 7);
}

// The final line lacks a line feed. With an end branch the values are still stored, but end is
// returned; without one, ok is returned and the end is met by the next read.
TEST_F(ListReadStream, LastLineWithoutLineFeed) {
  open_with("4 5");
  int32_t a = 0, b = 0;
  EXPECT_EQ(vx::list_read(unit, vx::on_end, a, b), Outcome::end);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);

  // open_with closes and reopens the unit, so the second half starts from the beginning of a fresh
  // file.
  open_with("4 5");
  a = b = 0;
  EXPECT_EQ(vx::list_read(unit, vx::no_branch, a, b), Outcome::ok);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(vx::list_read(unit, vx::on_end, a), Outcome::end);
}

// The file ends after one value. a is stored, b keeps 0, and the unit's end-of-file flag is set.
TEST_F(ListReadStream, EndOfFileBeforeAllValues) {
  open_with("1\n");
  int32_t a = 0, b = 0;
  EXPECT_EQ(vx::list_read(unit, vx::on_end, a, b), Outcome::end);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(vx::detail::eof_flag(unit));
}

// ---- the fatal report, from a child process ----

std::string g_path;

// The lambdas run by run_in_child have no captures, so the path and the case index reach them
// through globals.
void open_g(const char* content) {
  vxtest::write_file(g_path, content);
  vx::open(unit, g_path, vx::Status::old, vx::Dir::in);
}

// SetUp only closes the unit and names the file. Each child writes and opens it itself.
// stream_report builds the full expected stderr for a failed read on unit 21 after a list
// transfer.
class ListReadFatal : public ListReadStream {
 protected:
  void SetUp() override {
    vx::close(unit);
    g_path = (dir / "bad.dat").string();
  }
  std::string stream_report(const char* first) {
    return std::string(first) + "\napparent state: unit 21 named " + g_path +
           "\nlast format: list io\nlately reading sequential formatted external IO\n";
  }
};

// The last report line when the failing transfer was a text read.
const char* const text_tail = "lately reading sequential formatted internal IO\n";

// "abc" is an error, and only an end branch is declared, so the run stops. With last_io cleared,
// the report has no "last format" line.
TEST_F(ListReadFatal, TextReadWithNoTransferBefore) {
  auto r = vxtest::run_in_child([] {
    vx::detail::last_io = {};
    float f = 0;
    vx::list_read_text("abc", vx::on_end, f);
    // Reached only if the read returned; the expected fatal status shows it never does.
    vx::stop("not reached");
  });
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("invalid number: incomprehensible list input\n"
                               "apparent state: internal I/O\n") +
                       text_tail);
}

// The report names the stream read as the last format, even though a text read came after it.
TEST_F(ListReadFatal, TextReadAfterAFreeFormStreamRead) {
  auto r = vxtest::run_in_child([] {
    open_g("5\n");
    int32_t a = 0, b = 0;
    vx::list_read(unit, vx::no_branch, a);
    vx::list_read_text("1", vx::no_branch, a);  // texts do not count
    // "7" fills a, and b meets the end of the text. Only an error branch is declared, so the end
    // is fatal.
    vx::list_read_text("7", vx::on_err, a, b);
    vx::stop("not reached");
  });
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err, std::string("list in: end of file\n"
                               "apparent state: internal I/O\n"
                               "last format: list io\n") +
                       text_tail);
}

// After a formatted stream read, the report for a failing text read carries no "last format" line.
TEST_F(ListReadFatal, TextReadAfterAFormattedRead) {
  auto r = vxtest::run_in_child([] {
    open_g("  5\n");
    static const vx::Layout l("(I3)");
    int32_t a = 0;
    vx::read(unit, l, vx::no_branch, a);
    vx::list_read_text("1.5", vx::on_end, a);
    vx::stop("not reached");
  });
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err, std::string("invalid integer: read unexpected character\n"
                               "apparent state: internal I/O\n") +
                       text_tail);
}

// One child run: the file content and the first line its fatal report must start with.
struct StreamFailure {
  const char* content;
  const char* first_line;
};
const StreamFailure stream_failures[] = {
    {"0*5\n", "bad repetition count: incomprehensible list input"},
    {"1.5\n", "invalid integer: read unexpected character"},
    {"2147483648\n", "invalid integer: read unexpected character"},
    {"1E\n", "exponent field: incomprehensible list input"},
    {"q\n", "invalid number: incomprehensible list input"},
    {"\n\n", "list in: end of file"},
    // The second item begins where the first value ended.
    {"3k\n", "invalid number: incomprehensible list input"},
    {"12e\n", "exponent field: incomprehensible list input"},
    {"2+\n", "exponent field: incomprehensible list input"},
};
// Index of the case the child reads. It is set before each run_in_child call.
int g_case = 0;

// Each case runs in its own child, because the failure ends the process. Each reads two integers
// with no branch declared.
TEST_F(ListReadFatal, StreamReads) {
  for (g_case = 0; g_case < static_cast<int>(std::size(stream_failures)); ++g_case) {
    auto r = vxtest::run_in_child([] {
      open_g(stream_failures[g_case].content);
      int32_t a = 0, b = 0;
      vx::list_read(unit, vx::no_branch, a, b);
      vx::stop("not reached");
    });
    EXPECT_EQ(r.status, vx::fatal_status);
    EXPECT_EQ(r.err, stream_report(stream_failures[g_case].first_line));
  }
}

// Unit 5 reads the empty text passed as the child's input.
TEST_F(ListReadFatal, ReadStartOnStandardInput) {
  auto r = vxtest::run_in_child(
      [] {
        int32_t a = 0;
        // Assigned the value that follows this call: the end branch returns the outcome, and a
        // stays 0.
        vx::list_read(5, vx::on_end, a);  // end of the answer: the flag is set
        // A distinct exit status makes an unexpected value fail the status check instead of
        // passing unnoticed.
        if (a != 0) std::_Exit(3);
        // The flag set by the first read makes this read fail at its start, reported as "read
        // start: end of file".
        vx::list_read(5, vx::no_branch, a);
        vx::stop("not reached");
      },
      "");
  EXPECT_EQ(r.status, vx::fatal_status);
  EXPECT_EQ(r.err,
            "read start: end of file\napparent state: unit 5 (unnamed)\nlast format: list io\n"
            "lately reading sequential formatted external IO\n");
}

}  // namespace
