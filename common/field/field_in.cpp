#include "field_in.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vx {
namespace detail {

// Significant digits kept for a conversion; a nonzero digit beyond them only
// decides the rounding, so a sticky flag stands for all of them.
constexpr size_t max_sig_digits = 800;

// Nearest double to digits x 10^exp10, where digits holds the significant
// decimal digits (no sign, no point) and sticky says that nonzero digits
// were dropped after them. Returns false when the value is beyond the
// double range; values below it give 0. The free-form reader shares it.
bool decimal_to_double(const char* digits, size_t nd, bool sticky, int64_t exp10,
                       double& out) noexcept {
  while (nd > 0 && digits[0] == '0') {
    ++digits;
    --nd;
  }
  if (nd == 0) {
    out = 0.0;
    return true;
  }
  // Fast path (Clinger): up to 15 digits are an integer exact in a double,
  // and 10^0..10^22 are exact doubles, so one multiplication or division
  // is the one correctly rounded operation that gives the nearest double.
  // Nearly every field of our files (counts, angles) takes this path.
  if (!sticky && nd <= 15 && exp10 >= -22 && exp10 <= 22) {
    static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    uint64_t m = 0;
    for (size_t k = 0; k < nd; ++k) m = m * 10 + static_cast<uint64_t>(digits[k] - '0');
    const double x = static_cast<double>(m);
    out = exp10 >= 0 ? x * pow10[exp10] : x / pow10[-exp10];
    return true;
  }
  // The order of magnitude decides the far cases before any text is built.
  int64_t mag = static_cast<int64_t>(nd) + exp10;
  if (mag > 311) return false;
  if (mag < -330) {
    out = 0.0;
    return true;
  }
  char buf[max_sig_digits + 32];
  if (nd > max_sig_digits) nd = max_sig_digits;  // callers never pass more
  std::memcpy(buf, digits, nd);
  size_t n = nd;
  if (sticky) {
    // A trailing 1 below every kept digit stands for the dropped tail: the
    // nearest double depends only on whether that tail is zero.
    buf[n++] = '1';
    --exp10;
  }
  buf[n++] = 'e';
  auto r = std::to_chars(buf + n, buf + sizeof buf, exp10);
  n = static_cast<size_t>(r.ptr - buf);
  double x = 0.0;
  auto res = std::from_chars(buf, buf + n, x);
  if (res.ec == std::errc::result_out_of_range) {
    if (mag > 0) return false;
    x = 0.0;
  }
  out = x;
  return true;
}

}  // namespace detail

bool parse_i(std::string_view field, int32_t& value) noexcept {
  constexpr int64_t limit = int64_t{1} << 31;
  bool neg = false;
  bool seen = false;  // a non-blank character was met
  int64_t v = 0;
  for (char c : field) {
    if (c == ' ') continue;
    if (!seen && (c == '+' || c == '-')) {
      neg = c == '-';
      seen = true;
      continue;
    }
    seen = true;
    if (c < '0' || c > '9') {
      // Invalid character: the value read so far is kept.
      if (!neg && v == limit) v = 0;
      value = static_cast<int32_t>(neg ? -v : v);
      return false;
    }
    v = v * 10 + (c - '0');
    if (v > limit || (!neg && v == limit)) {
      // Beyond 32 bits: an error like an invalid character, never a wrapped value.
      value = 0;
      return false;
    }
  }
  value = static_cast<int32_t>(neg ? -v : v);
  return true;
}

bool parse_f(std::string_view field, int d, float& value) noexcept {
  // Fast path: leading blanks, an optional sign and up to seven digits, with
  // no implied decimals: a whole number below 2^24, exact in a float, as
  // nearly every count is. Everything else takes the general conversion.
  if (d == 0) {
    size_t k = 0;
    while (k < field.size() && field[k] == ' ') ++k;
    bool neg = false;
    if (k < field.size() && (field[k] == '-' || field[k] == '+')) neg = field[k++] == '-';
    const size_t first = k;
    int32_t m = 0;
    while (k < field.size() && field[k] >= '0' && field[k] <= '9' && k - first < 7) m = m * 10 + (field[k++] - '0');
    if (k == field.size() && k > first) {
      const float f = static_cast<float>(m);
      value = neg ? -f : f;
      return true;
    }
  }
  size_t i = 0;
  auto next = [&]() -> int {  // next non-blank character, -1 at the end
    while (i < field.size() && field[i] == ' ') ++i;
    return i < field.size() ? static_cast<unsigned char>(field[i]) : -1;
  };
  auto is_digit = [](int c) { return c >= '0' && c <= '9'; };

  int c = next();
  bool neg = false;
  if (c == '+' || c == '-') {
    neg = c == '-';
    ++i;
    c = next();
  }
  char digits[detail::max_sig_digits];
  size_t nd = 0;
  bool sticky = false;
  bool any_digit = false;
  bool point = false;
  int64_t exp10 = 0;  // scale of the kept digits
  for (;; c = next()) {
    if (is_digit(c)) {
      any_digit = true;
      if (nd < sizeof digits) {
        if (nd > 0 || c != '0') digits[nd++] = static_cast<char>(c);
        if (point) --exp10;
      } else {
        sticky = sticky || c != '0';
        if (!point) ++exp10;
      }
      ++i;
    } else if (c == '.' && !point) {
      point = true;
      ++i;
    } else {
      break;
    }
  }
  if (c != -1) {
    // Exponent: E, e, D or d with an optional sign, or a bare sign; digits must follow.
    // An exponent with no mantissa digits before it ("E5") is not a number.
    if (!any_digit) return false;
    bool eneg = false;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      c = next();
    }
    if (c == '+' || c == '-') {
      eneg = c == '-';
      ++i;
      c = next();
    }
    if (!is_digit(c)) return false;
    int64_t e = 0;
    for (; is_digit(c); c = next()) {
      if (e < 1000000000) e = e * 10 + (c - '0');
      ++i;
    }
    if (c != -1) return false;  // a second point, a letter after the number, ...
    exp10 += eneg ? -e : e;
  }
  if (!point) exp10 -= d;  // implied decimal point d digits from the right
  double x = 0.0;
  if (!detail::decimal_to_double(digits, nd, sticky, exp10, x)) return false;
  float f = static_cast<float>(x);
  // A value beyond the range of a real is refused rather than stored as infinity.
  if (std::isinf(f)) return false;
  value = neg ? -f : f;
  return true;
}

}  // namespace vx
