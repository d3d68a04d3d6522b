// Free-form reads: values separated by blanks, tabs, line ends or commas,
// with repeat counts (r*value, r*), null values and a slash that ends the
// read, from a stream or from a text that is one record.
#include <cmath>
#include <cstddef>

#include "field_in.hpp"
#include "line_read.hpp"
#include "record_io.hpp"

namespace vx {

namespace {

constexpr int line_end = -2;
constexpr int end_of_file = -1;
// A stream's record has run past max_line_length characters.
constexpr int record_too_long = -3;

constexpr const char* incomprehensible = "incomprehensible list input";
constexpr const char* unexpected = "read unexpected character";

// Significant digits kept for a conversion; a nonzero digit beyond them
// only decides the rounding (the converter's sticky flag).
constexpr size_t max_digits = 800;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool ends_value(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == line_end || c == end_of_file;
}

}  // namespace

ListReader::ListReader(int unit, Branch b) : unit_(unit), br_(b) {
  detail::last_io = {detail::Xfer::list, true, false, false};
  if (detail::eof_flag(unit)) fail(Outcome::end, "read start", "end of file");
}

// A text is one record with end of file after it; reads from texts leave
// the record of the last transfer alone.
ListReader::ListReader(std::string_view text, Branch b) : unit_(-1), text_(text), br_(b) {}

ListReader::ListReader(std::string_view text, Branch b, int report_unit)
    : unit_(-1), text_(text), br_(b), report_unit_(report_unit) {
  detail::last_io = {detail::Xfer::list, true, false, true};
}

int ListReader::peekc() {
  if (unit_ < 0) return tpos_ < text_.size() ? static_cast<unsigned char>(text_[tpos_]) : -1;
  if (record_chars_ > max_line_length) return record_too_long;
  int c = detail::peek(unit_);
  return c == '\n' ? line_end : c;
}

void ListReader::takec(int c) {
  if (unit_ < 0) {
    ++tpos_;
    return;
  }
  detail::advance(unit_);
  touched_ = c != line_end;
  record_chars_ = c == line_end ? 0 : record_chars_ + 1;
}

bool ListReader::discard_record() {
  if (unit_ < 0) {
    tpos_ = text_.size();
    return false;
  }
  // The rest of the record is skipped at buffer speed, up to the longest
  // line of any of our files.
  const detail::LineTake t = detail::take_line(unit_, rest_, rest_cap_, max_line_length);
  rest_len_ = t.copied;
  record_chars_ = 0;
  if (t.length > 0) touched_ = true;
  if (t.eol) touched_ = false;
  if (!t.eol && t.length > max_line_length) too_long_ = true;
  return t.eol;
}

// Blanks and tabs; in a stream also a carriage return, so that records
// ending in CR LF (a file saved on another system) read as records ending in
// LF. Elsewhere a carriage return still ends a value, as any character that
// cannot continue it.
bool ListReader::blank(int c) const { return c == ' ' || c == '\t' || (unit_ >= 0 && c == '\r'); }

void ListReader::after_value() {
  // Blanks, then one comma as the separator; a line end stays.
  int c = peekc();
  while (blank(c)) {
    takec(c);
    c = peekc();
  }
  if (c == ',') takec(c);
}

// One number at the reading position: an optional sign, digits with an
// optional point, an optional exponent (E, e, D or d and an optional sign,
// or a bare sign, then digits). It ends at the first character that cannot
// continue it, which stays in place. Digits directly followed by "*" are a
// repeat count instead (repeat set, nothing else read).
bool ListReader::number(Number& n) {
  int c = peekc();
  if (c == record_too_long) {
    fail(Outcome::error, "list in", line_too_long);
    return false;
  }
  bool neg = false, sign = false;
  if (c == '+' || c == '-') {
    sign = true;
    neg = c == '-';
    takec(c);
    c = peekc();
  }
  char digits[max_digits];
  size_t nd = 0;
  bool sticky = false, any = false, point = false;
  int64_t exp10 = 0;
  uint64_t count = 0;  // the digits as a repeat count
  for (;; c = peekc()) {
    if (is_digit(c)) {
      any = true;
      if (count <= 1000000000) count = count * 10 + static_cast<uint64_t>(c - '0');
      if (nd < max_digits) {
        if (nd > 0 || c != '0') digits[nd++] = static_cast<char>(c);
        if (point) --exp10;
      } else {
        sticky = sticky || c != '0';
        if (!point) ++exp10;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    takec(c);
  }
  if (c == '*') {
    // A repeat count: unsigned digits, at least 1, no point.
    if (!any || sign || point || count < 1 || count > 1000000000) {
      fail(Outcome::error, "bad repetition count", incomprehensible);
      return false;
    }
    takec(c);
    n.repeat = static_cast<int>(count);
    return true;
  }
  if (!any) {
    fail(Outcome::error, "invalid number", incomprehensible);
    return false;
  }
  n.integral = !point;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == '+' || c == '-') {
    const bool letter = c != '+' && c != '-';
    if (letter) {
      takec(c);
      c = peekc();
    }
    bool eneg = false;
    if (c == '+' || c == '-') {
      eneg = c == '-';
      takec(c);
      c = peekc();
    }
    if (!is_digit(c)) {
      fail(Outcome::error, "exponent field", incomprehensible);
      return false;
    }
    int64_t e = 0;
    for (; is_digit(c); c = peekc()) {
      if (e < 1000000000) e = e * 10 + (c - '0');
      takec(c);
    }
    exp10 += eneg ? -e : e;
    if (letter) n.integral = false;
  }
  double x = 0;
  // Beyond the double range: infinity, which the item then refuses.
  if (!detail::decimal_to_double(digits, nd, sticky, exp10, x)) x = HUGE_VAL;
  n.x = neg ? -x : x;
  return true;
}

bool ListReader::scan(double& x, bool& integral) {
  Number n;
  if (!number(n)) return false;
  value_end_ = tpos_;
  if (n.repeat == 0) {
    x = n.x;
    integral = n.integral;
    after_value();
    return true;
  }
  repeat_ = n.repeat - 1;
  if (ends_value(peekc())) {
    // r* followed by a separator: r null values.
    repeat_null_ = true;
    if (repeat_ == 0) after_value();
    return false;
  }
  Number v;
  if (!number(v) || v.repeat != 0) {
    if (v.repeat != 0) fail(Outcome::error, "bad repetition count", incomprehensible);
    repeat_ = 0;
    return false;
  }
  value_end_ = tpos_;
  repeat_null_ = false;
  repeat_val_ = x = v.x;
  repeat_integral_ = integral = v.integral;
  // The comma after a repeated value belongs to the last item it serves.
  if (repeat_ == 0) after_value();
  return true;
}

bool ListReader::value(double& x, bool& integral) {
  if (out_ != Outcome::ok || stopped_) return false;
  if (repeat_ > 0) {
    --repeat_;
    x = repeat_val_;
    integral = repeat_integral_;
    if (repeat_ == 0) after_value();
    return !repeat_null_;
  }
  int c = peekc();
  while (blank(c) || c == line_end) {  // values may go on over records
    takec(c);
    c = peekc();
  }
  if (c == ',') {  // a null value: the item keeps its value
    value_end_ = tpos_;
    takec(c);
    return false;
  }
  if (c == '/') {  // the read ends here; this item and the rest keep theirs
    value_end_ = tpos_;
    takec(c);
    stopped_ = true;
    return false;
  }
  if (c == end_of_file) {
    if (unit_ >= 0) detail::set_eof_flag(unit_);
    fail(Outcome::end, "list in", "end of file");
    return false;
  }
  return scan(x, integral);
}

void ListReader::item(int32_t& v) {
  double x = 0;
  bool integral = true;
  if (!value(x, integral)) return;
  if (!integral) {
    fail(Outcome::error, "invalid integer", unexpected);
    return;
  }
  // The number is taken to the nearest double and its fraction dropped
  // (2+3 is 2000, 5-1 is 0). One outside 32 bits is an error outcome with
  // the same context and message as a point in an integer, never a
  // wrapped or clamped value.
  if (!(x > -2147483649.0 && x < 2147483648.0)) {
    fail(Outcome::error, "invalid integer", unexpected);
    return;
  }
  v = static_cast<int32_t>(x);
}

void ListReader::item(float& v) {
  double x = 0;
  bool integral = true;
  if (!value(x, integral)) return;
  float f = static_cast<float>(x);
  // A number beyond the range of a real is refused rather than stored as
  // infinity.
  if (std::isinf(f)) {
    fail(Outcome::error, "invalid number", unexpected);
    return;
  }
  v = f;
}

void ListReader::fail(Outcome o, const char* context, const char* message) {
  out_ = o;
  bool branch = o == Outcome::error ? br_.err : br_.end;
  if (!branch) {
    if (report_unit_ >= 0)
      detail::fatal({context, message, report_unit_, true, detail::Xfer::list, nullptr, false});
    detail::fatal({context, message, unit_, true, detail::Xfer::list, nullptr, unit_ < 0});
  }
  // After an error a stream stands at the start of the next record (after a
  // record too long to pass, it is read no further); a text is not read
  // any further.
  if (o == Outcome::error && unit_ >= 0 && (too_long_ || record_chars_ > max_line_length || !discard_record()))
    detail::set_eof_flag(unit_);
}

Outcome ListReader::finish() {
  if (unit_ < 0) return out_;
  if (out_ == Outcome::ok && !discard_record()) {
    detail::set_eof_flag(unit_);
    if (too_long_) {
      fail(Outcome::error, "list in", line_too_long);
    } else if (!touched_) {
      // Nothing at all was left to read.
      fail(Outcome::end, "list in", "end of file");
    } else if (br_.end) {
      out_ = Outcome::end;
    }
    // Without an end branch a last line that only lacks its line feed is
    // read as a success; the flag makes the next read report the end.
  }
  detail::last_io.completed = true;
  return out_;
}

}  // namespace vx
