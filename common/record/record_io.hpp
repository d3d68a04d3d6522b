// Formatted reads and writes under a record layout, to streams and to
// text records, and the free-form ("list") reads and writes.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "layout.hpp"
#include "stream.hpp"

namespace vx {

// ---------------------------------------------------------------- output
class RecordWriter {
 public:
  RecordWriter(int unit, const Layout& l);             // to a stream
  RecordWriter(std::span<char> record, const Layout& l);  // into a text record
  void item(int32_t v);
  void item(float v);
  void item(double v) = delete;  // reals are 32-bit: convert explicitly
  void item(std::string_view v);
  void item(std::span<const int32_t> v) { for (int32_t x : v) item(x); }
  void item(std::span<const float> v) { for (float x : v) item(x); }
  void finish();

 private:
  void field(const char* p, size_t n);
  void put_chars(const char* p, size_t n);
  void control(Walk::Ev ev, const Desc* d);
  const Desc* next_value(Op want);
  void flush_record(bool no_newline);
  [[noreturn]] void fail(const char* context, const char* message);

  const Layout& l_;
  Walk walk_;
  int unit_;              // -1 for a text record
  std::span<char> rec_;   // text record target
  int col_ = 0;           // text record: characters placed (at most the record length)
  int skip_ = 0;          // pending nX skip
  bool dollar_ = false;
  char buf_[512];         // current record of a stream write
  size_t blen_ = 0;
};

template <class... T>
void write(int unit, const Layout& l, const T&... items) {
  RecordWriter w(unit, l);
  (w.item(items), ...);
  w.finish();
}
template <class... T>
void write_text(std::span<char> record, const Layout& l, const T&... items) {
  RecordWriter w(record, l);
  (w.item(items), ...);
  w.finish();
}

// Free-form write: one blank first, numbers with their own leading blank,
// items that would reach column 80 start a new line.
class ListWriter {
 public:
  explicit ListWriter(int unit);
  void item(int32_t v);
  void item(float v);
  void item(double v) = delete;
  void item(std::string_view v);
  void finish();

 private:
  void place(std::string_view s, size_t test_len);
  int unit_;
  int col_ = 0;
};

template <class... T>
void list_write(int unit, const T&... items) {
  ListWriter w(unit);
  (w.item(items), ...);
  w.finish();
}

// ---------------------------------------------------------------- input
// Formatted read of one statement. Items after a failure are left alone;
// finish() returns the outcome, or ends the run with the fatal report when
// the caller supplied no branch for it.
class RecordReader {
 public:
  RecordReader(int unit, const Layout& l, Branch b);
  void item(int32_t& v);
  void item(float& v);
  void item(std::span<char> v);
  void item(std::span<int32_t> v) { for (int32_t& x : v) item(x); }
  void item(std::span<float> v) { for (float& x : v) item(x); }
  Outcome finish();

 private:
  const Desc* next_value();
  int getc_field();        // next character of the record; -2 line end, -1 end of file
  void take();             // consume the character getc_field returned
  bool pending_skip();     // carries out the pending nX; false at end of file
  bool numeric_field(const Desc& d, char* buf, size_t& n);
  // Discards the rest of the record and its line feed; false at the end of
  // the file, or past max_line_length characters of the record (too_long_).
  bool next_record();
  void eof_in_field();
  void fail(Outcome o, const char* context, const char* message);

  const Layout& l_;
  Walk walk_;
  int unit_;
  Branch br_;
  Outcome out_ = Outcome::ok;
  int skip_ = 0;
  bool at_eol_ = false;
  bool touched_ = false;   // a character of the current record was consumed
  bool too_long_ = false;  // a record longer than max_line_length was met
};

template <class... T>
Outcome read(int unit, const Layout& l, Branch b, T&&... items) {
  RecordReader r(unit, l, b);
  (r.item(items), ...);
  return r.finish();
}

// Free-form read from a stream (unit >= 0) or from a text (one record,
// then end of file). Items: integers and reals.
class ListReader {
 public:
  ListReader(int unit, Branch b);
  ListReader(std::string_view text, Branch b);
  // A text that holds a record already taken from stream report_unit: a
  // failure is reported as one of a free-form read of that stream.
  ListReader(std::string_view text, Branch b, int report_unit);
  void item(int32_t& v);
  void item(float& v);
  void item(std::span<int32_t> v) { for (int32_t& x : v) item(x); }
  void item(std::span<float> v) { for (float& x : v) item(x); }
  Outcome finish();
  Outcome outcome() const noexcept { return out_; }
  // Reading a text: where the last value ended (after its digits, or after
  // "r*" when that stands alone), before the blanks and the comma that
  // follow it; for a null value the position of its comma, after a slash
  // the position of the slash.
  size_t value_end() const noexcept { return value_end_; }
  // Reading a stream: finish() copies what it discards of the current record
  // (up to cap characters) to dst; rest_kept() tells how many it copied.
  void keep_rest(char* dst, size_t cap) noexcept {
    rest_ = dst;
    rest_cap_ = cap;
  }
  size_t rest_kept() const noexcept { return rest_len_; }

 private:
  int peekc();             // -2 line end (stream), -1 end of file/text
  bool blank(int c) const;  // skipped before a value and before its separator
  void takec(int c);
  // The next item's value: true with x set (integral: written without a point
  // or exponent letter); false for a null value, after a slash or a failure.
  bool value(double& x, bool& integral);
  struct Number {
    double x = 0;
    bool integral = true;  // no point and no exponent letter
    int repeat = 0;        // a repeat count r of "r*" (then no value was read)
  };
  bool number(Number& n);
  bool scan(double& x, bool& integral);  // one value or repeat, at its first character
  void after_value();
  bool discard_record();   // stream: rest of the record and its line feed
  void fail(Outcome o, const char* context, const char* message);

  int unit_;
  std::string_view text_;
  size_t tpos_ = 0;
  size_t value_end_ = 0;
  char* rest_ = nullptr;
  size_t rest_cap_ = 0, rest_len_ = 0;
  Branch br_;
  Outcome out_ = Outcome::ok;
  int repeat_ = 0;          // items still to serve from a repeat
  bool repeat_null_ = false;
  double repeat_val_ = 0;
  bool repeat_integral_ = true;
  bool stopped_ = false;    // slash met
  bool touched_ = false;    // a character of the current record was consumed
  int report_unit_ = -1;
  // Reading a stream: characters taken of the current record; a record
  // longer than max_line_length was met (its read ends there).
  size_t record_chars_ = 0;
  bool too_long_ = false;
};

template <class... T>
Outcome list_read(int unit, Branch b, T&&... items) {
  ListReader r(unit, b);
  (r.item(items), ...);
  return r.finish();
}
template <class... T>
Outcome list_read_text(std::string_view text, Branch b, T&&... items) {
  ListReader r(text, b);
  (r.item(items), ...);
  return r.finish();
}

}  // namespace vx
