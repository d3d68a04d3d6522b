/*
 * Helpers for fixed-length, blank-padded texts: measuring the used length, filling a target from
 * one value or from several pieces, and comparing two texts with blank extension. Both writers
 * fill every character of the target, so nothing from its earlier contents survives past the new
 * value.
 */
#include "text.hpp"

#include <cstring>

namespace vx {

int32_t lench(std::string_view s) noexcept {
  // A leading NUL marks the whole text as empty, even when characters after it are not blank.
  if (s.empty() || s[0] == '\0') return 0;
  for (size_t i = s.size(); i > 0; --i)
    if (s[i - 1] != ' ' && s[i - 1] != '\0') return static_cast<int32_t>(i);
  return 0;
}

void assign(std::span<char> target, std::string_view value) noexcept {
  size_t n = value.size() < target.size() ? value.size() : target.size();
  if (n > 0) std::memmove(target.data(), value.data(), n);  // an empty value may have no data
  std::memset(target.data() + n, ' ', target.size() - n);
}

void join(std::span<char> target, std::initializer_list<std::string_view> pieces) noexcept {
  // Pieces may alias the target: gather into a scratch buffer first.
  char scratch[4096];
  // The scratch buffer caps what is gathered at 4096 characters; a longer target keeps blanks
  // after that point.
  size_t cap = target.size() < sizeof scratch ? target.size() : sizeof scratch;
  size_t n = 0;
  for (std::string_view p : pieces) {
    size_t take = p.size() < cap - n ? p.size() : cap - n;
    if (take > 0) std::memcpy(scratch + n, p.data(), take);
    n += take;
    if (n == cap) break;
  }
  std::memcpy(target.data(), scratch, n);
  std::memset(target.data() + n, ' ', target.size() - n);
}

bool text_equal(std::string_view a, std::string_view b) noexcept {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return false;
  }
  return true;
}

}  // namespace vx
