// Free-form reads: values separated by blanks, tabs, line ends or commas,
// with repeat counts (r*value, r*), null values and a slash that ends the
// read, from a stream or from a text that is one record.
#include <cmath>
#include <cstddef>

#include "field_in.hpp"
#include "record_io.hpp"

namespace vx {

namespace {

constexpr int line_end = -2;
constexpr int end_of_file = -1;

constexpr const char* incomprehensible = "incomprehensible list input";
constexpr const char* unexpected = "read unexpected character";

// Longest value (or repeat) the reader takes; a longer one is refused as an
// invalid number. No file of ours comes anywhere near it.
constexpr size_t max_token = 800;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool ends_value(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == line_end || c == end_of_file;
}

struct Parsed {
  const char* context = nullptr;  // null: a good value
  double x = 0;
  bool integral = true;  // no point and no exponent letter
};

// One value: optional sign, digits with an optional point, optional
// exponent (E, e, D or d and an optional sign, or a bare sign) with digits.
Parsed parse_value(const char* s, size_t n) {
  Parsed p;
  size_t i = 0;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  char digits[max_token];
  size_t nd = 0;
  bool any = false;
  bool point = false;
  int64_t exp10 = 0;
  for (; i < n; ++i) {
    if (is_digit(s[i])) {
      any = true;
      if (nd > 0 || s[i] != '0') digits[nd++] = s[i];
      if (point) --exp10;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) {
    p.context = i < n && s[i] == '*' ? "bad repetition count" : "invalid number";
    return p;
  }
  if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd' || s[i] == '+' ||
                s[i] == '-')) {
    bool letter = s[i] != '+' && s[i] != '-';
    if (letter) ++i;
    bool eneg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= n || !is_digit(s[i])) {
      p.context = "exponent field";
      return p;
    }
    int64_t e = 0;
    for (; i < n && is_digit(s[i]); ++i)
      if (e < 1000000000) e = e * 10 + (s[i] - '0');
    exp10 += eneg ? -e : e;
    if (letter) p.integral = false;
  }
  if (i < n) {
    p.context = s[i] == '*' ? "bad repetition count" : "invalid number";
    return p;
  }
  if (point) p.integral = false;
  double x = 0;
  // Beyond the double range: infinity, which the item then refuses.
  if (!detail::decimal_to_double(digits, nd, false, exp10, x)) x = HUGE_VAL;
  p.x = neg ? -x : x;
  return p;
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
}

bool ListReader::discard_record() {
  for (;;) {
    int c = peekc();
    if (c == end_of_file) return false;
    takec(c);
    if (c == line_end) return true;
  }
}

void ListReader::after_value() {
  // Blanks and tabs, then one comma as the separator; a line end stays.
  int c = peekc();
  while (c == ' ' || c == '\t') {
    takec(c);
    c = peekc();
  }
  if (c == ',') takec(c);
}

bool ListReader::scan(double& x, bool& integral) {
  char tok[max_token];
  size_t n = 0;
  bool too_long = false;
  for (int c = peekc(); !ends_value(c); c = peekc()) {
    takec(c);
    if (n < sizeof tok)
      tok[n++] = static_cast<char>(c);
    else
      too_long = true;
  }
  if (too_long) {
    fail(Outcome::error, "invalid number", incomprehensible);
    return false;
  }
  // Digits directly before "*" are a repeat count.
  size_t star = 0;
  while (star < n && tok[star] != '*') ++star;
  if (star == n) {
    Parsed p = parse_value(tok, n);
    if (p.context != nullptr) {
      fail(Outcome::error, p.context, incomprehensible);
      return false;
    }
    x = p.x;
    integral = p.integral;
    after_value();
    return true;
  }
  int64_t r = 0;
  bool count_ok = star > 0;
  for (size_t i = 0; i < star && count_ok; ++i) {
    count_ok = is_digit(tok[i]);
    if (count_ok) r = r * 10 + (tok[i] - '0');
    if (r > 1000000000) count_ok = false;  // more items than any read has
  }
  if (!count_ok || r < 1) {
    fail(Outcome::error, "bad repetition count", incomprehensible);
    return false;
  }
  repeat_ = static_cast<int>(r) - 1;
  if (star + 1 == n) {
    // r* followed by a separator: r null values.
    repeat_null_ = true;
    if (repeat_ == 0) after_value();
    return false;
  }
  Parsed p = parse_value(tok + star + 1, n - star - 1);
  if (p.context != nullptr) {
    repeat_ = 0;
    fail(Outcome::error, p.context, incomprehensible);
    return false;
  }
  repeat_null_ = false;
  repeat_val_ = x = p.x;
  repeat_integral_ = integral = p.integral;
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
  while (c == ' ' || c == '\t' || c == line_end) {  // values may go on over records
    takec(c);
    c = peekc();
  }
  if (c == ',') {  // a null value: the item keeps its value
    takec(c);
    return false;
  }
  if (c == '/') {  // the read ends here; this item and the rest keep theirs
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
  // After an error a stream stands at the start of the next record; a text
  // is not read any further.
  if (o == Outcome::error && unit_ >= 0 && !discard_record()) detail::set_eof_flag(unit_);
}

Outcome ListReader::finish() {
  if (unit_ < 0) return out_;
  if (out_ == Outcome::ok && !discard_record()) {
    detail::set_eof_flag(unit_);
    if (!touched_) {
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
