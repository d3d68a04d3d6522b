// Output conversions of single fields: pure functions from a value and a
// descriptor to characters. Each put_* writes exactly w characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

inline constexpr int max_field = 255;

void put_i(char* out, int w, int32_t v) noexcept;
void put_f(char* out, int w, int d, float v) noexcept;
void put_e(char* out, int w, int d, float v) noexcept;
void put_g(char* out, int w, int d, float v) noexcept;
void put_aw(char* out, int w, std::string_view s) noexcept;  // right-aligned, or first w

// Whether Fw.d writes v as digits: neither asterisks nor the text of an
// infinity or a NaN, which no reader takes for a number.
bool fits_f(float v, int w, int d) noexcept;

// Item text of a free-form real: one blank, then "-" or a blank, then nine
// significant digits (fixed for exponents -4..8, else d.dddE+pp), always
// with a point. Returns the number of characters written (at most 32).
size_t list_real(char* out, float v) noexcept;

}  // namespace vx
