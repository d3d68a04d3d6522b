// Input conversions of single fields. The record reader collects a field's
// characters (up to its width, stopping before a comma or a line end) and
// hands them here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

// Iw: blanks ignored, optional sign, digits. Returns false for any other
// character or a value outside 32 bits; value then holds what was read
// before the fault (0 when out of range).
bool parse_i(std::string_view field, int32_t& value) noexcept;

// Fw.d (also Ew.d, Gw.d): blanks ignored, optional sign, digits with an
// optional point (implied d digits from the right when absent), optional
// exponent (E, e, D, d, or a bare sign). Nearest double, then nearest float.
// Returns false for an invalid field; value is then unchanged.
bool parse_f(std::string_view field, int d, float& value) noexcept;

namespace detail {
// Nearest double to digits x 10^exp10, where digits holds the significant
// decimal digits (no sign, no point) and sticky says that nonzero digits
// were dropped after them. Returns false beyond the double range; values
// below it give 0. Shared by the field and the free-form readers.
bool decimal_to_double(const char* digits, size_t nd, bool sticky, int64_t exp10,
                       double& out) noexcept;
}  // namespace detail

}  // namespace vx
