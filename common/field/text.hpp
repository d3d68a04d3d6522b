// Fixed-length texts: always full, blank-padded on the right, no terminator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace vx {

// Length up to the last character that is neither a blank nor a NUL byte;
// 0 for an all-blank text or one whose first character is NUL.
int32_t lench(std::string_view s) noexcept;

// Copies the first min(target, value) characters and blanks the rest of the
// target. Value and target may overlap.
void assign(std::span<char> target, std::string_view value) noexcept;

// Copies the pieces one after another into target, cutting the piece that
// does not fit, dropping the ones after it and blanking what is left.
// Pieces may overlap the target.
void join(std::span<char> target, std::initializer_list<std::string_view> pieces) noexcept;

// Equal when no position differs, the shorter text counting as extended
// with blanks ("-l" equals "-l" followed by 48 blanks).
bool text_equal(std::string_view a, std::string_view b) noexcept;

// The text without its trailing blanks and NULs (its first lench characters).
inline std::string_view trimmed(std::string_view s) noexcept {
  return s.substr(0, static_cast<size_t>(lench(s)));
}

// A text of N characters. Converts to string_view for output and to
// span<char> for input; sub(p, q) reads and part(p, q) writes the 1-based
// inclusive characters p..q.
template <size_t N>
struct Text {
  char c[N];

  Text() noexcept { for (auto& ch : c) ch = ' '; }
  Text(std::string_view v) noexcept { assign(std::span<char>(c, N), v); }  // NOLINT
  Text& operator=(std::string_view v) noexcept {
    assign(std::span<char>(c, N), v);
    return *this;
  }
  static constexpr size_t size() noexcept { return N; }
  char* data() noexcept { return c; }
  const char* data() const noexcept { return c; }
  std::string_view view() const noexcept { return {c, N}; }
  std::span<char> span() noexcept { return {c, N}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  operator std::span<char>() noexcept { return span(); }        // NOLINT
  std::string_view trim() const noexcept { return trimmed(view()); }
  int32_t len() const noexcept { return lench(view()); }
  // characters p..q, 1-based inclusive
  std::string_view sub(size_t p, size_t q) const noexcept { return {c + p - 1, q - p + 1}; }
  std::span<char> part(size_t p, size_t q) noexcept { return {c + p - 1, q - p + 1}; }
  char& operator()(size_t p) noexcept { return c[p - 1]; }  // 1-based
  char operator()(size_t p) const noexcept { return c[p - 1]; }
  bool operator==(std::string_view v) const noexcept { return text_equal(view(), v); }
};

}  // namespace vx
