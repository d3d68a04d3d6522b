#include "field_out.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vx {
namespace {

// Enough for the longest float with the widest layout precision:
// 39 integer digits, a point and 255 decimals.
constexpr size_t digits_room = 400;

void fill(char* out, int n, char c) noexcept {
  if (n > 0) std::memset(out, c, static_cast<size_t>(n));
}

// s right-aligned in w columns, or w asterisks when it does not fit.
void right(char* out, int w, std::string_view s) noexcept {
  if (w <= 0) return;
  int n = static_cast<int>(s.size());
  if (n > w) {
    fill(out, w, '*');
    return;
  }
  fill(out, w - n, ' ');
  std::memcpy(out + (w - n), s.data(), s.size());
}

// Platform texts of the reals that have no digits. A NaN is written without
// sign whatever its sign bit: the sign of a NaN carries no meaning.
std::string_view special(float v, bool upper) noexcept {
  if (std::isnan(v)) return upper ? "NAN" : "nan";
  if (v < 0) return upper ? "-INF" : "-inf";
  return upper ? "INF" : "inf";
}

}  // namespace

void put_i(char* out, int w, int32_t v) noexcept {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  right(out, w, {buf, static_cast<size_t>(r.ptr - buf)});
}

void put_f(char* out, int w, int d, float v) noexcept {
  if (w <= 0) return;
  if (!std::isfinite(v)) {
    right(out, w, special(v, false));
    return;
  }
  if (d < 0) d = 0;
  // One column in front for the sign; the digits are those of the exact
  // binary value, correctly rounded with ties to even.
  char buf[digits_room];
  char* digits = buf + 1;
  double mag = std::fabs(static_cast<double>(v));
  auto r = std::to_chars(digits, buf + sizeof buf, mag, std::chars_format::fixed, d);
  size_t len = static_cast<size_t>(r.ptr - digits);
  if (d == 0) digits[len++] = '.';  // the point is there also without decimals
  bool nonzero = false;
  for (size_t i = 0; i < len && !nonzero; ++i) nonzero = digits[i] >= '1' && digits[i] <= '9';
  bool sign = std::signbit(v) && nonzero;  // a value that rounds to zero has no sign
  int n = static_cast<int>(len) + (sign ? 1 : 0);
  if (n > w) {
    // One column short with a zero integer part: the 0 goes (.50, -.50).
    if (n == w + 1 && digits[0] == '0' && len > 1 && digits[1] == '.') {
      ++digits;
      --len;
      --n;
    } else {
      fill(out, w, '*');
      return;
    }
  }
  char* text = digits;
  if (sign) *--text = '-';
  right(out, w, {text, static_cast<size_t>(n)});
}

void put_e(char* out, int w, int d, float v) noexcept {
  if (w <= 0) return;
  if (!std::isfinite(v)) {
    right(out, w, special(v, true));
    return;
  }
  if (d < 0) d = 0;
  bool sign = std::signbit(v) && v != 0;
  double mag = std::fabs(static_cast<double>(v));
  // Significant digits D1..Dd and the exponent p of 0.D1D2...Dd x 10^p.
  // With d = 0 no digit is shown; the exponent is then that of one digit.
  char sci[digits_room];
  char mant[digits_room];
  int nd = d > 0 ? d : 1;
  int p = 0;
  if (mag == 0) {
    std::memset(mant, '0', static_cast<size_t>(nd));
  } else {
    auto r = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, nd - 1);
    // sci is "D.DDDDe+XX" (no point when nd == 1)
    char* e = static_cast<char*>(std::memchr(sci, 'e', static_cast<size_t>(r.ptr - sci)));
    int k = 0;
    for (char* c = sci; c < e; ++c)
      if (*c != '.') mant[k++] = *c;
    int ex = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, ex);
    p = ex + 1;
  }
  char body[digits_room + 8];
  size_t b = 0;
  body[b++] = '.';
  std::memcpy(body + b, mant, static_cast<size_t>(d));
  b += static_cast<size_t>(d);
  int ap = p < 0 ? -p : p;
  if (ap <= 99) {
    body[b++] = 'E';
    body[b++] = p < 0 ? '-' : '+';
    body[b++] = static_cast<char>('0' + ap / 10);
    body[b++] = static_cast<char>('0' + ap % 10);
  } else {  // three exponent digits take the place of the letter
    body[b++] = p < 0 ? '-' : '+';
    body[b++] = static_cast<char>('0' + ap / 100);
    body[b++] = static_cast<char>('0' + ap / 10 % 10);
    body[b++] = static_cast<char>('0' + ap % 10);
  }
  int s = w - static_cast<int>(b) - (sign ? 1 : 0);
  if (s < 0) {
    fill(out, w, '*');
    return;
  }
  int at = 0;
  if (s >= 1) {
    fill(out, s - 1, ' ');
    at = s - 1;
  }
  if (sign) out[at++] = '-';
  if (s >= 1) out[at++] = '0';
  std::memcpy(out + at, body, b);
}

