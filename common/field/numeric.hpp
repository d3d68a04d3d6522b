// The two conversions from real to integer that our files and merges use.
// Both saturate instead of overflowing, so that a degenerate file (a zero
// step, say) yields an index outside every table rather than undefined
// behaviour; callers check indices against their tables.
#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vx {

// The decimal a 32-bit value was read from, as a double: the shortest
// decimal that reads back as v, so 0.1f gives 0.1, not 0.100000001490116.
// For the tools that hand our files' values on in double precision.
inline double as_decimal(float v) noexcept {
  if (!std::isfinite(v)) return static_cast<double>(v);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = static_cast<double>(v);
  std::from_chars(buf, r.ptr, d);
  return d;
}

// Stands for "no usable integer" (NaN); lies outside every table.
inline constexpr int64_t no_index = INT64_MIN / 4;

// truncate(a/b): toward zero, applied to the quotient as computed in wider
// precision, not to the quotient rounded to 32 bits.
inline int64_t truncate_quotient(float a, float b) noexcept {
  double q = static_cast<double>(a) / static_cast<double>(b);
  if (std::isnan(q)) return no_index;
  if (q >= 1e15) return static_cast<int64_t>(1e15);
  if (q <= -1e15) return static_cast<int64_t>(-1e15);
  return static_cast<int64_t>(q);
}

// round(x): nearest integer, halves away from zero; x is already a 32-bit value.
inline int64_t nint(float x) noexcept {
  if (std::isnan(x)) return no_index;
  if (x >= 1e15f) return static_cast<int64_t>(1e15);
  if (x <= -1e15f) return static_cast<int64_t>(-1e15);
  // Truncate, then step away from zero when the fraction is a half or more;
  // the fraction x - t is exact in a float (x is whole beyond 2^23).
  const int64_t t = static_cast<int64_t>(x);
  const float frac = x - static_cast<float>(t);
  if (frac >= 0.5f) return t + 1;
  if (frac <= -0.5f) return t - 1;
  return t;
}

// A count that must fit a 32-bit field: clamped into range.
inline int32_t clamp32(int64_t v) noexcept {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace vx