void put_g(char* out, int w, int d, float v) noexcept {
  if (w <= 0) return;
  // NaN and infinities take the exponent form's texts.
  if (!std::isfinite(v)) {
    put_e(out, w, d, v);
    return;
  }
  // The choice is made on the unrounded magnitude; 0.1 as a float lies just
  // above the double nearest 0.1, so it keeps the fixed form.
  double x = std::fabs(static_cast<double>(v));
  if (x != 0 && x < 0.1) {
    put_e(out, w, d, v);
    return;
  }
  int k = 1;
  if (x != 0) {
    k = 0;
    double p = 1;  // exact powers of ten as far as they matter (k <= d)
    while (x >= p && k <= d) {
      ++k;
      p *= 10;
    }
  }
  if (k > d) {
    put_e(out, w, d, v);
    return;
  }
  int fw = w > 4 ? w - 4 : 0;
  put_f(out, fw, d - k, v);
  fill(out + fw, w - fw, ' ');
}

void put_aw(char* out, int w, std::string_view s) noexcept {
  if (w <= 0) return;
  size_t uw = static_cast<size_t>(w);
  if (uw >= s.size()) {
    fill(out, w - static_cast<int>(s.size()), ' ');
    std::memcpy(out + (uw - s.size()), s.data(), s.size());
  } else {
    std::memcpy(out, s.data(), uw);
  }
}

size_t list_real(char* out, float v) noexcept {
  size_t n = 0;
  out[n++] = ' ';
  out[n++] = std::signbit(v) && !std::isnan(v) && v != 0 ? '-' : ' ';
  if (std::isnan(v) || std::isinf(v)) {
    // No digits to show: the names are written as they are, without a point.
    const char* t = std::isnan(v) ? "NaN" : "Infinity";
    size_t l = std::strlen(t);
    std::memcpy(out + n, t, l);
    return n + l;
  }
  if (v == 0) {
    out[n++] = '0';
    out[n++] = '.';
    return n;
  }
  // Nine significant digits of the exact value: d.ddddddddE+pp.
  char sci[32];
  double mag = std::fabs(static_cast<double>(v));
  auto r = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, 8);
  char dig[9];
  int nd = 0;
  const char* c = sci;
  for (; *c != 'e'; ++c)
    if (*c != '.') dig[nd++] = *c;
  int p = 0;
  std::from_chars(c + (c[1] == '+' ? 2 : 1), r.ptr, p);
  // Fraction digits without their trailing zeros.
  auto frac_end = [&](int first) {
    int last = nd;
    while (last > first && dig[last - 1] == '0') --last;
    return last;
  };
  if (p >= -4 && p <= 8) {
    if (p < 0) {
      out[n++] = '0';
      out[n++] = '.';
      for (int i = 0; i < -p - 1; ++i) out[n++] = '0';
      int last = frac_end(0);
      for (int i = 0; i < last; ++i) out[n++] = dig[i];
    } else {
      for (int i = 0; i <= p; ++i) out[n++] = dig[i];
      out[n++] = '.';
      int last = frac_end(p + 1);
      for (int i = p + 1; i < last; ++i) out[n++] = dig[i];
    }
    return n;
  }
  out[n++] = dig[0];
  out[n++] = '.';
  int last = frac_end(1);
  for (int i = 1; i < last; ++i) out[n++] = dig[i];
  out[n++] = 'E';
  out[n++] = p < 0 ? '-' : '+';
  int ap = p < 0 ? -p : p;
  if (ap >= 100) out[n++] = static_cast<char>('0' + ap / 100);
  out[n++] = static_cast<char>('0' + ap / 10 % 10);
  out[n++] = static_cast<char>('0' + ap % 10);
  return n;
}

bool fits_f(float v, int w, int d) noexcept {
  if (!std::isfinite(v)) return false;
  char buf[max_field];
  put_f(buf, w, d, v);
  for (int i = 0; i < w; ++i)
    if (buf[i] == '*') return false;
  return true;
}

}  // namespace vx
